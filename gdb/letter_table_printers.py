# gdb pretty-printers for letter-table's types: a table shows its entry
# count and its non-empty buckets by letter, a bucket its entries newest
# first and where its cursor stands, an entry or node its key and value,
# an iterator the entry it points at, or that it is at the end.
#
# Installed as <datadir>/letter_table/gdb/letter_table_printers.py; with a
# shared library, an auto-load stub named after the library's file loads
# it with the library (docs/gdb.md). For a static build, load it by hand:
#   (gdb) source /usr/share/letter_table/gdb/letter_table_printers.py
#
# Children come from generators, so gdb reads no more of a chain than
# `print elements` lets it show. Keys are printed byte by byte as C string
# literals (octal escapes for NUL and bytes outside printable ASCII),
# whatever the charset, since a key is bytes, not text.

import gdb
import gdb.printing
import gdb.types

OTHER_BUCKET = 26


def _key_bytes(key):
    """The bytes of a std::string (libstdc++), read from the inferior."""
    length = int(key["_M_string_length"])
    if length == 0:
        return b""
    data = key["_M_dataplus"]["_M_p"]
    return bytes(gdb.selected_inferior().read_memory(int(data), length))


def _quote(data):
    """`data` as a C string literal, cut at `print elements` like gdb's own
    strings."""
    limit = gdb.parameter("print elements")
    shown = data if limit is None or len(data) <= limit else data[:limit]
    text = ['"']
    for byte in shown:
        if byte in (0x22, 0x5C):  # " and \
            text.append("\\" + chr(byte))
        elif 0x20 <= byte < 0x7F:
            text.append(chr(byte))
        else:
            text.append("\\%03o" % byte)
    text.append('"')
    if len(shown) < len(data):
        text.append("...")
    return "".join(text)


def _entry_text(entry):
    return "%s = %d" % (_quote(_key_bytes(entry["key"])), int(entry["value"]))


def _entries(count):
    return "%d %s" % (count, "entry" if count == 1 else "entries")


class EntryPrinter:
    """letter_table::Entry: "key" = value."""

    def __init__(self, value):
        self.value = value

    def to_string(self):
        return _entry_text(self.value)


class NodePrinter:
    """letter_table::Node: its entry."""

    def __init__(self, value):
        self.value = value

    def to_string(self):
        return _entry_text(self.value["entry"])


class BucketListPrinter:
    """letter_table::BucketList: its count, whether it keeps an index, where
    its cursor stands; then its entries, newest first."""

    def __init__(self, value):
        self.value = value

    def to_string(self):
        text = "letter_table::BucketList with " + _entries(
            int(self.value["count_"]))
        if int(self.value["index_"]) != 0:
            text += ", indexed"
        cursor = self.value["cursor"]
        if int(cursor) == 0:
            return text + " (cursor at the end)"
        return text + " (cursor on %s)" % _entry_text(
            cursor.dereference()["entry"])

    def children(self):
        node = self.value["head"]
        position = 0
        while int(node) != 0:
            yield "[%d]" % position, node.dereference()["entry"]
            node = node.dereference()["next"]
            position += 1

    def display_hint(self):
        return "array"


def _bucket_name(index):
    return chr(ord("a") + index) if index < OTHER_BUCKET else "other"


class HashTablePrinter:
    """letter_table::HashTable: its entry count; then each bucket that holds
    an entry, by letter (or "other")."""

    def __init__(self, value):
        self.buckets = value["buckets"]["_M_elems"]

    def to_string(self):
        count = sum(int(self.buckets[i]["count_"])
                    for i in range(OTHER_BUCKET + 1))
        return "letter_table::HashTable with " + _entries(count)

    def children(self):
        for index in range(OTHER_BUCKET + 1):
            bucket = self.buckets[index]
            if int(bucket["count_"]) != 0:
                yield "key", _bucket_name(index)
                yield "value", bucket

    def display_hint(self):
        return "map"


class IteratorPrinter:
    """Either iterator: the entry it points at, or that it is at the end."""

    def __init__(self, value):
        self.value = value

    def to_string(self):
        name = gdb.types.get_basic_type(self.value.type).tag
        node = self.value["node_"]
        if int(node) == 0:
            return name + " at the end"
        return name + " at " + _entry_text(node.dereference()["entry"])


def build_pretty_printer():
    # A checked build's types live in letter_table::checked.
    scope = "^letter_table::(checked::)?"
    printers = gdb.printing.RegexpCollectionPrettyPrinter("letter_table")
    printers.add_printer("Entry", scope + "Entry$", EntryPrinter)
    printers.add_printer("Node", scope + "Node$", NodePrinter)
    printers.add_printer("BucketList", scope + "BucketList$",
                         BucketListPrinter)
    printers.add_printer("HashTable", scope + "HashTable$", HashTablePrinter)
    printers.add_printer("iterator",
                         scope + "(BucketList|HashTable)::const_iterator$",
                         IteratorPrinter)
    return printers


# For the library it was loaded with, or everywhere when sourced by hand.
gdb.printing.register_pretty_printer(gdb.current_objfile(),
                                     build_pretty_printer(), replace=True)

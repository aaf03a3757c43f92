// The states that gdb's pretty-printers must show, built in global objects
// so that gdb can print them once the program stops in Inspect(). Built
// with -O0 -g; tests/gdb/printers.gdb says what is printed.
#include <letter_table/storage/hash_table.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

using namespace std::string_view_literals;

letter_table::HashTable empty_table;
letter_table::HashTable table;
letter_table::HashTable crowded;
letter_table::HashTable shrunk;
letter_table::HashTable::const_iterator table_begin;
letter_table::HashTable::const_iterator table_end;
letter_table::BucketList::const_iterator bucket_second;
letter_table::BucketList::const_iterator bucket_end;

// gdb stops here, with everything built.
[[gnu::noinline]] void Inspect() { asm volatile(""); }

int main() {
  // Duplicates, a key holding NUL, keys of bytes above 0x7F.
  table.Insert("kiwi", 1);
  table.Insert("kiwi", 2);
  table.Insert("Kale", 3);
  table.Insert("a\0b"sv, -1);
  table.Insert("\xC3\xA9t\xC3\xA9", 4);
  table.Insert(""sv, 0);
  table.Insert("say \"hi\"\\", 5);
  // A cursor mid-walk in bucket k, one at the end in bucket a.
  letter_table::BucketList& k = table.Bucket("k");
  k.First();
  k.Next();
  table.Bucket("a").First();
  table.Bucket("a").Next();
  table_begin = table.begin();
  table_end = table.end();
  bucket_second = std::next(k.begin());
  bucket_end = k.end();
  // An indexed bucket: twelve keys of one letter, one stored twice.
  for (std::int32_t i = 0; i < 12; ++i) {
    crowded.Insert("t" + std::to_string(i), i);
  }
  crowded.Insert("t3", 33);
  // A bucket that kept its index while removals took it back under the
  // threshold (it goes below half of it), one key holding the byte 0x7F.
  for (std::int32_t i = 0; i < 9; ++i) {
    shrunk.Insert("w" + std::to_string(i), i);
  }
  shrunk.Insert("w\x7F", 127);
  for (std::int32_t i = 0; i < 5; ++i) {
    shrunk.Remove("w" + std::to_string(i));
  }
  Inspect();
  return 0;
}

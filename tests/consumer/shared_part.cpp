// A consumer's shared library with the table linked into it.
#include <letter_table/storage/hash_table.h>

#include <cstdint>

std::int32_t LookUpInSharedLibrary() {
  letter_table::HashTable table;
  table.Insert("answer", 42);
  return table.Find("answer");
}

// Exits 0 when the library, however it was taken in, behaves as documented.
#include <storage/hash_table.h>

#include <cstdint>
#include <string>

#ifdef CONSUMER_SHARED_PART
// Defined in the consumer's own shared library, which links the table too.
std::int32_t LookUpInSharedLibrary();
#endif
#ifdef CONSUMER_OWN_STORAGE
// From the consumer's own target named `storage`.
int OwnStorage();
#endif

int main() {
  storage::HashTable table;
  table.Insert("kiwi", 5);
  table.Insert(std::string("kale"), 6);
  table.Insert("kiwi", 7);
  table.Remove("kiwi");
  std::int32_t walked = 0;
  for (const storage::Entry& entry : table.Bucket("kiwi")) {
    // cppcheck-suppress useStlAlgorithm ; the range-for is what is shown
    walked = walked * 10 + entry.value;
  }
  bool ok = table.Find("kiwi") == 5 && table["Kiwi"] == storage::NOT_FOUND &&
            walked == 65;
#ifdef CONSUMER_SHARED_PART
  ok = ok && LookUpInSharedLibrary() == 42;
#endif
#ifdef CONSUMER_OWN_STORAGE
  ok = ok && OwnStorage() == 1;
#endif
  return ok ? 0 : 1;
}

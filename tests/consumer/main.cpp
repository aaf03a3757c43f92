// Exits 0 when the library, however it was taken in, behaves as documented
// beside the consumer's own `storage::Entry`. Its header is included in
// the one form every way of taking it in offers.
#include <letter_table/storage/hash_table.h>

#include <cstdint>
#include <string>

#include "own_storage.h"

#ifdef CONSUMER_SHARED_PART
// Defined in the consumer's own shared library, which links the table too.
std::int32_t LookUpInSharedLibrary();
#endif

int main() {
  letter_table::HashTable table;
  table.Insert("kiwi", 5);
  table.Insert(std::string("kale"), 6);
  table.Insert("kiwi", 7);
  table.Remove("kiwi");
  std::int32_t walked = 0;
  for (const letter_table::Entry& entry : table.Bucket("kiwi")) {
    // cppcheck-suppress useStlAlgorithm ; the range-for is what is shown
    walked = walked * 10 + entry.value;
  }
  bool ok = table.Find("kiwi") == 5 &&
            table["Kiwi"] == letter_table::NOT_FOUND && walked == 65;

  // Both records made and destroyed side by side: each type keeps its own
  // layout and destructor, so only the consumer's own entries are counted.
  {
    const storage::Entry own{"own", 0.5};
    letter_table::BucketList& bucket = table.Bucket("kale");
    bucket.First();
    const letter_table::Entry copy = bucket.Current();
    const letter_table::Entry made{"made", 3};
    ok = ok && own.label == "own" && copy.key == "kale" && copy.value == 6 &&
         made.key == "made";
  }
  table.Remove("kale");
  ok = ok && storage::destroyed == 1 && OwnStorage() == 1;
#ifdef CONSUMER_SHARED_PART
  ok = ok && LookUpInSharedLibrary() == 42;
#endif
  return ok ? 0 : 1;
}

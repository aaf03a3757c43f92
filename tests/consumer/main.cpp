// Exits 0 when the installed headers and library behave as documented.
#include <storage/hash_table.h>

int main() {
  storage::HashTable table;
  table.Insert("kiwi", 5);
  table.Insert("kale", 6);
  table.Insert("kiwi", 7);
  table.Remove("kiwi");
  storage::BucketList& bucket =
      table.buckets[storage::HashTable::BucketIndex("kiwi")];
  int walked = 0;
  for (bucket.First(); !bucket.AtEnd(); bucket.Next()) {
    walked = walked * 10 + bucket.Current().value;
  }
  const bool ok = table.Find("kiwi") == 5 &&
                  table["Kiwi"] == storage::NOT_FOUND && walked == 65;
  return ok ? 0 : 1;
}

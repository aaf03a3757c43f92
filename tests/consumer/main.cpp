// Exits 0 when the installed headers and library behave as documented.
#include <storage/hash_table.h>

int main() {
  storage::HashTable table;
  table.Insert("kiwi", 5);
  table.Insert("kiwi", 6);
  table.Remove("kiwi");
  const bool ok =
      table.Find("kiwi") == 5 && table["Kiwi"] == storage::NOT_FOUND;
  return ok ? 0 : 1;
}

// The demonstration: seven inserts, five lookups, one removal, an empty line
// and the same five lookups again, one value per line on standard output.
// Arguments and the environment are ignored. Exits 0, or 1 with one line on
// standard error when standard output refuses a write.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>

#include "storage/hash_table.h"

namespace {

// Writes `line` and an end-of-line, flushed. On failure, reports it on
// standard error and returns false.
template <typename Line>
bool WriteLine(const Line& line) {
  errno = 0;
  std::cout << line << std::endl;
  if (std::cout) {
    return true;
  }
  const int error = errno;
  std::cerr << "letter-table: cannot write to standard output";
  if (error != 0) {
    std::cerr << ": " << std::generic_category().message(error);
  }
  std::cerr << '\n';
  return false;
}

}  // namespace

int main() {
  storage::HashTable table;
  table.Insert("Tevask", 17000);
  table.Insert("Tozif", 6000);
  table.Insert("Ruboje", 100000);
  table.Insert("Bedrunhal", 120000);
  table.Insert("Tirmuk", 11000);
  table.Insert("Dobromeil", 21000);
  table.Insert("Tulesh", 15000);

  const char* const lookups[] = {"Tozif", "Ruboje", "Hozep", "Bedrunhal",
                                 "Tulesh"};
  for (const char* key : lookups) {
    if (!WriteLine(table.Find(key))) {
      return 1;
    }
  }
  table.Remove("Tozif");
  if (!WriteLine("")) {
    return 1;
  }
  for (const char* key : lookups) {
    if (!WriteLine(table[key])) {
      return 1;
    }
  }
  return 0;
}

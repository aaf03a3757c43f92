// The demonstration: seven inserts, five lookups, one removal, an empty line
// and the same five lookups again, one value per line on standard output.
// Arguments and the environment are ignored. Exits 0, or 1 with one line on
// standard error when standard output refuses a write.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <system_error>

#include "storage/hash_table.h"

namespace {

// Standard output, flushed line by line. After a write fails it writes
// nothing more and keeps the reason for `Finish`.
class Output {
 public:
  template <typename Value>
  void Line(const Value& value) {
    if (failed_) {
      return;
    }
    errno = 0;
    std::cout << value << std::endl;
    if (!std::cout) {
      failed_ = true;
      error_ = errno;
    }
  }

  // The exit status: 0 when every line was written, else 1 after one line
  // on standard error naming the failure.
  int Finish() const {
    if (!failed_) {
      return 0;
    }
    std::cerr << "letter-table: cannot write to standard output";
    if (error_ != 0) {
      std::cerr << ": " << std::generic_category().message(error_);
    }
    std::cerr << '\n';
    return 1;
  }

 private:
  bool failed_ = false;
  int error_ = 0;
};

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

  Output out;
  const char* const lookups[] = {"Tozif", "Ruboje", "Hozep", "Bedrunhal",
                                 "Tulesh"};
  for (const char* key : lookups) {
    out.Line(table.Find(key));
  }
  table.Remove("Tozif");
  out.Line("");
  for (const char* key : lookups) {
    out.Line(table[key]);
  }
  return out.Finish();
}

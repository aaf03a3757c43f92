// The demonstration: seven inserts, five lookups, one removal, an empty line
// and the same five lookups again, one value per line on standard output.
// Arguments and the environment are ignored.
//
// Exit: 0 when every line was written. When standard output refuses a
// write, wherever it comes in the run, the program writes nothing more to it
// and exits 1 after one line on standard error:
//   letter-table: cannot write to standard output: <reason>
// The one exception: into a pipe whose reader has gone, SIGPIPE ends the
// program in silence (a shell shows status 141), as it ends `cat` or `seq`.
// That is deliberate, so that `letter-table | head -1` says nothing; with
// SIGPIPE ignored, the write fails with EPIPE and is reported like any other.
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <system_error>

#include "driver/script.h"
#include "storage/hash_table.h"

namespace {

// Standard output, flushed line by line: one line per value and an empty
// line for the break. After a write fails it writes nothing more and keeps
// the reason for `Finish`.
class Output {
 public:
  void Value(std::int32_t value) { Line(value); }
  void Break() { Line(""); }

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
  template <typename Text>
  void Line(const Text& text) {
    if (failed_) {
      return;
    }
    errno = 0;
    std::cout << text << std::endl;
    if (!std::cout) {
      failed_ = true;
      error_ = errno;
    }
  }

  bool failed_ = false;
  int error_ = 0;
};

}  // namespace

int main() {
  letter_table::HashTable table;
  Output out;
  driver::RunScript(table, out);
  return out.Finish();
}

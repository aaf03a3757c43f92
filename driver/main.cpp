// The demonstration: seven inserts, five lookups, one removal, an empty line
// and the same five lookups again, one value per line on standard output.
// Arguments and the environment are ignored.
//
// Exit: 0 when every line was written. When standard output refuses a
// write, wherever it comes in the run, the program writes nothing more to it
// and exits 1 after one line on standard error, written whole in one
// write(2) so that another process's output cannot split it:
//   letter-table: cannot write to standard output: <reason>
// Two exceptions, by the system's own signals, as they end `cat` or `seq`:
// into a pipe whose reader has gone, SIGPIPE ends the program in silence (a
// shell shows status 141), so that `letter-table | head -1` says nothing;
// past a file-size limit (ulimit -f), SIGXFSZ does (status 153). With
// either signal ignored, the write fails (EPIPE, EFBIG) and is reported
// like any other.
#include <letter_table/storage/hash_table.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>

#include "script.h"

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
    std::string line = "letter-table: cannot write to standard output";
    if (error_ != 0) {
      line += ": " + std::generic_category().message(error_);
    }
    line += '\n';
    WriteWhole(STDERR_FILENO, line);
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

  // Writes `text` in one write(2), or in as few as the descriptor takes;
  // best effort, since the program ends either way.
  static void WriteWhole(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
      if (wrote > 0) {
        done += static_cast<std::size_t>(wrote);
      } else if (wrote == 0 || errno != EINTR) {
        return;
      }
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

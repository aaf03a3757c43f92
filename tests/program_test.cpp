// The program as a user sees it: its exact bytes on standard output, its
// silence on standard error and its exit status, including when standard
// output cannot be written, a pipe's reader has gone, a file-size limit is
// reached, or only one write fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = LETTER_TABLE_PROGRAM;

constexpr const char* kExpectedFile = LETTER_TABLE_EXPECTED;

// Everything the program writes to standard output, byte for byte, as
// driver/letter-table.expected holds it: the one place the demonstration's
// lines are written down, which CI, the Debian package's test and the
// documentation's tests read too.
std::string Expected() {
  std::ifstream in(kExpectedFile, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << kExpectedFile;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// File-size limits that fail one chosen write, found from the lines of the
// expected output rather than counted in bytes, so that they still fail the
// same writes when the demonstration changes: the program writes each line,
// newline included, in one write of its own.
struct Cuts {
  std::size_t last_line = 0;       // every line but the last fits
  std::size_t in_last_line = 0;    // the last line half written
  std::size_t in_second_line = 0;  // the second line half written
  std::size_t empty_line = 0;      // the lines before the first empty one
};

Cuts CutsOf(const std::string& text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    const std::size_t newline = text.find('\n', at);
    at = newline == std::string::npos ? text.size() : newline + 1;
  }
  Cuts cuts;
  if (starts.size() < 2 || !text.ends_with('\n')) {
    ADD_FAILURE() << "the expected output is not two lines or more: " << text;
    return cuts;
  }
  const auto middle = [&](std::size_t line) {
    const std::size_t end =
        line + 1 < starts.size() ? starts[line + 1] : text.size();
    return starts[line] + (end - starts[line]) / 2;
  };
  cuts.last_line = starts.back();
  cuts.in_last_line = middle(starts.size() - 1);
  cuts.in_second_line = middle(1);
  const auto empty =
      std::find_if(starts.begin(), starts.end(),
                   [&](std::size_t at) { return text[at] == '\n'; });
  EXPECT_NE(empty, starts.end()) << "the expected output has no empty line";
  cuts.empty_line = empty == starts.end() ? 0 : *empty;
  return cuts;
}

enum class Stdout {
  kPipe,        // a pipe read to its end
  kDevFull,     // every write fails with ENOSPC
  kClosed,      // no descriptor 1 at all
  kReaderGone,  // a pipe whose read end is closed before the program starts
  kFile,        // a fresh regular file, read back afterwards
};

// How the program is started.
struct Launch {
  Stdout where = Stdout::kPipe;
  bool ignore_sigpipe = false;        // else SIGPIPE is at its default
  rlim_t file_limit = RLIM_INFINITY;  // RLIMIT_FSIZE
  bool ignore_sigxfsz = true;         // else SIGXFSZ is at its default
};

struct Outcome {
  std::string out;
  std::string err;
  // What reached standard error, one element per write(2): it is a socket
  // of packets, which keeps every write apart.
  std::vector<std::string> err_writes;
  int status = -1;  // exit status, or -1 if the program did not exit
  int signal = 0;   // the signal that ended it, if one did
};

std::string Drain(int fd) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = read(fd, chunk.data(), chunk.size());
    if (got > 0) {
      text.append(chunk.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return text;
}

// Every packet from `fd` until its writer has closed it.
std::vector<std::string> DrainPackets(int fd) {
  std::vector<std::string> packets;
  std::array<char, 4096> packet{};
  for (;;) {
    const ssize_t got = recv(fd, packet.data(), packet.size(), 0);
    if (got > 0) {
      packets.emplace_back(packet.data(), static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fd);
  return packets;
}

// Sets up the child's descriptors, signals and limits, then runs the
// program. Only async-signal-safe calls: the test runner may have threads.
[[noreturn]] void StartChild(const Launch& launch, int out_write, int err_write,
                             int file, char* const* argv) {
  switch (launch.where) {
    case Stdout::kPipe:
    case Stdout::kReaderGone:
      dup2(out_write, STDOUT_FILENO);
      break;
    case Stdout::kDevFull: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      close(full);
      break;
    }
    case Stdout::kClosed:
      close(STDOUT_FILENO);
      break;
    case Stdout::kFile:
      dup2(file, STDOUT_FILENO);
      break;
  }
  dup2(err_write, STDERR_FILENO);
  for (const int fd : {out_write, err_write, file}) {
    if (fd > STDERR_FILENO) {
      close(fd);
    }
  }
  struct sigaction action {};
  action.sa_handler = launch.ignore_sigpipe ? SIG_IGN : SIG_DFL;
  sigaction(SIGPIPE, &action, nullptr);
  // Ignored, a write past the limit fails with EFBIG.
  action.sa_handler = launch.ignore_sigxfsz ? SIG_IGN : SIG_DFL;
  sigaction(SIGXFSZ, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const rlimit limit{launch.file_limit, launch.file_limit};
  setrlimit(RLIMIT_FSIZE, &limit);
  execv(kProgram, argv);
  _exit(127);
}

// Runs the program with `args` as `launch` says.
Outcome RunProgram(const std::vector<std::string>& args, const Launch& launch) {
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  EXPECT_EQ(pipe(out.data()), 0);
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, err.data()), 0);
  if (launch.where == Stdout::kReaderGone) {
    close(out[0]);
  }
  std::string file_name = testing::TempDir() + "letter-table-stdout-XXXXXX";
  int file = -1;
  if (launch.where == Stdout::kFile) {
    file = mkstemp(file_name.data());
    EXPECT_GE(file, 0) << "cannot create " << file_name;
  }

  std::vector<std::string> argv_text = {kProgram};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv(argv_text.size() + 1, nullptr);
  std::transform(argv_text.begin(), argv_text.end(), argv.begin(),
                 [](std::string& arg) { return arg.data(); });

  const pid_t pid = fork();
  if (pid == 0) {
    StartChild(launch, out[1], err[1], file, argv.data());
  }
  close(out[1]);
  close(err[1]);
  Outcome run;
  if (launch.where != Stdout::kReaderGone) {
    run.out = Drain(out[0]);
  }
  run.err_writes = DrainPackets(err[0]);
  for (const std::string& write : run.err_writes) {
    run.err += write;
  }
  EXPECT_GT(pid, 0) << "cannot fork";
  int status = 0;
  if (pid > 0) {
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      run.signal = WTERMSIG(status);
    }
  }
  if (file >= 0) {
    close(file);
    std::ifstream in(file_name, std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(in),
                   std::istreambuf_iterator<char>());
    EXPECT_EQ(std::remove(file_name.c_str()), 0) << file_name;
  }
  return run;
}

TEST(LetterTableProgramTest, PrintsElevenLinesWhateverTheArguments) {
  const std::string expected = Expected();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"-1", "Tozif", ""},
      {std::string(10000, 'x')},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = RunProgram(args, Launch{});
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// A failed write is reported, not swallowed: one line on standard error
// naming the failure, and exit status 1. Once a write fails nothing more is
// written, so a file under a size limit holds what fitted and no more.
TEST(LetterTableProgramTest, ReportsUnwritableStdout) {
  const std::string expected = Expected();
  const Cuts cuts = CutsOf(expected);
  const struct {
    const char* label;
    Launch launch;
    const char* reason;
    std::string want_out;
  } cases[] = {
      {"/dev/full", {Stdout::kDevFull}, "No space left on device", ""},
      {"closed", {Stdout::kClosed}, "Bad file descriptor", ""},
      {"pipe without a reader, SIGPIPE ignored",
       {Stdout::kReaderGone, true},
       "Broken pipe",
       ""},
      {"only the last write fails",
       {Stdout::kFile, false, cuts.last_line},
       "File too large",
       expected.substr(0, cuts.last_line)},
      {"the last write cut short",
       {Stdout::kFile, false, cuts.in_last_line},
       "File too large",
       expected.substr(0, cuts.in_last_line)},
      {"the second write cut short",
       {Stdout::kFile, false, cuts.in_second_line},
       "File too large",
       expected.substr(0, cuts.in_second_line)},
      {"the empty line fails",
       {Stdout::kFile, false, cuts.empty_line},
       "File too large",
       expected.substr(0, cuts.empty_line)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome run = RunProgram({}, c.launch);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.want_out);
    // One write(2) carries the whole line, so that another process
    // writing to the same standard error cannot split it.
    EXPECT_EQ(
        run.err_writes,
        std::vector<std::string>{
            std::string("letter-table: cannot write to standard output: ") +
            c.reason + "\n"});
  }
}

// Into a pipe whose reader has gone, the program ends by SIGPIPE in
// silence, as Unix filters do (a shell reports status 141); past a
// file-size limit, by SIGXFSZ (status 153), with what fitted written.
TEST(LetterTableProgramTest, EndsBySignalsAtTheirDefault) {
  const Outcome reader_gone = RunProgram({}, {Stdout::kReaderGone});
  EXPECT_EQ(reader_gone.signal, SIGPIPE);
  EXPECT_EQ(reader_gone.status, -1);
  EXPECT_EQ(reader_gone.err, "");
  const std::string expected = Expected();
  const std::size_t cut = CutsOf(expected).in_second_line;
  const Outcome too_large =
      RunProgram({}, {Stdout::kFile, false, cut, /*ignore_sigxfsz=*/false});
  EXPECT_EQ(too_large.signal, SIGXFSZ);
  EXPECT_EQ(too_large.status, -1);
  EXPECT_EQ(too_large.err, "");
  EXPECT_EQ(too_large.out, expected.substr(0, cut));
}

}  // namespace

// The program as a user sees it: its exact bytes on standard output, its
// silence on standard error and its exit status, including when standard
// output cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

// Starts the built program as a child process for each case and checks what comes back over two
// pipes. RunProgram wires the child's descriptors, drains both pipes to their end, then reaps the
// child and hands the tests an Outcome. The order matters: the parent must give up its write ends
// before it reads, and it waits for the child only after both streams have ended.
extern char** environ;

namespace {

constexpr const char* kProgram = LETTER_TABLE_PROGRAM;

// Eleven lines, the sixth of them empty; the comparison is byte for byte, final newline included.
constexpr const char* kExpected =
    "6000\n100000\n-1\n120000\n15000\n\n-1\n100000\n-1\n120000\n15000\n";

enum class Stdout { kPipe, kDevFull, kClosed };

struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 if the program did not exit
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

// Runs the program with `args` and standard output set up as `where`.
Outcome RunProgram(const std::vector<std::string>& args, Stdout where) {
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  EXPECT_EQ(pipe(out.data()), 0);
  EXPECT_EQ(pipe(err.data()), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (where) {
    case Stdout::kPipe:
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      break;
    case Stdout::kDevFull:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full",
                                       O_WRONLY, 0);
      break;
    case Stdout::kClosed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);

  std::vector<std::string> argv_text = {kProgram};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // The extra slot stays null and ends the list, as posix_spawn requires. The other pointers refer
  // into argv_text, which must stay unchanged until the spawn.
  std::vector<char*> argv(argv_text.size() + 1, nullptr);
  std::transform(argv_text.begin(), argv_text.end(), argv.begin(),
                 [](std::string& arg) { return arg.data(); });

  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent still held a write end, read would never report end of file and Drain would
  // hang.
  close(out[1]);
  close(err[1]);
  Outcome run;
  run.out = Drain(out[0]);
  run.err = Drain(err[0]);
  EXPECT_EQ(spawned, 0) << "cannot start " << kProgram;
  if (spawned != 0) {
    return run;
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  // A child killed by a signal has no exit status, so status keeps its -1 and matches neither 0
  // nor 1.
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

TEST(LetterTableProgramTest, PrintsElevenLinesWhateverTheArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--help"},
      {"-1", "Tozif", ""},
      {std::string(10000, 'x')},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Outcome run = RunProgram(args, Stdout::kPipe);
    EXPECT_EQ(run.out, kExpected);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// A failed write is reported, not swallowed: one line on standard error
// naming the failure, and exit status 1.
TEST(LetterTableProgramTest, ReportsUnwritableStdout) {
  const struct {
    const char* label;
    Stdout where;
    const char* reason;
  } cases[] = {
      {"/dev/full", Stdout::kDevFull, "No space left on device"},
      {"closed", Stdout::kClosed, "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome run = RunProgram({}, c.where);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("letter-table: ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // The first newline is also the last byte, so there is exactly one line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

}  // namespace

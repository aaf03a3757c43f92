// The table as a user's program meets it, for bench/measure.py --shipped:
// one program, compiled the same way every time, linked in turn against
// each build of the library that users get (Release, Debian's, a parent
// project's), so that only the library differs between its runs. It
// times what such a build changes most: EraseEveryOther, where an erase
// that walks its bucket shows, and Count/HashTable/TEXT/1000000, the
// words of each text counted (bench/timed.h, named as in
// letter-table-bench). Each benchmark checks its answers before its first
// timing in the process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "timed.h"
#include "workload.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  timed::RegisterEraseEveryOther();
  if (!std::ifstream(LETTER_TABLE_WORDS)) {
    static_cast<void>(std::fprintf(
        stderr,
        "letter-table-shipped: no word list at %s: the counting is skipped "
        "(apt-get install wamerican)\n",
        LETTER_TABLE_WORDS));
  } else {
    timed::RegisterCount<workload::Table>("HashTable");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

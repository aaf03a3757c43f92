// The seed of a test process's index secret, and its replay: every test
// program says which seed its secret comes from, and one run with
// LETTER_TABLE_TEST_SEED set to that seed lays its keys out as that run
// did. Test code alone reads the variable: the library reads no
// environment.
#ifndef LETTER_TABLE_TESTS_HELPERS_TEST_SEED_H_
#define LETTER_TABLE_TESTS_HELPERS_TEST_SEED_H_

#include <string>

namespace letter_table_test {

inline constexpr const char* kSeedVariable = "LETTER_TABLE_TEST_SEED";

// What became of the process's secret: the line that names its seed and
// how to replay it, or, with `ok` false, why the variable holds no seed.
struct SeedInUse {
  bool ok = true;
  std::string line;
};

// The secret made from the variable's seed where it is set, else left to
// the process's own. A secret already made, as an index built before
// main() makes it, stays: the line says the variable came too late.
// REQUIRES: no other thread has started.
SeedInUse UseTestSeed();

// `UseTestSeed`, its line said on standard output. A variable that holds
// no seed ends the process with `status`, its line on standard error.
// REQUIRES: as `UseTestSeed`.
void UseTestSeedOrExit(int status);

}  // namespace letter_table_test

#endif  // LETTER_TABLE_TESTS_HELPERS_TEST_SEED_H_

// Linked into every GoogleTest program that links a test build of the
// library: before the first test, the program prints the seed its index
// secret comes from, once, and replays LETTER_TABLE_TEST_SEED where it is
// set (test_seed.h). A variable that holds no seed ends the program
// before any test runs, rather than leave it to a secret of its own. Trap:
// a failure of GoogleTest's own here would only skip every test, which
// CTest counts as no failure.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_seed.h"

namespace {

class SeedEnvironment : public testing::Environment {
 public:
  // GoogleTest sets every environment up again on each repeat: the seed is
  // used, and said, on the first.
  void SetUp() override {
    [[maybe_unused]] static const bool said = [] {
      letter_table_test::UseTestSeedOrExit(EXIT_FAILURE);
      return true;
    }();
  }
};

// Registered before main(), as GoogleTest allows; it owns the environment.
// A throw here ends the program before any test, as it should.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] testing::Environment* const g_seed_environment =
    testing::AddGlobalTestEnvironment(new SeedEnvironment);

}  // namespace

// The test seed's variable read, written and applied.
#include "test_seed.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "storage/internal/debug_access.h"

namespace letter_table_test {

namespace {

using letter_table::index_detail::Seed;

// A digit's position is its value, so HexOf indexes this string and SeedOf searches it. The
// letters are lower case only, which is why SeedOf folds 'A' to 'F' first.
constexpr std::string_view kDigits = "0123456789abcdef";

std::string HexOf(const Seed& seed) {
  std::string hex;
  for (const unsigned char byte : seed) {
    hex += kDigits[byte >> 4U];
    hex += kDigits[byte & 0xFU];
  }
  return hex;
}

// A seed written as HexOf writes it, in either case; nothing else.
std::optional<Seed> SeedOf(std::string_view hex) {
  const auto digit = [](char c) -> std::size_t {
    const char lower =
        c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    return kDigits.find(lower);
  };
  Seed seed{};
  // Checked before the loop, so hex[2 * i + 1] stays in range. A variable set to an empty string
  // fails here too, unlike an unset one.
  if (hex.size() != 2 * seed.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < seed.size(); ++i) {
    const std::size_t high = digit(hex[2 * i]);
    const std::size_t low = digit(hex[2 * i + 1]);
    // Must come before the shift: the cast below would cut npos down to an ordinary byte and hide
    // the bad digit.
    if (high == std::string_view::npos || low == std::string_view::npos) {
      return std::nullopt;
    }
    // High digit first, as HexOf writes it: "3a" gives 3 << 4 | 10, which is 58.
    seed[i] = static_cast<unsigned char>(high << 4U | low);
  }
  return seed;
}

}  // namespace

SeedInUse UseTestSeed() {
  // Read before any other thread starts, as the caller promises.
  const char* const set =
      std::getenv(kSeedVariable);  // NOLINT(concurrency-mt-unsafe)
  const std::string own = HexOf(letter_table::index_detail::ProcessSeed());
  const std::string replay =
      std::string("; to replay it: ") + kSeedVariable + "=";
  if (set == nullptr) {
    return {true, "index secret from seed " + own + replay + own};
  }
  const std::optional<Seed> seed = SeedOf(set);
  if (!seed) {
    return {false, std::string(kSeedVariable) + "=" + set +
                       " is not a seed: it takes the " +
                       std::to_string(2 * Seed{}.size()) +
                       " hex digits a test program prints"};
  }
  // A refused replay still returns ok as true, so the caller carries on, and the line names the
  // seed in force, not the one asked for.
  if (!letter_table::DebugAccess::ReplaySecret(*seed)) {
    return {true, "index secret from seed " + own +
                      ", the process's own: " + kSeedVariable +
                      " came after the first index was built, and cannot "
                      "apply"};
  }
  return {true, "index secret from seed " + HexOf(*seed) + ", replayed from " +
                    kSeedVariable};
}

void UseTestSeedOrExit(int status) {
  const SeedInUse seed = UseTestSeed();
  if (!seed.ok) {
    static_cast<void>(std::fprintf(stderr, "%s\n", seed.line.c_str()));
    std::exit(status);
  }
  std::printf("%s\n", seed.line.c_str());
  // Flushed at once, so that a later crash or abort cannot lose the seed in the buffer.
  static_cast<void>(std::fflush(stdout));
}

}  // namespace letter_table_test

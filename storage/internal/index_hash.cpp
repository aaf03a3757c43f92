// The index's secret: made once per process, before any index is built.
#include "index_hash.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/auxv.h>
#endif

namespace letter_table {
LETTER_TABLE_BUILD_NAMESPACE_BEGIN
namespace index_detail {

// No dynamic initialiser, so no order of initialisation can reset it.
alignas(64) constinit LETTER_TABLE_HIDDEN
    unsigned char g_secret[kSecretSize] = {};

Seed ProcessSeed() noexcept {
  Seed seed{};
#if defined(__linux__) && defined(AT_RANDOM)
  if (const auto random = getauxval(AT_RANDOM); random != 0) {
    // getauxval hands the bytes' address over as an integer.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    std::memcpy(seed.data(), reinterpret_cast<const void*>(random), 16);
  }
#endif
  const void* const moved = &g_secret;
  static_assert(sizeof moved <= seed.size() - 16);
  std::memcpy(seed.data() + 16, static_cast<const void*>(&moved), sizeof moved);
  return seed;
}

void MakeSecretFrom(const Seed& seed) noexcept {
  // Cannot fail: the secret's size is XXH3's own default.
  static_cast<void>(
      XXH3_generateSecret(g_secret, kSecretSize, seed.data(), seed.size()));
}

// A function-local static: made once, thread-safely, on first use.
void MakeSecret() noexcept {
  [[maybe_unused]] static const bool made = [] {
    MakeSecretFrom(ProcessSeed());
    return true;
  }();
}

}  // namespace index_detail
LETTER_TABLE_BUILD_NAMESPACE_END
}  // namespace letter_table

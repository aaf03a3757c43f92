// libFuzzer target: the operation model's interpreter turns each input into
// operations on a HashTable and a standalone BucketList, runs them on the
// real containers and on the reference model, and the run aborts on the
// first difference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "operation_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string diff = model::OperationModel().Run(data, size);
  if (!diff.empty()) {
    // Best effort: the run aborts either way.
    static_cast<void>(
        std::fprintf(stderr, "divergence from the model: %s\n", diff.c_str()));
    std::abort();
  }
  return 0;
}

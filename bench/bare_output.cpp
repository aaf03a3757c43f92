// The baseline for counting the demonstration's instructions: a program
// that prints the same lines the same way, each flushed as it is written,
// with no table behind it. The lines are driver/letter-table.expected's
// (expected_lines.h, generated from it), so that the baseline changes with
// the demonstration.
#include <iostream>

#include "expected_lines.h"

int main() {
  for (const auto& line : bench::kExpectedLines) {
    if (line) {
      std::cout << *line << std::endl;
    } else {
      std::cout << std::endl;
    }
  }
  return 0;
}

// The baseline for counting the demonstration's instructions: a program
// that prints the same eleven lines the same way, with no table behind it.
#include <iostream>

int main() {
  std::cout << 6000 << std::endl;
  std::cout << 100000 << std::endl;
  std::cout << -1 << std::endl;
  std::cout << 120000 << std::endl;
  std::cout << 15000 << std::endl;
  std::cout << std::endl;
  std::cout << -1 << std::endl;
  std::cout << 100000 << std::endl;
  std::cout << -1 << std::endl;
  std::cout << 120000 << std::endl;
  std::cout << 15000 << std::endl;
  return 0;
}

#include <cstdio>

int main() {
  std::fputs("tallier: not built yet; this program arrives with its own change.\n", stderr);
  return 1;
}

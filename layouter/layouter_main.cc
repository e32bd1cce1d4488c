#include <cstdio>

int main() {
  std::fputs("layouter: not built yet; this program arrives with its own change.\n", stderr);
  return 1;
}

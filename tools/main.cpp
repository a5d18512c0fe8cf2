#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: brivane COMMAND [ARGS]\n\n  --version   print the version\n  --help      this text");
    return argc < 2 ? 1 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::puts(BRIVANE_VERSION_TEXT);
    return 0;
  }
  std::fprintf(stderr, "brivane: unknown command '%s' (try --help)\n", argv[1]);
  return 2;
}

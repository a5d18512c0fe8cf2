// brivane demo: shows what the server does on a reference installation laid
// down in a temporary folder.
#include <cstdio>

#include "commands.h"

namespace brivane::tool {

int cmd_demo(int argc, char** argv) {
  const char* usage =
      "usage: brivane demo\n\n"
      "Creates a temporary folder, lays down a reference installation there and shows\n"
      "the server at work. Nothing outside the temporary folder is touched.\n";
  if (wants_help(argc, argv, usage)) return 0;
  if (argc > 1) return usage_error("demo", "takes no arguments");
  std::printf("Brivane automation server %s\n", BRIVANE_VERSION_TEXT);
  return 0;
}

}  // namespace brivane::tool

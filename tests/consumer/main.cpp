// A client of the installed library: creates a link object, reads VERSION,
// and meets an automation error the way every client does.
//
//   consumer EXPECTED_VERSION     exit 0 when VERSION reads EXPECTED_VERSION
#include <cstdio>
#include <string>

#include "automation/client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer EXPECTED_VERSION\n");
    return 2;
  }
  brivane::ObjectRef link = brivane::create_link_object();
  const std::string version = link->call("VERSION").to_text();
  std::printf("VERSION %s\n", version.c_str());
  if (version != argv[1]) {
    std::fprintf(stderr, "consumer: VERSION is %s, expected %s\n", version.c_str(), argv[1]);
    return 1;
  }
  try {
    link->call("NoEsUnMiembro");
    std::fprintf(stderr, "consumer: an unknown member did not fail\n");
    return 1;
  } catch (const brivane::AutomationError& e) {
    if (e.number() != 438) {
      std::fprintf(stderr, "consumer: unknown member failed with %u, expected 438\n", e.number());
      return 1;
    }
  }
  return 0;
}

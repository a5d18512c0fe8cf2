// Where a path really leads, for callers that must keep a client inside a
// folder (the hosted service's web folders). Defined with the other calls of
// the disk door (disk.cpp).
#pragma once

#include <string>

namespace brivane::disk {

// The absolute path of `path` with every symbolic link, "." and ".."
// resolved (realpath); empty, errno set, when a component is missing or
// cannot be read. Reported to the hooks as a Stat.
std::string real_path(const char* path);

}  // namespace brivane::disk

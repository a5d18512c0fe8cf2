// Whole reads of the service's small files (users, secret), through the
// disk door.
#pragma once

#include <cstddef>
#include <string>

namespace brivane::service {

// Reads the regular file at `path` whole into `out`: 0, or the errno
// (EFBIG when it is larger than `max_bytes`, EINVAL when it is not a
// regular file).
int read_small_file(const std::string& path, std::size_t max_bytes, std::string& out);

}  // namespace brivane::service

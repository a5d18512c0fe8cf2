/*
 * Opens, checks and reads one regular file through the disk calls, returning an errno instead of
 * throwing.
 */
#include "service/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/disk.h"

namespace brivane::service {

int read_small_file(const std::string& path, std::size_t max_bytes, std::string& out) {
  const int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  int err = 0;
  // fstat on the open descriptor makes the checks test the file actually read. A short read
  // resizes out, and the descriptor is closed on every path.
  if (disk::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  } else if (static_cast<std::size_t>(st.st_size) > max_bytes) {
    err = EFBIG;
  } else {
    out.assign(static_cast<std::size_t>(st.st_size), '\0');
    const ssize_t n = disk::pread_full(fd, out.data(), out.size(), 0);
    if (n < 0) err = errno;
    else out.resize(static_cast<std::size_t>(n));
  }
  disk::close(fd);
  return err;
}

}  // namespace brivane::service

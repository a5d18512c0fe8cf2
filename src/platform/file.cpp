/*
 * Wraps one descriptor, keeping its path for error messages. open() retries interrupted opens and
 * reports errno, each stat query runs one fstat, and read() and write() loop pread or pwrite until
 * the range is done. Each Status-returning call has a raising twin that hands its Status to
 * raise_if_platform_failure. check_range runs before every positional call or lock, so pos + len
 * fits off_t. Locks go through disk::range_lock, and lock() retries busy refusals under the
 * caller's RetryPolicy.
 */
#include "platform/file.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/automation_error.h"
#include "platform/io_error.h"

namespace brivane {

namespace {

// Offsets and lengths the kernel takes as off_t.
Status check_range(std::uint64_t pos, std::uint64_t len, const std::string& path) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // pos is tested first, so kMax - pos cannot wrap; e.g. pos = kMax with len = 1 is refused, since
  // 1 > 0.
  if (pos > kMax || len > kMax - pos) return platform_status(PlatformError::Overflow, "offset in " + path);
  return Status::OK();
}

}  // namespace

// The moved-from File gets fd_ -1, so its destructor closes nothing.
File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  // Without this guard a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

int File::open(const std::string& path, Mode mode) {
  // Closing first also drops any locks held through an earlier descriptor; after a refused open
  // the File stays closed.
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::ReadWriteCreate: flags |= O_RDWR | O_CREAT; break;
  }
  int fd;
  // Only EINTR repeats the open; any other failure leaves the loop with errno intact for the
  // return.
  do {
    fd = disk::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  fd_ = fd;
  path_ = path;
  return 0;
}

void File::close() noexcept {
  if (fd_ >= 0) disk::close(fd_);  // releases the File's range locks
  fd_ = -1;
}

StatusOr<std::uint64_t> File::file_size() const {
  struct stat st {};
  // The failure carries errno with the path, so the raising size() reports the same text.
  if (disk::fstat(fd_, &st) != 0) return {.status = io_status(errno, "stat", path_)};
  return {.value = static_cast<std::uint64_t>(st.st_size)};
}

std::uint64_t File::size() const {
  StatusOr<std::uint64_t> size = file_size();
  raise_if_platform_failure(size.status);
  return size.value;
}

// size is written only when true is returned.
bool File::regular_size(std::uint64_t& size) const {
  struct stat st {};
  if (disk::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

std::optional<FileIdentity> File::identity() const {
  struct stat st {};
  if (disk::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity::of(st);
}

bool File::is_regular() const {
  struct stat st {};
  return disk::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

Status File::read(std::uint64_t pos, char* buf, std::size_t len, std::size_t* read) const {
  if (Status s = check_range(pos, len, path_); !s.ok()) return s;
  std::size_t got = 0;
  while (got < len) {
    // The offset pos + got stays within off_t because check_range accepted pos + len.
    const ssize_t n = disk::pread(fd_, buf + got, len - got, static_cast<off_t>(pos + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_status(errno, "read", path_);
    // A zero-byte read is end of file; the rest of buf is zeroed below. For example, reading 8
    // bytes at pos 6 of a 10-byte file gives got 4 and four zero bytes.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < len) std::memset(buf + got, 0, len - got);  // past the end: zeros
  if (read != nullptr) *read = got;
  return Status::OK();
}

std::size_t File::read_at(std::uint64_t pos, char* buf, std::size_t len) const {
  std::size_t got = 0;
  raise_if_platform_failure(read(pos, buf, len, &got));
  return got;
}

Status File::write(std::uint64_t pos, const char* buf, std::size_t len) const {
  if (Status s = check_range(pos, len, path_); !s.ok()) return s;
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = disk::pwrite(fd_, buf + done, len - done, static_cast<off_t>(pos + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_status(errno, "write", path_);
    // Short writes advance done and the rest is written from there, so the whole range is written
    // before OK is returned.
    done += static_cast<std::size_t>(n);
  }
  return Status::OK();
}

void File::write_at(std::uint64_t pos, const char* buf, std::size_t len) const {
  raise_if_platform_failure(write(pos, buf, len));
}

Status File::lock(std::uint64_t start, std::uint64_t len, const RetryPolicy& policy) const {
  if (Status s = check_range(start, len, path_); !s.ok()) return s;
  if (len == 0) return Status::OK();  // a length of 0 would mean "to the end of the file" to the kernel
  Status refused;
  // retry_while_busy repeats the attempt while it answers Busy. A refusal of any other kind is
  // saved in refused and stops the retries, and success leaves refused as constructed.
  retry_while_busy(policy, [&] {
    const int err = disk::range_lock(fd_, F_WRLCK, start, len);
    if (err == 0) return Attempt::Done;
    if (is_busy_errno(err, true)) return Attempt::Busy;
    refused = io_status(err, "lock", path_);
    return Attempt::Done;
  });
  return refused;
}

void File::lock_range(std::uint64_t start, std::uint64_t len, const RetryPolicy& policy) const {
  raise_if_platform_failure(lock(start, len, policy));
}

void File::unlock_range(std::uint64_t start, std::uint64_t len) const noexcept {
  // A closed File or an empty range unlocks nothing, matching lock(), which takes nothing for a
  // length of 0.
  if (fd_ < 0 || len == 0) return;
  disk::range_lock(fd_, F_UNLCK, start, len);
}

}  // namespace brivane

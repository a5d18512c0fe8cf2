#include "platform/numbered_files.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/cp1252.h"
#include "platform/file.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"

namespace brivane {
namespace {

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

void check_number(int n) {
  if (n < 1 || n > kMaxFileNumber) raise_runtime(kErrorBadFileNumber, "file number " + std::to_string(n));
}

// pos and pos + len must be offsets of the file system.
void check_range(std::uint64_t pos, std::uint64_t len, std::string_view path) {
  if (pos > kMaxOffset || len > kMaxOffset - pos) {
    raise_platform(PlatformError::Overflow,
                   "byte range " + std::to_string(pos) + "+" + std::to_string(len) + " of " +
                       std::string(path));
  }
}

int open_flags(FileAccess a) {
  switch (a) {
    case FileAccess::Read: return O_RDONLY;
    case FileAccess::Write: return O_WRONLY | O_CREAT;
    case FileAccess::ReadWrite: return O_RDWR | O_CREAT;
  }
  return O_RDONLY;
}

}  // namespace

NumberedFiles::~NumberedFiles() { close_all(); }

NumberedFiles::NumberedFiles() : open_(kMaxFileNumber + 1) {}

NumberedFiles::NumberedFiles(NumberedFiles&& other) noexcept
    : open_(std::move(other.open_)),
      count_(other.count_),
      policy_(std::move(other.policy_)),
      maps_(std::move(other.maps_)) {
  other.open_.assign(kMaxFileNumber + 1, Entry{});
  other.count_ = 0;
}

NumberedFiles& NumberedFiles::operator=(NumberedFiles&& other) noexcept {
  if (this != &other) {
    close_all();
    open_ = std::move(other.open_);
    count_ = other.count_;
    other.open_.assign(kMaxFileNumber + 1, Entry{});
    other.count_ = 0;
    policy_ = std::move(other.policy_);
    maps_ = std::move(other.maps_);
  }
  return *this;
}

int NumberedFiles::free_number() const {
  int n = 1;
  while (n <= kMaxFileNumber && open_[static_cast<std::size_t>(n)].fd >= 0) ++n;
  if (n > kMaxFileNumber) raise_runtime(kErrorTooManyFiles, "every file number is in use");
  return n;
}

const NumberedFiles::Entry& NumberedFiles::entry(int n) const {
  check_number(n);
  const Entry& e = open_[static_cast<std::size_t>(n)];
  if (e.fd < 0) raise_runtime(kErrorBadFileNumber, "file number " + std::to_string(n) + " is not open");
  return e;
}

NumberedFiles::Entry& NumberedFiles::entry(int n) {
  return const_cast<Entry&>(static_cast<const NumberedFiles&>(*this).entry(n));
}

void NumberedFiles::open(int n, std::string_view raw_path, OpenMode mode) {
  check_number(n);
  if (is_open(n)) {
    raise_runtime(kErrorFileAlreadyOpen, "file number " + std::to_string(n) + " (" +
                                             open_[static_cast<std::size_t>(n)].path + ")");
  }
  // A path that names an existing file as written, or as resolved before
  // (file_paths.h), opens at once; any other is resolved afresh (its
  // spelling found without regard to case), so that a file is never
  // created beside an existing one of another spelling.
  const std::string given = normalize_separators(raw_path);
  if (given.empty()) raise_platform(PlatformError::FileNotFound, "empty file name");
  bool resolved = given.find("//") != std::string::npos;
  std::string path = resolved ? resolve_path_afresh(given) : remembered_resolution(given).value_or(given);
  int fd = -1;
  struct stat st {};
  retry_while_busy(policy_, [&] {
    const int flags = open_flags(mode.access) | O_CLOEXEC;
    fd = disk::open(path.c_str(), resolved ? flags : flags & ~O_CREAT, 0666);
    if (fd < 0 && !resolved && errno == ENOENT) {
      path = resolve_path_afresh(given);
      resolved = true;
      fd = disk::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
      if (is_busy_errno(errno, false)) return Attempt::Busy;
      raise_io(errno, "open", path);
    }
    if (disk::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      disk::close(fd);
      raise_io(EISDIR, "open", path);
    }
    int how = (mode.share == FileShare::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (disk::flock(fd, how) != 0) {
      int err = errno;
      disk::close(fd);
      fd = -1;
      if (is_busy_errno(err, true)) return Attempt::Busy;
      raise_io(err, "open", path);
    }
    return Attempt::Done;
  });
  Entry e{fd, std::move(path), mode, nullptr, 0, static_cast<std::uint64_t>(st.st_size)};
  if (mode.mapped && mode.access == FileAccess::ReadWrite) {
    e.known = static_cast<std::uint64_t>(st.st_size);
    e.map = maps_.acquire(fd, st.st_dev, st.st_ino, e.known);
  }
  open_[static_cast<std::size_t>(n)] = std::move(e);
  ++count_;
}

const std::string& NumberedFiles::path(int n) const { return entry(n).path; }

std::uint64_t NumberedFiles::size(int n) {
  const Entry& e = entry(n);
  struct stat st {};
  if (disk::fstat(e.fd, &st) != 0) raise_io(errno, "size of", e.path);
  return static_cast<std::uint64_t>(st.st_size);
}

void NumberedFiles::cut(int n, std::uint64_t size) {
  Entry& e = entry(n);
  if (size >= NumberedFiles::size(n)) return;
  if (disk::ftruncate(e.fd, static_cast<off_t>(size)) != 0) raise_io(errno, "cut", e.path);
  e.known = std::min(e.known, size);
  e.opened_size = std::min(e.opened_size, size);
}

std::size_t NumberedFiles::read_at(int n, std::uint64_t pos, void* buf, std::size_t len) {
  const Entry& e = entry(n);
  check_range(pos, len, e.path);
  if (const std::uint8_t* m = e.mapped(pos, len, false)) {
    std::memcpy(buf, m, len);
    return len;
  }
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  retry_while_busy(policy_, [&] {
    while (done < len) {
      ssize_t r = disk::pread(e.fd, out + done, len - done, static_cast<off_t>(pos + done));
      if (r < 0) {
        if (is_busy_errno(errno, false)) return Attempt::Busy;
        raise_io(errno, "read", e.path);
      }
      if (r == 0) break;  // end of file
      done += static_cast<std::size_t>(r);
    }
    return Attempt::Done;
  });
  if (done < len) std::memset(out + done, 0, len - done);
  return done;
}

void NumberedFiles::write_at(int n, std::uint64_t pos, const void* buf, std::size_t len) {
  Entry& e = entry(n);
  check_range(pos, len, e.path);
  // An 8-byte field goes in with one store, which a process stopped at
  // any instant either made whole or not at all, as with one pwrite.
  // Longer writes (whole records) stay pwrites for that reason.
  if (len == 8) {
    if (std::uint8_t* m = e.mapped(pos, 8, true)) {
      if (const int err = disk::before_mapped_write(e.fd, pos, 8, m); err != 0) raise_io(err, "write", e.path);
      std::uint64_t v;
      std::memcpy(&v, buf, 8);
      std::memcpy(m, &v, 8);
      return;
    }
  }
  const auto* in = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  retry_while_busy(policy_, [&] {
    while (done < len) {
      ssize_t w = disk::pwrite(e.fd, in + done, len - done, static_cast<off_t>(pos + done));
      if (w < 0) {
        if (is_busy_errno(errno, false)) return Attempt::Busy;
        raise_io(errno, "write", e.path);
      }
      done += static_cast<std::size_t>(w);
    }
    return Attempt::Done;
  });
  // What this file wrote is in it now: a record appended here can be read
  // and have its fields written through the mapping, inside its length.
  if (e.map && pos + len > e.known) e.known = std::min<std::uint64_t>(pos + len, e.map->length());
}

std::string NumberedFiles::read_text_at(int n, std::uint64_t pos, std::size_t len) {
  std::string bytes(len, '\0');
  read_at(n, pos, bytes.data(), len);
  return cp1252_to_utf8(bytes);
}

void NumberedFiles::write_text_at(int n, std::uint64_t pos, std::string_view utf8) {
  std::string bytes = utf8_to_cp1252(utf8);  // raises 5 before anything is written
  write_at(n, pos, bytes.data(), bytes.size());
}

namespace {

// One F_OFD_SETLK request: 0, or the errno.
short lock_type(const OpenMode& mode) {
  return mode.access == FileAccess::Read ? F_RDLCK : F_WRLCK;
}

}  // namespace

void NumberedFiles::lock_range(int n, std::uint64_t pos, std::uint64_t len) {
  const Entry& e = entry(n);
  check_range(pos, len, e.path);
  if (len == 0) return;  // a length of 0 would mean "to the end of the file" to the kernel
  retry_while_busy(policy_, [&] {
    int err = disk::range_lock(e.fd, lock_type(e.mode), pos, len);
    if (err == 0) return Attempt::Done;
    if (is_busy_errno(err, true)) return Attempt::Busy;
    raise_io(err, "lock", e.path);
  });
}

bool NumberedFiles::try_lock_range(int n, std::uint64_t pos, std::uint64_t len) {
  const Entry& e = entry(n);
  check_range(pos, len, e.path);
  if (len == 0) return true;
  int err = disk::range_lock(e.fd, lock_type(e.mode), pos, len);
  if (err == 0) return true;
  if (is_busy_errno(err, true)) return false;
  raise_io(err, "lock", e.path);
}

void NumberedFiles::unlock_range(int n, std::uint64_t pos, std::uint64_t len) {
  const Entry& e = entry(n);
  check_range(pos, len, e.path);
  if (len == 0) return;
  retry_while_busy(policy_, [&] {
    int err = disk::range_lock(e.fd, F_UNLCK, pos, len);
    if (err == 0) return Attempt::Done;
    if (is_busy_errno(err, true)) return Attempt::Busy;
    raise_io(err, "unlock", e.path);
  });
}

void NumberedFiles::close(int n) {
  if (!is_open(n)) return;
  Entry& e = open_[static_cast<std::size_t>(n)];
  disk::close(e.fd);  // releases its range locks and its share mode
  e = Entry{};
  --count_;
}

void NumberedFiles::close_all() {
  for (Entry& e : open_) {
    if (e.fd < 0) continue;
    disk::close(e.fd);
    e = Entry{};
  }
  count_ = 0;
}

}  // namespace brivane

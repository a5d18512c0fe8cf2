/*
 * Holds the files a client opens by number, from 1 to kMaxFileNumber. open_ is indexed by the
 * number itself, and an entry whose fd is below 0 is free; count_ follows how many entries are
 * open. Opening a file resolves the spelling of its path and takes a non-blocking whole-file flock
 * as its share mode. A mapped read-write file also gets a mapping from maps_. Reads, writes and
 * range locks wait out busy failures through retry_while_busy under policy_. Each operation has a
 * Status form and a raising form built on it. keep() detaches an entry between operations, and
 * take_back() reattaches it once the file has been checked to be the same one.
 */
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

// The largest offset an off_t holds. check_range keeps pos and pos + len at or below it, so the
// casts to off_t below never wrap.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// File numbers run from 1 to kMaxFileNumber; zero, a negative number or a larger one gets 52.
Status check_number(int n) {
  if (n < 1 || n > kMaxFileNumber) return runtime_status(kErrorBadFileNumber, "file number " + std::to_string(n));
  return Status::OK();
}

// pos and pos + len must be offsets of the file system.
Status check_range(std::uint64_t pos, std::uint64_t len, std::string_view path) {
  // Written as len > max - pos so that the sum itself cannot overflow. With pos = max - 10 and len
  // = 20, the test sees 20 > 10 and reports 6.
  if (pos > kMaxOffset || len > kMaxOffset - pos) {
    return platform_status(PlatformError::Overflow, "byte range " + std::to_string(pos) + "+" + std::to_string(len) +
                                                        " of " + std::string(path));
  }
  return Status::OK();
}

// Write and ReadWrite create a missing file, but open_file removes O_CREAT again until the path
// has been resolved afresh.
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

// Sized one past the highest number, so a file number indexes open_ directly and slot 0 stays
// unused.
NumberedFiles::NumberedFiles() : open_(kMaxFileNumber + 1) {}

NumberedFiles::NumberedFiles(NumberedFiles&& other) noexcept
    : open_(std::move(other.open_)),
      count_(other.count_),
      policy_(std::move(other.policy_)),
      maps_(std::move(other.maps_)) {
  // The moved-from object is left with a full table of free slots, so its destructor's close_all
  // finds nothing to close.
  other.open_.assign(kMaxFileNumber + 1, Entry{});
  other.count_ = 0;
}

NumberedFiles& NumberedFiles::operator=(NumberedFiles&& other) noexcept {
  if (this != &other) {
    // The files this object had open are closed before its table is replaced.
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

StatusOr<int> NumberedFiles::unused_number() const {
  // The lowest free number wins: with 1 and 2 open and 3 free, the result is 3. When every number
  // is in use, the result is 67.
  int n = 1;
  while (n <= kMaxFileNumber && open_[static_cast<std::size_t>(n)].fd >= 0) ++n;
  if (n > kMaxFileNumber) return {.status = runtime_status(kErrorTooManyFiles, "every file number is in use")};
  return {.value = n};
}

int NumberedFiles::free_number() const {
  StatusOr<int> n = unused_number();
  raise_if_platform_failure(n.status);
  return n.value;
}

// found is set only on success. It points into open_ without const, so the operations that change
// an entry can share this check.
Status NumberedFiles::find(int n, Entry*& found) const {
  if (Status s = check_number(n); !s.ok()) return s;
  const Entry& e = open_[static_cast<std::size_t>(n)];
  if (e.fd < 0) return runtime_status(kErrorBadFileNumber, "file number " + std::to_string(n) + " is not open");
  found = const_cast<Entry*>(&e);
  return Status::OK();
}

// The raising form of find: 52 for a number out of range or not open.
const NumberedFiles::Entry& NumberedFiles::entry(int n) const {
  Entry* e = nullptr;
  raise_if_platform_failure(find(n, e));
  return *e;
}

NumberedFiles::Entry& NumberedFiles::entry(int n) {
  return const_cast<Entry&>(static_cast<const NumberedFiles&>(*this).entry(n));
}

void NumberedFiles::open(int n, std::string_view raw_path, OpenMode mode) {
  raise_if_platform_failure(open_file(n, raw_path, mode));
}

Status NumberedFiles::open_file(int n, std::string_view raw_path, OpenMode mode) {
  if (Status s = check_number(n); !s.ok()) return s;
  // A number already in use is refused with 55, and the file holding that number stays open.
  if (is_open(n)) {
    return runtime_status(kErrorFileAlreadyOpen,
                          "file number " + std::to_string(n) + " (" + open_[static_cast<std::size_t>(n)].path + ")");
  }
  // A path that names an existing file as written, or as resolved before
  // (file_paths.h), opens at once; any other is resolved afresh (its
  // spelling found without regard to case), so that a file is never
  // created beside an existing one of another spelling.
  const std::string given = normalize_separators(raw_path);
  // An empty name is refused as file not found before any system call is made.
  if (given.empty()) return platform_status(PlatformError::FileNotFound, "empty file name");
  // A path containing "//" skips the remembered answer: it is resolved afresh and opened with
  // O_CREAT from the first attempt.
  bool resolved = given.find("//") != std::string::npos;
  // Any other path tries the remembered spelling first, or the path as given when nothing is
  // remembered.
  std::string path = resolved ? resolve_path_afresh(given) : remembered_resolution(given).value_or(given);
  int fd = -1;
  struct stat st {};
  Status refused;
  retry_while_busy(policy_, [&] {
    const int flags = open_flags(mode.access) | O_CLOEXEC;
    // O_CREAT stays off until the path is resolved afresh. A stale spelling or one in the wrong
    // case then fails with ENOENT instead of creating a second file beside the existing one.
    fd = disk::open(path.c_str(), resolved ? flags : flags & ~O_CREAT, 0666);
    // A path is resolved afresh at most once per opening; after that resolved stays true, so a
    // busy retry opens the fresh path directly.
    if (fd < 0 && !resolved && errno == ENOENT) {
      path = resolve_path_afresh(given);
      resolved = true;
      fd = disk::open(path.c_str(), flags, 0666);
    }
    if (fd < 0) {
      if (is_busy_errno(errno, false)) return Attempt::Busy;
      refused = io_status(errno, "open", path);
      return Attempt::Done;
    }
    // A folder, or any file that is not regular, is refused with EISDIR, which io_error reports as
    // 75.
    if (disk::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      disk::close(fd);
      fd = -1;
      refused = io_status(EISDIR, "open", path);
      return Attempt::Done;
    }
    // A conflicting share mode held by another process makes the flock busy. The descriptor is
    // then closed, and the retry opens it anew.
    int how = (mode.share == FileShare::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (disk::flock(fd, how) != 0) {
      int err = errno;
      disk::close(fd);
      fd = -1;
      if (is_busy_errno(err, true)) return Attempt::Busy;
      refused = io_status(err, "open", path);
    }
    return Attempt::Done;
  });
  if (!refused.ok()) return refused;
  Entry e{fd, std::move(path), mode, nullptr, 0, static_cast<std::uint64_t>(st.st_size), st.st_dev, st.st_ino};
  // Only mapped read-write files get a mapping. known, the size up to which the mapping is used,
  // starts at the size at opening.
  if (mode.mapped && mode.access == FileAccess::ReadWrite) {
    e.known = static_cast<std::uint64_t>(st.st_size);
    e.map = maps_.acquire(fd, st.st_dev, st.st_ino, e.known);
  }
  open_[static_cast<std::size_t>(n)] = std::move(e);
  ++count_;
  return Status::OK();
}

const std::string& NumberedFiles::path(int n) const { return entry(n).path; }

// Asks fstat every time, so growth by another process is seen; opened_size is not used here.
StatusOr<std::uint64_t> NumberedFiles::file_size(int n) const {
  Entry* e = nullptr;
  if (Status s = find(n, e); !s.ok()) return {.status = std::move(s)};
  struct stat st {};
  if (disk::fstat(e->fd, &st) != 0) return {.status = io_status(errno, "size of", e->path)};
  return {.value = static_cast<std::uint64_t>(st.st_size)};
}

std::uint64_t NumberedFiles::size(int n) {
  StatusOr<std::uint64_t> size = file_size(n);
  raise_if_platform_failure(size.status);
  return size.value;
}

// Only shrinks: a size at or above the current one leaves the file alone. After a cut, known and
// opened_size are lowered so that nothing is used past the new end.
Status NumberedFiles::truncate(int n, std::uint64_t size) {
  Entry* e = nullptr;
  if (Status s = find(n, e); !s.ok()) return s;
  StatusOr<std::uint64_t> now = file_size(n);
  if (!now.ok()) return std::move(now.status);
  if (size >= now.value) return Status::OK();
  if (disk::ftruncate(e->fd, static_cast<off_t>(size)) != 0) return io_status(errno, "cut", e->path);
  e->known = std::min(e->known, size);
  e->opened_size = std::min(e->opened_size, size);
  return Status::OK();
}

void NumberedFiles::cut(int n, std::uint64_t size) { raise_if_platform_failure(truncate(n, size)); }

// A read that lies wholly inside the mapped part is copied from memory; any other goes through
// pread. Bytes past the end of the file are zeroed: 10 bytes at offset 95 of a 100-byte file give
// 5 bytes of data, 5 zeros, and *got = 5.
Status NumberedFiles::read(int n, std::uint64_t pos, void* buf, std::size_t len, std::size_t* got) {
  Entry* found = nullptr;
  if (Status s = find(n, found); !s.ok()) return s;
  const Entry& e = *found;
  if (Status s = check_range(pos, len, e.path); !s.ok()) return s;
  if (const std::uint8_t* m = e.mapped(pos, len, false)) {
    std::memcpy(buf, m, len);
    if (got != nullptr) *got = len;
    return Status::OK();
  }
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t done = 0;
  Status refused;
  retry_while_busy(policy_, [&] {
    // done is kept across retries, so after a busy failure the read resumes where it stopped.
    while (done < len) {
      ssize_t r = disk::pread(e.fd, out + done, len - done, static_cast<off_t>(pos + done));
      if (r < 0) {
        if (is_busy_errno(errno, false)) return Attempt::Busy;
        refused = io_status(errno, "read", e.path);
        return Attempt::Done;
      }
      if (r == 0) break;  // end of file
      done += static_cast<std::size_t>(r);
    }
    return Attempt::Done;
  });
  if (!refused.ok()) return refused;
  if (done < len) std::memset(out + done, 0, len - done);
  if (got != nullptr) *got = done;
  return Status::OK();
}

std::size_t NumberedFiles::read_at(int n, std::uint64_t pos, void* buf, std::size_t len) {
  std::size_t got = 0;
  raise_if_platform_failure(read(n, pos, buf, len, &got));
  return got;
}

Status NumberedFiles::write(int n, std::uint64_t pos, const void* buf, std::size_t len) {
  Entry* found = nullptr;
  if (Status s = find(n, found); !s.ok()) return s;
  Entry& e = *found;
  if (Status s = check_range(pos, len, e.path); !s.ok()) return s;
  // An 8-byte field goes in with one store, which a process stopped at
  // any instant either made whole or not at all, as with one pwrite.
  // Longer writes (whole records) stay pwrites for that reason.
  if (len == 8) {
    // before_mapped_write may refuse the store, and its errno becomes the write's error. An 8-byte
    // field outside the mapped part falls through to pwrite.
    if (std::uint8_t* m = e.mapped(pos, 8, true)) {
      if (const int err = disk::before_mapped_write(e.fd, pos, 8, m); err != 0) return io_status(err, "write", e.path);
      std::uint64_t v;
      std::memcpy(&v, buf, 8);
      std::memcpy(m, &v, 8);
      return Status::OK();
    }
  }
  const auto* in = static_cast<const unsigned char*>(buf);
  std::size_t done = 0;
  Status refused;
  retry_while_busy(policy_, [&] {
    // As in read, done is kept across retries, and a short pwrite continues from the next byte.
    while (done < len) {
      ssize_t w = disk::pwrite(e.fd, in + done, len - done, static_cast<off_t>(pos + done));
      if (w < 0) {
        if (is_busy_errno(errno, false)) return Attempt::Busy;
        refused = io_status(errno, "write", e.path);
        return Attempt::Done;
      }
      done += static_cast<std::size_t>(w);
    }
    return Attempt::Done;
  });
  if (!refused.ok()) return refused;
  // What this file wrote is in it now: a record appended here can be read
  // and have its fields written through the mapping, inside its length.
  if (e.map && pos + len > e.known) e.known = std::min<std::uint64_t>(pos + len, e.map->length());
  return Status::OK();
}

void NumberedFiles::write_at(int n, std::uint64_t pos, const void* buf, std::size_t len) {
  raise_if_platform_failure(write(n, pos, buf, len));
}

// Reads len bytes, zero-filled past the end of the file, then converts them from CP1252 to UTF-8,
// so the result may be longer than len.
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
  // A file opened only for reading takes read locks, and any other takes write locks, whatever the
  // caller does next.
  return mode.access == FileAccess::Read ? F_RDLCK : F_WRLCK;
}

}  // namespace

Status NumberedFiles::lock(int n, std::uint64_t pos, std::uint64_t len) {
  Entry* found = nullptr;
  if (Status s = find(n, found); !s.ok()) return s;
  const Entry& e = *found;
  if (Status s = check_range(pos, len, e.path); !s.ok()) return s;
  if (len == 0) return Status::OK();  // a length of 0 would mean "to the end of the file" to the kernel
  Status refused;
  retry_while_busy(policy_, [&] {
    int err = disk::range_lock(e.fd, lock_type(e.mode), pos, len);
    if (err == 0) return Attempt::Done;
    if (is_busy_errno(err, true)) return Attempt::Busy;
    refused = io_status(err, "lock", e.path);
    return Attempt::Done;
  });
  return refused;
}

void NumberedFiles::lock_range(int n, std::uint64_t pos, std::uint64_t len) {
  raise_if_platform_failure(lock(n, pos, len));
}

// Makes one attempt, without the retry loop. It returns false when another holder has the range
// and raises any other failure. A length of 0 succeeds at once, as in lock.
bool NumberedFiles::try_lock_range(int n, std::uint64_t pos, std::uint64_t len) {
  const Entry& e = entry(n);
  raise_if_platform_failure(check_range(pos, len, e.path));
  if (len == 0) return true;
  int err = disk::range_lock(e.fd, lock_type(e.mode), pos, len);
  if (err == 0) return true;
  if (is_busy_errno(err, true)) return false;
  raise_io(err, "lock", e.path);
}

Status NumberedFiles::unlock(int n, std::uint64_t pos, std::uint64_t len) {
  Entry* found = nullptr;
  if (Status s = find(n, found); !s.ok()) return s;
  const Entry& e = *found;
  if (Status s = check_range(pos, len, e.path); !s.ok()) return s;
  // As in lock, a length of 0 would reach the kernel as "to the end of the file", so nothing is
  // unlocked.
  if (len == 0) return Status::OK();
  Status refused;
  retry_while_busy(policy_, [&] {
    int err = disk::range_lock(e.fd, F_UNLCK, pos, len);
    if (err == 0) return Attempt::Done;
    if (is_busy_errno(err, true)) return Attempt::Busy;
    refused = io_status(err, "unlock", e.path);
    return Attempt::Done;
  });
  return refused;
}

void NumberedFiles::unlock_range(int n, std::uint64_t pos, std::uint64_t len) {
  raise_if_platform_failure(unlock(n, pos, len));
}

// Closing a number that is not open does nothing.
void NumberedFiles::close(int n) {
  if (!is_open(n)) return;
  Entry& e = open_[static_cast<std::size_t>(n)];
  disk::close(e.fd);  // releases its range locks and its share mode
  e = Entry{};
  --count_;
}

// Detaches the open file from its number without closing the descriptor, and frees the number. A
// number that is not open gives an empty Kept.
NumberedFiles::Kept NumberedFiles::keep(int n) {
  Kept kept;
  if (!is_open(n)) return kept;
  Entry& e = open_[static_cast<std::size_t>(n)];
  kept.entry_ = std::move(e);
  e = Entry{};
  --count_;
  // No share mode is left on a file between operations: another program
  // may open it exclusively meanwhile (take_back() asks for it again).
  disk::flock(kept.entry_.fd, LOCK_UN);
  return kept;
}

// take_back refuses when nothing is kept, the number is bad or in use, the path now names another
// file or none, or another program holds a conflicting share mode. Every refusal closes the kept
// descriptor and empties the Kept, so the caller must open the file afresh.
bool NumberedFiles::take_back(int n, Kept& kept) {
  if (!kept.holds() || !check_number(n).ok() || is_open(n)) {
    kept.close();
    return false;
  }
  Entry& k = kept.entry_;
  // The path names the file kept open (the same device and inode: then
  // the stat's size is the open file's).
  struct stat named {};
  if (disk::stat(k.path.c_str(), &named) != 0 || named.st_dev != k.dev || named.st_ino != k.ino ||
      !S_ISREG(named.st_mode)) {
    kept.close();
    return false;
  }
  // Its share mode again, as an opening takes it; a file another program
  // holds exclusively now is left to a fresh opening and its waiting rule.
  const int how = (k.mode.share == FileShare::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (disk::flock(k.fd, how) != 0) {
    kept.close();
    return false;
  }
  // As an opening now: its size, and the mapping known up to it (another
  // process may have grown the file, or cut it back rolling a unit back).
  const auto size = static_cast<std::uint64_t>(named.st_size);
  // The size is taken from the stat, as the file may have grown or been cut while it was kept.
  k.opened_size = size;
  if (k.mode.mapped && k.mode.access == FileAccess::ReadWrite) {
    k.known = size;
    k.map = maps_.acquire(k.fd, k.dev, k.ino, size);
  }
  open_[static_cast<std::size_t>(n)] = std::move(k);
  // Resetting the moved-from entry leaves kept with fd -1, so a later Kept::close() cannot close
  // the descriptor that open_ now owns.
  k = Entry{};
  ++count_;
  return true;
}

void NumberedFiles::Kept::close() {
  if (entry_.fd >= 0) disk::close(entry_.fd);
  entry_ = Entry{};
}

// Closes every open descriptor and resets count_; the destructor and move assignment both rely on
// it.
void NumberedFiles::close_all() {
  for (Entry& e : open_) {
    if (e.fd < 0) continue;
    disk::close(e.fd);
    e = Entry{};
  }
  count_ = 0;
}

}  // namespace brivane

#include "store/memo_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/retry.h"
#include "store/server_state.h"

namespace brivane {

namespace {

constexpr std::uint32_t kNoTextBlanks = 0x20202020u;
constexpr std::size_t kBlockHead = 16;
constexpr std::uint32_t kMaxText = 0x40000000u;  // 1 GiB

std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void put32(std::uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

bool read_all(int fd, std::uint64_t pos, void* buf, std::size_t len) {
  auto* p = static_cast<char*>(buf);
  while (len > 0) {
    const ssize_t n = ::pread(fd, p, len, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

void write_all(int fd, std::uint64_t pos, const void* buf, std::size_t len, const std::string& path) {
  const auto* p = static_cast<const char*>(buf);
  while (len > 0) {
    const ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise_io(errno, "write", path);
    p += n;
    pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::size_t>(n);
  }
}

// Exclusive lock on byte 0 for the life of the object (retry rule).
class AppendLock {
 public:
  AppendLock(int fd, const std::string& path) : fd_(fd) {
    retry_while_busy(server_state().numbered_files.retry_policy(), [&] {
      if (set(F_WRLCK)) return Attempt::Done;
      if (is_busy_errno(errno, true)) return Attempt::Busy;
      raise_io(errno, "lock", path);
    });
  }
  ~AppendLock() { set(F_UNLCK); }
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;

 private:
  bool set(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
  }
  int fd_;
};

}  // namespace

std::uint32_t memo_reference(const char* bytes) {
  const std::uint32_t r = get32(reinterpret_cast<const unsigned char*>(bytes));
  return r == kNoTextBlanks ? 0 : r;
}

void put_memo_reference(std::uint32_t ref, char* bytes) {
  put32(ref, reinterpret_cast<unsigned char*>(bytes));
}

MemoFile::~MemoFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool MemoFile::open_file(bool create) {
  if (fd_ >= 0 && (writable_ || !create)) return true;
  const std::string real = resolve_path(path_);
  int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
  bool writable = fd >= 0;
  if (fd < 0 && !create && errno != ENOENT) fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (!create && errno == ENOENT) return false;
    raise_io(errno, "open", real);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  writable_ = writable;
  path_ = real;
  return true;
}

std::string MemoFile::read(std::uint32_t ref, std::uint32_t owner) {
  if (ref == 0 || ref >= kNoTextBlanks) return {};
  if (!open_file(false)) return {};
  unsigned char head[kBlockHead];
  const std::uint64_t pos = std::uint64_t{ref} * kMemoUnit;
  if (!read_all(fd_, pos, head, kBlockHead)) return {};
  if (std::memcmp(head, "MEMO", 4) != 0 || get32(head + 8) != owner || head[12] != 'L') return {};
  const std::uint32_t n = get32(head + 4);
  if (n > kMaxText) return {};
  std::string text(n, '\0');
  if (n > 0 && !read_all(fd_, pos + kBlockHead, text.data(), n)) return {};
  return text;
}

std::uint32_t MemoFile::append(std::string_view text, std::uint32_t owner) {
  if (text.empty()) return 0;
  if (text.size() > kMaxText) raise_runtime(kErrorDiskFull, "texto largo de más de 1 GiB: " + path_);
  open_file(true);
  AppendLock lock(fd_, path_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) raise_io(errno, "stat", path_);
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0) {
    unsigned char header[kMemoUnit] = {'B', 'V', 'M', '1'};
    put32(kMemoUnit, header + 4);
    write_all(fd_, 0, header, kMemoUnit, path_);
    size = kMemoUnit;
  }
  const std::uint64_t ref = (size + kMemoUnit - 1) / kMemoUnit;
  const std::uint64_t units = (kBlockHead + text.size() + kMemoUnit - 1) / kMemoUnit;
  if (ref + units >= kNoTextBlanks) raise_runtime(kErrorDiskFull, "archivo de textos largos lleno: " + path_);
  std::string block(units * kMemoUnit, '\0');
  auto* h = reinterpret_cast<unsigned char*>(block.data());
  std::memcpy(h, "MEMO", 4);
  put32(static_cast<std::uint32_t>(text.size()), h + 4);
  put32(owner, h + 8);
  h[12] = 'L';
  std::memcpy(block.data() + kBlockHead, text.data(), text.size());
  write_all(fd_, ref * kMemoUnit, block.data(), block.size(), path_);
  return static_cast<std::uint32_t>(ref);
}

void MemoFile::release(std::uint32_t ref, std::uint32_t owner) {
  if (ref == 0 || ref >= kNoTextBlanks) return;
  if (!open_file(false) || !writable_) return;
  unsigned char head[kBlockHead];
  const std::uint64_t pos = std::uint64_t{ref} * kMemoUnit;
  if (!read_all(fd_, pos, head, kBlockHead)) return;
  if (std::memcmp(head, "MEMO", 4) != 0 || get32(head + 8) != owner || head[12] != 'L') return;
  const char freed = 'F';
  write_all(fd_, pos + 12, &freed, 1, path_);
}

}  // namespace brivane

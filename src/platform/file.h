// File: one open file by descriptor, for the store's files that are not
// numbered files (a table reader's record file, its memo file, a rebuild
// scan). Every read, write, size, byte-range lock and close of those files
// passes here, so that they follow one set of rules:
//
// - open() gives the errno of a refused open and leaves the file closed; it
//   never raises, so the caller decides what a missing file means.
// - read() reads len bytes at pos, retrying interrupted reads; bytes past
//   the end of the file read as zeros, and `got` receives how many were in
//   the file. A refused read is its Status (the platform error's number
//   and description, io_error.h).
// - write() writes all len bytes at pos or fails; a write is never left
//   half-done by an interrupted call.
// - file_size(), read(), write() and lock() return their failure as a
//   Status, for the store; size(), read_at(), write_at() and lock_range()
//   raise the same failure as an AutomationError.
// - Locks are exclusive open-file-description locks (fcntl OFD) on a byte
//   range: they belong to this File, not to the process, and closing the
//   File releases them. lock_range() waits by the given retry rule (retry.h)
//   while another holder has the range; RangeLock holds one for a scope.
// - A File is moved, never copied; its destructor closes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file_identity.h"
#include "platform/retry.h"
#include "platform/status.h"

namespace brivane {

class File {
 public:
  enum class Mode {
    ReadOnly,
    ReadWrite,
    ReadWriteCreate,  // created (0666 less the umask) when missing
  };

  File() = default;
  ~File() { close(); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // 0, or the errno of the refused open (the file then stays closed).
  int open(const std::string& path, Mode mode);
  void close() noexcept;
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  // The file's size in bytes; whether it is a regular file.
  StatusOr<std::uint64_t> file_size() const;
  std::uint64_t size() const;
  bool is_regular() const;
  // Both with one fstat: false when it is not a regular file (or cannot be
  // looked at), else its size in `size`.
  bool regular_size(std::uint64_t& size) const;
  // What the file is (device, inode, size, times), with one fstat; none
  // when it is not a regular file or cannot be looked at.
  std::optional<FileIdentity> identity() const;

  Status read(std::uint64_t pos, char* buf, std::size_t len, std::size_t* got = nullptr) const;
  std::size_t read_at(std::uint64_t pos, char* buf, std::size_t len) const;
  Status write(std::uint64_t pos, const char* buf, std::size_t len) const;
  void write_at(std::uint64_t pos, const char* buf, std::size_t len) const;

  Status lock(std::uint64_t start, std::uint64_t len, const RetryPolicy& policy) const;
  void lock_range(std::uint64_t start, std::uint64_t len, const RetryPolicy& policy) const;
  void unlock_range(std::uint64_t start, std::uint64_t len) const noexcept;

 private:
  int fd_ = -1;
  std::string path_;
};

// An exclusive lock of [start, start + len) of `file` for its lifetime:
// taken by the constructor that is given the retry rule (a refusal raises),
// or by acquire() (a refusal is its Status, and nothing is held).
class RangeLock {
 public:
  RangeLock(const File& file, std::uint64_t start, std::uint64_t len, const RetryPolicy& policy)
      : file_(file), start_(start), len_(len) {
    file_.lock_range(start_, len_, policy);
    held_ = true;
  }
  RangeLock(const File& file, std::uint64_t start, std::uint64_t len) : file_(file), start_(start), len_(len) {}
  Status acquire(const RetryPolicy& policy) {
    Status s = file_.lock(start_, len_, policy);
    held_ = s.ok();
    return s;
  }
  ~RangeLock() {
    if (held_) file_.unlock_range(start_, len_);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;

 private:
  const File& file_;
  std::uint64_t start_, len_;
  bool held_ = false;
};

}  // namespace brivane

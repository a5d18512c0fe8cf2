// Numbered files: the files the store opens under a number, reads and
// writes at byte positions, and locks by byte range.
//
// A process keeps one table of them (ServerState::numbered_files). Numbers
// run from 1 to kMaxFileNumber; free_number() gives the lowest unused one.
// The store opens a table's record file under the table's number and
// short-lived files under a free number; the epilogue of every operation
// closes them all with close_all().
//
// Invariants and rules:
// - Positions are 0-based byte offsets. A read past the end of the file
//   returns what there is and fills the rest of the buffer with zeros.
// - Every open resolves the path without regard to letter case
//   (file_paths.h). Opening for writing creates a missing file; opening for
//   reading only fails with 53 (or 76 when a folder is missing).
// - Share modes are kept between processes with flock(): a shared open
//   holds a shared flock, any deny mode an exclusive one, so an open that
//   the other side's mode forbids waits (see below) until that side closes.
// - Byte-range locks are Linux open-file-description locks (F_OFD_SETLK):
//   they belong to the numbered file, not to the process, so closing one
//   numbered file never releases the locks another numbered file of the
//   same process holds on the same file, and two numbered files of one
//   process exclude each other like two processes do. A lock is exclusive
//   on a file open for writing and shared on a read-only one.
// - Text crosses the boundary in Windows-1252 (cp1252.h): write_text_at()
//   converts the whole text before it writes a byte, so a character that
//   1252 cannot hold fails with 5 and the file is untouched.
// - Opens, reads, writes and locks that fail because another process holds
//   the file or the range are retried by the retry rule (retry.h) with the
//   table's policy; other failures end the call at once. A number out of
//   range fails with 52, a number already open with 55.
// - Every statement the store uses has two forms: one that returns the
//   failure as a Status (open_file, file_size, read, write, lock, unlock,
//   truncate, unused_number), which the store calls, and one that raises it
//   as the AutomationError a client sees (open, size, read_at, write_at,
//   lock_range, unlock_range, cut, free_number: io_error.h), for callers
//   above the store. Both fail alike: same number, same description; the
//   Status forms allocate nothing when they succeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "platform/file_maps.h"
#include "platform/retry.h"
#include "platform/status.h"

namespace brivane {

inline constexpr int kMaxFileNumber = 511;

enum class FileAccess { Read, Write, ReadWrite };
enum class FileShare { Shared, LockRead, LockWrite, LockReadWrite };

struct OpenMode {
  FileAccess access = FileAccess::ReadWrite;
  FileShare share = FileShare::Shared;
  // Read (and write 8-byte fields) through a kept shared mapping of the
  // file (file_maps.h) inside the bytes known to be in it; read-write
  // opens only. For files that only grow while they are open, as record
  // files do.
  bool mapped = false;
};

class NumberedFiles {
 public:
  NumberedFiles();
  ~NumberedFiles();
  NumberedFiles(const NumberedFiles&) = delete;
  NumberedFiles& operator=(const NumberedFiles&) = delete;
  NumberedFiles(NumberedFiles&& other) noexcept;
  NumberedFiles& operator=(NumberedFiles&& other) noexcept;

  // The retry policy of every statement (the store sets its notice text).
  void set_retry_policy(RetryPolicy policy) { policy_ = std::move(policy); }
  const RetryPolicy& retry_policy() const { return policy_; }

  // Lowest number not open; 67 when every number is in use.
  StatusOr<int> unused_number() const;
  int free_number() const;

  Status open_file(int n, std::string_view path, OpenMode mode = {});
  void open(int n, std::string_view path, OpenMode mode = {});
  bool is_open(int n) const {
    return n >= 1 && n <= kMaxFileNumber && open_[static_cast<std::size_t>(n)].fd >= 0;
  }
  // The resolved path the number was opened on.
  const std::string& path(int n) const;
  StatusOr<std::uint64_t> file_size(int n) const;
  std::uint64_t size(int n);
  // The file's size when it was opened (no system call).
  std::uint64_t size_at_open(int n) const { return entry(n).opened_size; }
  std::size_t count() const { return count_; }

  // `got` (read_at: the result) receives the number of bytes that came
  // from the file.
  Status read(int n, std::uint64_t pos, void* buf, std::size_t len, std::size_t* got = nullptr);
  std::size_t read_at(int n, std::uint64_t pos, void* buf, std::size_t len);
  Status write(int n, std::uint64_t pos, const void* buf, std::size_t len);
  void write_at(int n, std::uint64_t pos, const void* buf, std::size_t len);

  // `len` bytes at `pos`, converted to UTF-8; bytes past the end of the
  // file read as zeros (U+0000), as read_at gives them.
  std::string read_text_at(int n, std::uint64_t pos, std::size_t len);
  void write_text_at(int n, std::uint64_t pos, std::string_view utf8);

  // Locks wait (retry rule) while another holder has an overlapping range.
  // A length of 0 locks nothing.
  Status lock(int n, std::uint64_t pos, std::uint64_t len);
  void lock_range(int n, std::uint64_t pos, std::uint64_t len);
  // One attempt: false when another holder has an overlapping range.
  bool try_lock_range(int n, std::uint64_t pos, std::uint64_t len);
  Status unlock(int n, std::uint64_t pos, std::uint64_t len);
  void unlock_range(int n, std::uint64_t pos, std::uint64_t len);

  // Cuts file n to `size` bytes (never grows it): for a partial record
  // that holds nothing, left at the end by a stopped writer.
  Status truncate(int n, std::uint64_t size);
  void cut(int n, std::uint64_t size);

  // Closing a number that is not open does nothing.
  void close(int n);
  void close_all();

  // A file taken out of the numbers still open (its descriptor and
  // mapping; its share mode let go, so that another program may open it
  // exclusively meanwhile), for an owner that opens the same file
  // operation after operation: close_all() does not reach it. Handed back
  // under a number with take_back(), or closed by its destructor.
  class Kept;
  // Takes number n out (the number is then free); an empty Kept when n is
  // not open.
  Kept keep(int n);
  // Puts `kept` back under the free number n, as an opening of its path
  // now would find the file: true when the path still names the file kept
  // open (device and inode) and its share mode is had again at once, with
  // the size and mapping of the file as it is now; false (kept closed)
  // when the file under the path is another one, is gone, cannot be looked
  // at or is held exclusively: the caller opens afresh.
  bool take_back(int n, Kept& kept);

 private:
  struct Entry {
    int fd = -1;
    std::string path;
    OpenMode mode;
    std::shared_ptr<FileMapping> map;  // null: reads and writes go to fd
    std::uint64_t known = 0;           // bytes known to be in the file
    std::uint64_t opened_size = 0;     // its size when it was opened
    dev_t dev = 0;                     // the file it was opened on
    ino_t ino = 0;
    // The mapped bytes [pos, pos + len), or null. A write unit that holds
    // writes (platform/disk.h) makes it null for a store always, and for a
    // read when it holds this file's: the mapping shows the disk's bytes.
    std::uint8_t* mapped(std::uint64_t pos, std::size_t len, bool store) const {
      if (!map || pos > known || len > known - pos || disk::holding_writes(store ? -1 : fd)) return nullptr;
      return map->base() + pos;
    }
  };
  // The open entry of number n, or 52 (a number out of range or not open).
  Status find(int n, Entry*& found) const;
  const Entry& entry(int n) const;
  Entry& entry(int n);

  friend class Kept;
  std::vector<Entry> open_;  // by number; fd < 0 when the number is free
  std::size_t count_ = 0;
  RetryPolicy policy_;
  FileMaps maps_;
};

class NumberedFiles::Kept {
 public:
  Kept() = default;
  ~Kept() { close(); }
  Kept(Kept&& other) noexcept : entry_(std::move(other.entry_)) { other.entry_.fd = -1; }
  Kept& operator=(Kept&& other) noexcept {
    if (this != &other) {
      close();
      entry_ = std::move(other.entry_);
      other.entry_.fd = -1;
    }
    return *this;
  }
  bool holds() const { return entry_.fd >= 0; }
  const std::string& path() const { return entry_.path; }
  void close();

 private:
  friend class NumberedFiles;
  Entry entry_;
};

}  // namespace brivane

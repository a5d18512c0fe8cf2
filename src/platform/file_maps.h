// Shared memory mappings of open files, kept between openings.
//
// A numbered file opened with OpenMode::mapped reads through a mapping of
// the file instead of a pread per read, and writes its 8-byte fields (the
// record layer's totals) with one store instead of a pwrite. Mapping and
// unmapping a file at every opening would cost more than it saves, so the
// mappings are kept here, keyed by device and inode, and handed to every
// later opening of the same file.
//
// Invariants:
// - A mapping is MAP_SHARED: what it reads and writes is the system's page
//   cache of the file, the same bytes pread and pwrite of any process see.
// - A mapping may reach past the end of the file (it is made with room to
//   grow); only the bytes below the size known to the numbered file that
//   uses it are ever touched, so nothing past the end is read or written.
//   That known size is the file's size at opening, grown by that numbered
//   file's own writes. Record files only grow while they are open shared;
//   a file is replaced by renaming another over it, which gives another
//   inode and so another mapping.
// - A mapping lives while the cache or any numbered file holds it: growing
//   a file beyond its mapping makes a new mapping for later openings, and
//   files still open keep using the old one.
// - At most kMaxKept mappings are kept; the least recently used goes first.
// - A mapping is made through an open file description of its own, never
//   the caller's: a mapping holds its description open, and with it the
//   share mode (flock) and byte-range locks set through that description.
//   Made from the caller's descriptor, a kept mapping would keep the file
//   share-locked after the numbered file is closed, and a lock held when
//   its process died would outlive it in any child that inherited the
//   mapping.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace brivane {

// One mapping of the first `length` bytes of a file.
class FileMapping {
 public:
  FileMapping(std::uint8_t* base, std::size_t length) : base_(base), length_(length) {}
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  std::uint8_t* base() const { return base_; }
  std::size_t length() const { return length_; }

 private:
  std::uint8_t* base_;
  std::size_t length_;
};

// A new open file description of the file open on `fd` (through
// /proc/self/fd), with `flags` (O_CLOEXEC added); -1 when it cannot be had.
int open_own_description(int fd, int flags);

class FileMaps {
 public:
  static constexpr std::size_t kMaxKept = 32;

  // A mapping of the file open on `fd` (read and write), reaching at least
  // `size` bytes; null when the file is empty or cannot be mapped (the
  // caller then reads and writes through the descriptor).
  std::shared_ptr<FileMapping> acquire(int fd, dev_t dev, ino_t ino, std::uint64_t size);

  std::size_t kept() const { return kept_.size(); }
  void clear() { kept_.clear(); }

 private:
  struct Kept {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<FileMapping> mapping;
  };
  std::list<Kept> kept_;  // most recently used first
};

}  // namespace brivane

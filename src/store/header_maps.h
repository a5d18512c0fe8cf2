// Mappings of index files' header pages, kept between openings.
//
// A reader of an index file maps the file's first page to check the change
// counter without taking a lock (index_file.h). Mapping and unmapping it
// for every short operation is costly: removing a mapping interrupts every
// processor the process has run on. HeaderMaps keeps a mapping after its
// file is closed and hands it out again when the same file (same device
// and inode) is opened again.
//
// Invariants:
// - A kept mapping holds a reference to its file, so the inode cannot be
//   reused by another file while it is kept: device and inode name one file.
// - acquire() checks the file's size every time, as a fresh mapping would:
//   a file shorter than the mapped length gets no mapping (reading a mapped
//   page past the end of a file would fault).
// - Mappings in use are counted; one not in use is kept until more than
//   kKeptIdle are idle, then the least recently released is unmapped.
// - Not safe for use by two threads at once (the engine is not either).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace brivane {

class HeaderMaps {
 public:
  static constexpr std::size_t kKeptIdle = 32;

  HeaderMaps() = default;
  ~HeaderMaps();
  HeaderMaps(const HeaderMaps&) = delete;
  HeaderMaps& operator=(const HeaderMaps&) = delete;

  // A read-only shared mapping of the first `len` bytes of the open file
  // `fd`, or nullptr (file shorter than len, or the system refused).
  const std::uint8_t* acquire(int fd, std::size_t len);
  // Gives back a mapping acquire() handed out.
  void release(const std::uint8_t* map);

  std::size_t kept() const { return entries_.size(); }

 private:
  struct Entry {
    dev_t dev = 0;
    ino_t ino = 0;
    std::size_t len = 0;
    const std::uint8_t* map = nullptr;
    int users = 0;
    std::uint64_t released = 0;  // when it last became idle
  };
  void trim();

  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
};

}  // namespace brivane

// Page cache of one index file.
//
// Holds copies of the file's pages, read with one positioned read each and
// checked against their checksum. Pages changed during a command stay in
// the cache (dirty) until flush() writes them back, checksum first; clean
// pages are evicted by a clock sweep when the engine-wide budget is
// exceeded, and only between commands (trim), so a page pointer handed out
// stays valid until the command ends.
//
// invalidate() forgets every cached page at once (a generation number):
// used when another process has changed the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/header_maps.h"
#include "platform/status.h"

namespace brivane {

// Bytes of cached pages of every file of one engine, and the limit.
// What the index files of one engine share: the page budget and the kept
// header mappings (none: each file maps and unmaps its own).
struct CacheBudget {
  std::size_t capacity = std::size_t{64} << 20;
  std::size_t used = 0;
  HeaderMaps* header_maps = nullptr;
  std::uint64_t page_loads = 0;  // pages read from the files (diagnostics)
  // Pages a file keeps while it waits closed (index_pool.h): the hot path
  // of an operation, not the whole index, so memory stays flat as the
  // index grows.
  std::size_t parked_bytes = std::size_t{256} << 10;
};

// Reads page `page` of the index file `fd` whole into `into` (page_size
// bytes) and checks its checksum: ok when the page is sound, otherwise
// Corrupt with what is wrong with it ("page 7 cannot be read", "page 7
// fails its checksum"). The cache's loads and the structure check both
// read so.
Status read_checked_page(int fd, std::uint32_t page, std::uint32_t page_size, std::uint8_t* into);

class PageCache {
 public:
  PageCache(int fd, std::uint32_t page_size, CacheBudget& budget);
  ~PageCache();
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The page's bytes in `out`; Corrupt when it cannot be read or its
  // checksum is wrong (out is then null). A page cached for this
  // generation is found inline: the hot path of every tree step, where the
  // ok Status folds away.
  Status read(std::uint32_t page, std::uint8_t*& out) {
    if (auto it = frames_.find(page); it != frames_.end() && it->second.generation == generation_) {
      it->second.referenced = true;
      out = it->second.data.get();
      return Status::OK();
    }
    return load_frame(page, out);
  }
  // As read(), and marks the page to be written back.
  Status write(std::uint32_t page, std::uint8_t*& out);
  // A new page, zero-filled and dirty (not read from the file).
  std::uint8_t* fresh(std::uint32_t page);

  bool has_dirty() const { return !dirty_.empty(); }
  // Writes the dirty pages back; IoError when the system refuses one
  // (the pages not yet written stay dirty).
  Status flush();
  // Forgets every cached page, dirty ones included.
  void invalidate();
  // Evicts clean pages until the budget holds (down to 7/8 of it).
  void trim();
  // Evicts clean pages until at most the budget's parked_bytes of pages
  // stay (at least four pages), those not used since the last call first.
  void keep_parked();

 private:
  struct Frame {
    std::unique_ptr<std::uint8_t[]> data;
    std::uint64_t generation = 0;
    bool dirty = false;
    bool referenced = false;
  };
  Frame& frame(std::uint32_t page);
  Status load(std::uint32_t page, std::uint8_t* into);
  // read() of a page not cached for this generation.
  Status load_frame(std::uint32_t page, std::uint8_t*& out);

  int fd_;
  std::uint32_t page_size_;
  CacheBudget& budget_;
  std::uint64_t generation_ = 1;
  std::unordered_map<std::uint32_t, Frame> frames_;
  std::vector<std::uint32_t> dirty_;
};

}  // namespace brivane

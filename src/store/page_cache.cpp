/*
 * Caches pages of one open file in frames keyed by page number, charging each frame's bytes to a
 * CacheBudget that may be shared. Loads check each page's checksum. write and fresh mark frames
 * dirty and queue each page once in dirty_, and flush seals and writes them in that order.
 * invalidate discards pending writes and raises the generation. trim and keep_parked evict clean
 * frames, giving frames referenced in the current generation a second chance through a two-pass
 * sweep; dirty frames are never evicted.
 */
#include "store/page_cache.h"
#include "platform/disk.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "store/page_view.h"

namespace brivane {

PageCache::PageCache(int fd, std::uint32_t page_size, CacheBudget& budget)
    : fd_(fd), page_size_(page_size), budget_(budget) {
  frames_.reserve(1024);
  dirty_.reserve(64);
}

// The budget is charged per frame, so whatever frames remain are returned to it here.
PageCache::~PageCache() { budget_.used -= frames_.size() * page_size_; }

// The offset is computed in off_t: page 70000 at 65536 bytes is past 32 bits. Both a short read
// and a bad checksum are reported as Corrupt with the page number.
Status read_checked_page(int fd, std::uint32_t page, std::uint32_t page_size, std::uint8_t* into) {
  const off_t at = static_cast<off_t>(page) * page_size;
  if (disk::pread_full(fd, into, page_size, at) != static_cast<ssize_t>(page_size))
    return Status::Corrupt("page " + std::to_string(page) + " cannot be read");
  if (!bvc::page_checksum_ok(into, page_size))
    return Status::Corrupt("page " + std::to_string(page) + " fails its checksum");
  return Status::OK();
}

Status PageCache::load(std::uint32_t page, std::uint8_t* into) {
  ++budget_.page_loads;
  return read_checked_page(fd_, page, page_size_, into);
}

// A new frame is allocated and charged. An existing one is returned with its old content and
// flags.
PageCache::Frame& PageCache::frame(std::uint32_t page) {
  auto [it, inserted] = frames_.try_emplace(page);
  Frame& f = it->second;
  if (inserted) {
    f.data.reset(new std::uint8_t[page_size_]);
    budget_.used += page_size_;
  }
  return f;
}

Status PageCache::load_frame(std::uint32_t page, std::uint8_t*& out) {
  auto it = frames_.find(page);
  Frame& f = it != frames_.end() ? it->second : frame(page);
  // The frame is marked clean and generation 0 before reading, so a failed load leaves no dirty
  // frame and out stays null. Its stale dirty_ entry is later skipped by flush.
  f.generation = 0;
  f.dirty = false;
  out = nullptr;
  if (Status s = load(page, f.data.get()); !s.ok()) return s;
  f.generation = generation_;
  f.referenced = true;
  out = f.data.get();
  return Status::OK();
}

Status PageCache::write(std::uint32_t page, std::uint8_t*& out) {
  if (Status s = read(page, out); !s.ok()) return s;
  Frame& f = frames_.find(page)->second;
  // Queues the page only on its first change from clean to dirty, so dirty_ holds each page once.
  if (!f.dirty) {
    f.dirty = true;
    dirty_.push_back(page);
  }
  return Status::OK();
}

// Nothing is read from disk: the frame is zeroed even if it already held the page.
std::uint8_t* PageCache::fresh(std::uint32_t page) {
  Frame& f = frame(page);
  std::memset(f.data.get(), 0, page_size_);
  f.generation = generation_;
  f.referenced = true;
  if (!f.dirty) {
    f.dirty = true;
    dirty_.push_back(page);
  }
  return f.data.get();
}

// Each page is sealed just before its write. On a write error this returns at once with dirty_
// kept: pages already written are clean and skipped on a retry, and the rest stay dirty.
Status PageCache::flush() {
  for (std::uint32_t page : dirty_) {
    auto it = frames_.find(page);
    if (it == frames_.end() || !it->second.dirty) continue;
    std::uint8_t* p = it->second.data.get();
    bvc::seal_page(p, page_size_);
    const off_t at = static_cast<off_t>(page) * page_size_;
    if (disk::pwrite_full(fd_, p, page_size_, at) != static_cast<ssize_t>(page_size_))
      return Status::IoError("page " + std::to_string(page) + " cannot be written");
    it->second.dirty = false;
  }
  dirty_.clear();
  return Status::OK();
}

// Changed data stays in the frames but is never written. The generation bump stops every frame
// from counting as recent in trim and keep_parked.
void PageCache::invalidate() {
  for (std::uint32_t page : dirty_) {
    auto it = frames_.find(page);
    if (it != frames_.end()) it->second.dirty = false;
  }
  dirty_.clear();
  ++generation_;
}

void PageCache::trim() {
  if (budget_.used <= budget_.capacity) return;
  // Trims to 7/8 of capacity (8 MiB gives 7 MiB), evicting only this cache's frames. The first
  // pass clears the reference bit of recent frames, so the second pass can evict them. Dirty
  // frames stay, so the goal may be missed.
  const std::size_t goal = budget_.capacity - budget_.capacity / 8;
  for (int pass = 0; pass < 2 && budget_.used > goal; ++pass) {
    for (auto it = frames_.begin(); it != frames_.end() && budget_.used > goal;) {
      Frame& f = it->second;
      if (f.dirty) {
        ++it;
      } else if (f.referenced && f.generation == generation_) {
        f.referenced = false;
        ++it;
      } else {
        it = frames_.erase(it);
        budget_.used -= page_size_;
      }
    }
  }
}

void PageCache::keep_parked() {
  // Keeps at least 4 frames, or parked_bytes / page_size (1 MiB of 4096-byte pages is 256). Pass 0
  // spares recent frames, pass 1 does not, and the survivors then lose their reference bits.
  const std::size_t pages = std::max<std::size_t>(4, budget_.parked_bytes / page_size_);
  for (int pass = 0; pass < 2 && frames_.size() > pages; ++pass) {
    for (auto it = frames_.begin(); it != frames_.end() && frames_.size() > pages;) {
      const Frame& f = it->second;
      const bool recent = f.referenced && f.generation == generation_;
      if (f.dirty || (pass == 0 && recent)) {
        ++it;
      } else {
        it = frames_.erase(it);
        budget_.used -= page_size_;
      }
    }
  }
  for (auto& [page, f] : frames_) f.referenced = false;
}

}  // namespace brivane

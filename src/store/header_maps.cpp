/*
 * Keeps read-only mappings of index header pages in a list keyed by device, inode and length, each
 * entry with a user count. acquire reuses a matching entry or maps a new one. release lowers the
 * count and stamps the moment the entry became idle from a running clock. trim then unmaps the
 * idle entries released longest ago while more than kKeptIdle are idle. The destructor unmaps
 * whatever remains.
 */
#include "store/header_maps.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_maps.h"

namespace brivane {

HeaderMaps::~HeaderMaps() {
  for (const Entry& e : entries_) disk::unmap(const_cast<std::uint8_t*>(e.map), e.len);
}

const std::uint8_t* HeaderMaps::acquire(int fd, std::size_t len) {
  struct stat st;
  // The size is checked before the lookup, so a kept mapping is not handed out again after its
  // file has shrunk.
  if (disk::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(len)) return nullptr;
  for (Entry& e : entries_) {
    // The length is part of the match: the same file acquired with another len gets a mapping of
    // its own.
    if (e.dev == st.st_dev && e.ino == st.st_ino && e.len == len) {
      ++e.users;
      return e.map;
    }
  }
  // Through a description of its own: the index lock set through fd's
  // must not live on in the kept mapping (file_maps.h).
  const int own = open_own_description(fd, O_RDONLY);
  if (own < 0) return nullptr;
  void* m = disk::map(own, len, PROT_READ);
  // The descriptor can be closed at once; the mapping stays valid without it.
  disk::close(own);
  if (m == MAP_FAILED) return nullptr;
  entries_.push_back(Entry{st.st_dev, st.st_ino, len, static_cast<const std::uint8_t*>(m), 1, 0});
  return entries_.back().map;
}

void HeaderMaps::release(const std::uint8_t* map) {
  for (Entry& e : entries_) {
    if (e.map == map && e.users > 0) {
      // Only a count reaching zero stamps the entry; a pointer not found, or one already idle,
      // changes nothing.
      if (--e.users == 0) e.released = ++clock_;
      break;
    }
  }
  trim();
}

void HeaderMaps::trim() {
  std::size_t idle = 0;
  for (const Entry& e : entries_) idle += e.users == 0 ? 1 : 0;
  while (idle > kKeptIdle) {
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->users == 0 && (oldest == entries_.end() || it->released < oldest->released)) oldest = it;
    }
    disk::unmap(const_cast<std::uint8_t*>(oldest->map), oldest->len);
    entries_.erase(oldest);
    --idle;
  }
}

}  // namespace brivane

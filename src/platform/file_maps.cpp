/*
 * Makes and caches shared read-write mappings of open files, keyed by device and inode, in a list
 * ordered from most to least recently used. acquire() returns a kept mapping when it is long
 * enough. Otherwise it maps a fresh description of the file with room to grow, puts that at the
 * front, and drops the last entry when more than kMaxKept are kept.
 */
#include "platform/file_maps.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace brivane {
namespace {

// Room to grow: twice the size, and at least 1 MiB more, in whole pages.
std::size_t mapping_length(std::uint64_t size) {
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, a 3 MiB file gets 6 MiB. A 100-byte file wants 1 MiB + 100, which rounds
  // up to 1 MiB + 4096.
  const std::uint64_t want = std::max(size * 2, size + (std::uint64_t{1} << 20));
  return static_cast<std::size_t>((want + page - 1) / page * page);
}

}  // namespace

FileMapping::~FileMapping() { disk::unmap(base_, length_); }

int open_own_description(int fd, int flags) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  int own;
  do {
    own = disk::open(path.c_str(), flags | O_CLOEXEC);
  } while (own < 0 && errno == EINTR);
  return own;
}

std::shared_ptr<FileMapping> FileMaps::acquire(int fd, dev_t dev, ino_t ino, std::uint64_t size) {
  // Empty files and sizes above 2^46 bytes get no mapping.
  if (size == 0 || size > (std::uint64_t{1} << 46)) return nullptr;
  auto it = std::find_if(kept_.begin(), kept_.end(),
                         [&](const Kept& k) { return k.dev == dev && k.ino == ino; });
  if (it != kept_.end()) {
    if (it->mapping->length() >= size) {
      // A hit moves to the front, so the least recently used entry stays last for eviction.
      kept_.splice(kept_.begin(), kept_, it);
      return kept_.front().mapping;
    }
    kept_.erase(it);  // too short: a longer one replaces it below
  }
  const std::size_t length = mapping_length(size);
  const int own = open_own_description(fd, O_RDWR);
  if (own < 0) return nullptr;
  void* p = disk::map(own, length, PROT_READ | PROT_WRITE);
  // The mapping keeps the file referenced, so the temporary description is closed at once.
  disk::close(own);
  if (p == MAP_FAILED) return nullptr;
  auto mapping = std::make_shared<FileMapping>(static_cast<std::uint8_t*>(p), length);
  kept_.push_front(Kept{dev, ino, mapping});
  if (kept_.size() > kMaxKept) kept_.pop_back();
  return mapping;
}

}  // namespace brivane

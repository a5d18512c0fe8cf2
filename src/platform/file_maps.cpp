#include "platform/file_maps.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace brivane {
namespace {

// Room to grow: twice the size, and at least 1 MiB more, in whole pages.
std::size_t mapping_length(std::uint64_t size) {
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t want = std::max(size * 2, size + (std::uint64_t{1} << 20));
  return static_cast<std::size_t>((want + page - 1) / page * page);
}

}  // namespace

FileMapping::~FileMapping() { ::munmap(base_, length_); }

std::shared_ptr<FileMapping> FileMaps::acquire(int fd, dev_t dev, ino_t ino, std::uint64_t size) {
  if (size == 0 || size > (std::uint64_t{1} << 46)) return nullptr;
  auto it = std::find_if(kept_.begin(), kept_.end(),
                         [&](const Kept& k) { return k.dev == dev && k.ino == ino; });
  if (it != kept_.end()) {
    if (it->mapping->length() >= size) {
      kept_.splice(kept_.begin(), kept_, it);
      return kept_.front().mapping;
    }
    kept_.erase(it);  // too short: a longer one replaces it below
  }
  const std::size_t length = mapping_length(size);
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  auto mapping = std::make_shared<FileMapping>(static_cast<std::uint8_t*>(p), length);
  kept_.push_front(Kept{dev, ino, mapping});
  if (kept_.size() > kMaxKept) kept_.pop_back();
  return mapping;
}

}  // namespace brivane

/*
 * Keeps parked IndexFiles in a vector, each stamped with a rising clock value. park evicts the
 * smallest stamp when full; take removes the newest entry for a path and turns resume()'s answer
 * into the pool's contract.
 */
#include "store/index_pool.h"

#include <unistd.h>

#include <algorithm>

namespace brivane {

IndexPool::IndexPool() : owner_(::getpid()) {}

void IndexPool::park(std::unique_ptr<IndexFile> file) {
  // A file whose park() fails is destroyed here, which closes it.
  if (!file || !file->park()) return;
  owner_checked_ = false;
  if (entries_.size() >= kCapacity) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.parked_at < b.parked_at; });
    entries_.erase(oldest);
  }
  // Stamps only grow: with 32 parked at stamps 5..36, one more evicts 5 and gets 37.
  entries_.push_back(Entry{std::move(file), ++clock_});
}

std::unique_ptr<IndexFile> IndexPool::take(const std::string& path, const RebuildSource* source,
                                           std::int16_t& status) {
  status = 0;
  if (!owner_checked_ && !entries_.empty()) {
    owner_checked_ = true;
    const pid_t me = ::getpid();
    if (me != owner_) {
      entries_.clear();  // inherited through fork: closes this process's copies only
      owner_ = me;
    }
  }
  auto found = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->file->path() == path && (found == entries_.end() || it->parked_at > found->parked_at)) found = it;
  if (found == entries_.end()) return nullptr;
  std::unique_ptr<IndexFile> file = std::move(found->file);
  entries_.erase(found);
  // The entry is already removed, so every outcome leaves the pool; kStale resets status to 0 so
  // the caller opens afresh.
  switch (file->resume(source, status)) {
    case IndexFile::Resume::kReused:
      return file;
    case IndexFile::Resume::kFailed:
      return nullptr;
    case IndexFile::Resume::kStale:
      break;
  }
  status = 0;
  return nullptr;
}

void IndexPool::discard(const std::string& path) {
  std::erase_if(entries_, [&](const Entry& e) { return e.file->path() == path; });
}

}  // namespace brivane

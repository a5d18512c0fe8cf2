// Index files closed by the engine, kept open for their next opening.
//
// Every operation opens its tables' index files at its start and closes
// them all at its end ("K"). Opening afresh costs an open, a lock, a
// header read, stats and a close, and starts with an empty page cache, so
// every page the operation touches is read again although nothing changed.
// The pool keeps the closed IndexFile instead (descriptor, page cache,
// header mapping, recorded state) and hands it back to the next opening of
// the same path, through IndexFile::resume(), which gives the results of a
// fresh opening (index_file.h).
//
// Invariants:
// - A parked file holds no lock and no rebuild source; its descriptor is
//   close-on-exec, like every index descriptor.
// - Parked files belong to the process that parked them. A forked child
//   shares their open file descriptions, and with them the index locks
//   (OFD locks belong to the description): a child never reuses them. The
//   first opening after a "K" compares the process id with the owner's and
//   closes every parked file in a child (one getpid per operation).
// - At most kCapacity files are parked; parking one more closes the one
//   parked longest ago.
// - A file leaves the pool when it is taken (reused or closed) or evicted;
//   discard(path) closes every parked file of a path (creation, reindexing).
// - Owned by one IndexEngine (its files' budget and header mappings outlive
//   it); not safe for use by two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <string>
#include <vector>

#include "store/index_file.h"

namespace brivane {

class IndexPool {
 public:
  static constexpr std::size_t kCapacity = 32;

  IndexPool();
  IndexPool(const IndexPool&) = delete;
  IndexPool& operator=(const IndexPool&) = delete;

  // Keeps a closed file (closes it when its state cannot be recorded).
  void park(std::unique_ptr<IndexFile> file);
  // The parked file of path made ready for a new opening, or nullptr. With
  // nullptr, status 0 means "open the path afresh"; another status is the
  // opening's answer (26, 29, 30).
  std::unique_ptr<IndexFile> take(const std::string& path, const RebuildSource* source,
                                  std::int16_t& status);
  void discard(const std::string& path);
  // Closes every parked file (their files were changed behind the
  // engine's back, e.g. restored by a rollback).
  void discard_all() { entries_.clear(); }

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::unique_ptr<IndexFile> file;
    std::uint64_t parked_at = 0;
  };
  std::vector<Entry> entries_;
  std::uint64_t clock_ = 0;
  pid_t owner_ = 0;             // process the parked files belong to
  bool owner_checked_ = false;  // since the last park
};

}  // namespace brivane

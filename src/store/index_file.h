// One open index file (".BVC"): its header, lock, page cache and trees.
//
// Every command runs between begin() and commit()/abort():
//  - begin() takes the file's lock (OFD byte-range lock on byte 0: shared
//    to read, exclusive to change), reads the header and, when its change
//    counter differs from the one last seen, forgets the cached pages
//    (another process changed the file).
//  - A change is written as: header with the unfinished flag set, the
//    changed pages, header with the flag cleared and the change counter
//    one higher. Whoever takes the lock and finds the flag set knows that
//    the last writer stopped half-way (the lock dies with its holder).
//  - Reading commands first run without a lock, optimistically: the
//    header's first page is mapped, and a read that finds the change
//    counter equal to the one its cache belongs to and the unfinished flag
//    clear, both before and after it ran (a sequence lock: every change
//    raises the flag before its first page write and bumps the counter
//    after its last), saw a consistent index. Otherwise, or when a page
//    read fails its checks meanwhile, the command runs again under the
//    shared lock, where a failed check means damage.
//  - No fsync: a process that is killed loses nothing the system already
//    has; a machine that stops may tear pages, which the checksums catch.
//  - A held change (commit(true)) keeps the exclusive lock and leaves the
//    header flagged until settle(): the record layer writes the record a
//    change hands out or names in that time. Until then every other
//    process waits (a lock-free read sees the flag and takes the lock), so
//    no one finds a key whose record is not written yet, and no opening
//    rebuilds the index from a record file that lacks it. Further changes
//    of the same file join the held one; settle() writes the clean header
//    (counter one higher) and unlocks. A holder killed before settle()
//    leaves the flag, and the next locker rebuilds from the record file.
//
// Parking (index_pool.h): closing a table hands its IndexFile to the
// engine's pool instead of closing it; park() forgets the rebuild source and
// records the file's identity and state (device, inode, mode, owner, size,
// modification and change times). resume() brings a parked file back for a
// new opening of the same path, with the results a fresh opening would
// give:
//  - One stat of the path. Another file under the name, or other mode,
//    owner or metadata: the parked one is useless (kStale) and the caller
//    opens afresh.
//  - Size or times moved: someone wrote the file since (maybe without the
//    protocol: garbled pages); the cached pages are forgotten.
//  - Then the opening checks run on a lock-free snapshot of the mapped
//    header (sequence-lock rule above: flag clear and counter equal before
//    and after the copy, checksum right); every doubt, and every check that
//    fails, goes to the locked path, which is the opening's own code on the
//    parked descriptor. A counter other than the parked one forgets the
//    cached pages, as begin() does.
//  - The mapping is touched only when the stat shows at least its length,
//    and the locked path reads the header with pread, as opening does.
// Timestamps are taken before and after our own writes (park() stats again
// when this process wrote since the last stat), so the recorded state is
// never older than our own last change.
//
// An index is out of step when its header is unreadable, the unfinished
// flag is set, the file is shorter than its page count, a page fails its
// checks, or (at opening) the rebuild source reports another number of
// live records or a record number the index would hand out again. An out
// of step index is rebuilt from the registered RebuildSource under the
// exclusive lock, with a message in the log; without a source the
// command answers "must be reorganised".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "store/btree.h"
#include "store/index_check.h"
#include "store/index_format.h"
#include "store/page_cache.h"

namespace brivane {

// Where the keys of a table come from when its index must be rebuilt: the
// record file and the table definition, seen through callbacks.
struct RebuildSource {
  using Emit = std::function<void(std::uint32_t record, std::span<const std::string_view> keys)>;
  // Calls emit(record number, key values 1..n) for every live record, in
  // any order. May be called once per key (it must be repeatable).
  std::function<void(const Emit& emit)> for_each_live;
  // Optional: how many live records the record file holds now.
  std::function<std::uint64_t()> live_count;
  // Optional: the highest record number present in the record file (live
  // or cancelled); the index never hands out a number at or below it.
  std::function<std::uint32_t()> highest_record;
  // Optional: the same as the record file's opening saw it, for the
  // unlocked check of a reopened index (no system call); the locked checks
  // and rebuilds ask highest_record. Records are written after their
  // number is handed out, so an older value never makes a sound index
  // look out of step.
  std::function<std::uint32_t()> highest_record_at_opening;
  // Key layout to use when the index header itself is lost (0: unknown).
  std::uint32_t key_length = 0;
  std::uint32_t key_count = 0;
};

class IndexFile {
 public:
  ~IndexFile();
  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;

  // Opens an existing index; checks it and rebuilds it when out of step
  // (source may be null). status: 0, 10 missing, 26 cannot be opened or
  // locked, 29 out of step and no source, 30 write failure.
  static std::unique_ptr<IndexFile> open(const std::string& path, CacheBudget& budget,
                                         const RebuildSource* source, std::int16_t& status);
  // Creates (or empties) an index; fills it from source when given.
  // status: 0, 22 bad layout, 23 cannot be created, 29/30 as above.
  static std::unique_ptr<IndexFile> create(const std::string& path, std::uint32_t key_length,
                                           std::uint32_t key_count, CacheBudget& budget,
                                           const RebuildSource* source, std::int16_t& status);

  void set_source(const RebuildSource* source) { source_ = source; }

  // Prepares the file to wait in the pool: no source, no lock, cache within
  // its budget, state recorded. False when the state cannot be recorded
  // (the file must then be closed).
  bool park();
  enum class Resume { kReused, kFailed, kStale };
  // A new opening of the parked file's path (see above). kReused: status 0,
  // ready; kFailed: status 26/29/30 as opening gives, the file must be
  // closed; kStale: the file must be closed and the path opened afresh.
  Resume resume(const RebuildSource* source, std::int16_t& status);

  // Command bracket. begin() returns 0 or a status (29, 30); after a
  // nonzero status no lock is held (but a held change keeps its lock) and
  // commit/abort must not be called. A held change whose last write failed
  // part-way (the tree on disk torn) is rebuilt from the records first.
  std::int16_t begin(bool change, bool need_lock = false);
  // A reading command's begin() when it can run without a lock; false,
  // with nothing begun, when it would have to take one.
  bool begin_lock_free();
  // Writes the changes and releases the lock, or, with `hold` and a change
  // written, keeps it until settle(). IoError when a write was refused
  // (the lock is still held: abort() next). `consistent` false when a
  // lock-free read overlapped a change: run the command again with
  // begin(change, true).
  Status commit(bool hold, bool& consistent);
  bool lock_free() const { return lock_free_; }
  // Drops the command's changes and releases the lock (not a held one:
  // the changes committed before stay held).
  void abort();
  // Ends a held change: clean header, unlock. Never throws; a header that
  // cannot be written stays flagged for the next locker to repair.
  void settle();
  bool held() const { return held_; }
  // After a Corrupt status during a command (abort() already called): marks
  // the file out of step and rebuilds it. 0: rebuilt, the command may run
  // again (the exclusive lock is held as after begin(true)); else 29/30
  // and no lock is held.
  std::int16_t recover(const std::string& reason);
  // Rebuilds now (outside a command). 0, 29 (no source), 30.
  std::int16_t rebuild_now(const std::string& reason);

  // Checks the whole file's structure (index_check.h) as a reader: under
  // the shared lock (or inside this file's held change), after begin()'s
  // usual repair of an unfinished change when a source is set.
  IntegrityReport integrity_check();

  BTree& tree() { return tree_; }
  bvc::Header& header() { return h_; }
  const bvc::Layout& layout() const { return lay_; }
  const std::string& path() const { return path_; }
  // Grows whenever the trees may have changed (own changes, other
  // processes' changes, rebuilds): positions taken at another value are stale.
  std::uint64_t sequence() const { return sequence_; }
  void touched() { ++sequence_; }

 private:
  IndexFile(int fd, std::string path, const bvc::Header& h, CacheBudget& budget);
  bool lock(short type);
  // Releases the lock; whatever is flagged on disk is then the next
  // locker's to repair.
  void unlock();
  // Clears the unfinished flag on disk, with the change counter one higher.
  Status finish_header();
  bool read_header(bvc::Header& h);
  Status write_header(const bvc::Header& h);
  // Rebuild under the exclusive lock. 0, 29 (no source or source failed), 30.
  std::int16_t rebuild_locked(const std::string& reason, bool announce);
  // rebuild_locked's writing part, h_ set to the new empty header: the
  // flagged header, the trees filled from the source, the clean header.
  // IoError or Corrupt; the source's own failures are exceptions.
  Status refill_locked();
  std::string check_opening(const bvc::Header& h, bool header_ok);
  // Opening checks of a resumed file without a lock; false: take the lock.
  bool quick_check(std::uint64_t file_size);
  Resume locked_resume(std::int16_t& status);
  // Lock-free copy of the mapped header; false when a change overlapped it.
  bool snapshot_header(bvc::Header& h) const;
  void map_header();
  void unmap_header();
  bool header_unchanged() const;

  // What a stat said of the file: identity, then state.
  struct Stamp {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    off_t size = 0;
    struct timespec mtime {};
    struct timespec ctime {};
  };
  static Stamp stamp_of(const struct stat& st);

  int fd_ = -1;
  std::string path_;
  bvc::Header h_;
  bvc::Header saved_;
  bvc::Layout lay_;
  PageCache cache_;
  BTree tree_;
  const RebuildSource* source_ = nullptr;
  std::uint64_t sequence_ = 1;
  const std::uint8_t* map_ = nullptr;  // first page of the file, read-only
  HeaderMaps* header_maps_ = nullptr;  // where map_ comes from (none: own mapping)
  bool lock_free_ = false;
  bool held_ = false;       // a change is held (commit(true)): lock kept
  bool flagged_ = false;    // the header on disk carries our unfinished flag
  bool broken_ = false;     // a page write failed under the flag: keep it
  Stamp stamp_;             // state at the last stat
  bool wrote_ = false;      // this process wrote the file since that stat
  enum LockState { kUnlocked, kShared, kExclusive };
  LockState locked_ = kUnlocked;
};

// Checks the index file at `path` without an IndexFile: opened read-only
// under the shared lock, as readers take it (so it waits for a writer, and
// a held change, to finish). Nothing is repaired: an unreadable header or
// an unfinished change is reported as found, on a line before the
// structure's own (at most kMaxProblems and a count of the rest).
IntegrityReport integrity_check(const std::string& path);

}  // namespace brivane

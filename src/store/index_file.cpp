/*
 * Manages one index file on disk: opening or creating it under an exclusive lock on its first
 * byte, checking its header against the registered rebuild source, and rebuilding it from that
 * source when the two disagree. Each command brackets its work between begin(), which takes a
 * shared or exclusive lock (or none, when the mapped header shows no change since it was last
 * read) and drops cached pages when the change counter moved, and commit() or abort(). A change is
 * published in three steps: the header is written with its unfinished flag set, the pages are
 * flushed, and the header is written back clean with the counter raised. A held change stops after
 * the flush until settle(). park() and resume() keep a closed file's descriptor, cache and stat
 * stamp, so that reopening it can skip the full locked check.
 */
#include "store/index_file.h"
#include "platform/disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/file_maps.h"
#include "platform/stat_cache.h"
#include "platform/message_log.h"

namespace brivane {

using namespace bvc;

namespace {

// Waits until the lock is granted and retries only when a signal interrupts the wait; any other
// error is a failure. F_UNLCK goes through the same call to release the lock.
bool lock_fd(int fd, short type) {
  for (;;) {
    const int err = disk::range_lock(fd, type, 0, 1, /*wait=*/true);
    if (err == 0) return true;
    if (err != EINTR) return false;
  }
}

// A short read counts as an unreadable header, the same as bytes that decode_header rejects.
bool read_header_fd(int fd, Header& h) {
  std::uint8_t buf[kHeaderBytes];
  if (disk::pread_full(fd, buf, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes)) return false;
  return decode_header(buf, h);
}

// Seeds the change counter of a file whose old header cannot be read. Clock ticks are mixed with
// the process id shifted up 40 bits, and the final shift right by one leaves the top bit clear.
std::uint64_t starting_counter() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return (static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(::getpid()) << 40)) >> 1;
}

// Compares only the fields a change moves: page count, next record, and the root and entry count
// of every key slot. commit uses it to notice header-only changes, and quick_check uses it to
// catch a header that changed while its counter stayed the same.
bool headers_differ(const Header& a, const Header& b) {
  if (a.page_count != b.page_count || a.next_record != b.next_record) return true;
  for (int k = 0; k < kMaxKeys; ++k)
    if (a.root[k] != b.root[k] || a.entries[k] != b.entries[k]) return true;
  return false;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Unlike the layout test inside begin(), this one also requires the same page size.
bool same_layout(const Header& a, const Header& b) {
  return a.page_size == b.page_size && a.key_length == b.key_length && a.key_count == b.key_count;
}

// For example, a key length of 0, a key length above kMaxKeyLength, or 11 keys all fail, and such
// a layout is never written.
bool valid_layout(std::uint32_t key_length, std::uint32_t key_count) {
  return key_length >= 1 && key_length <= static_cast<std::uint32_t>(kMaxKeyLength) &&
         key_count >= 1 && key_count <= static_cast<std::uint32_t>(kMaxKeys);
}

}  // namespace

// saved_ starts equal to h_, so a first commit writes only if the command moved something.
IndexFile::IndexFile(int fd, std::string path, const Header& h, CacheBudget& budget)
    : fd_(fd),
      path_(std::move(path)),
      h_(h),
      saved_(h),
      lay_(Layout::make(h.page_size, h.key_length)),
      cache_(fd, h.page_size, budget),
      tree_(cache_, h_, lay_),
      header_maps_(budget.header_maps) {}

IndexFile::~IndexFile() {
  // Finishes any held change before the descriptor closes. Closing the descriptor also drops its
  // lock.
  settle();
  unmap_header();
  if (fd_ >= 0) disk::close(fd_);
}

// A mapping obtained from the shared header maps is handed back to them; otherwise it is unmapped
// directly.
void IndexFile::unmap_header() {
  if (!map_) return;
  if (header_maps_) header_maps_->release(map_);
  else disk::unmap(const_cast<std::uint8_t*>(map_), kMinPageSize);
  map_ = nullptr;
}

// Maps the first kMinPageSize bytes read-only for the lock-free header checks. A file shorter than
// that stays unmapped, which turns lock-free reads off, because begin() requires map_.
void IndexFile::map_header() {
  if (map_) return;
  if (header_maps_) {
    map_ = header_maps_->acquire(fd_, kMinPageSize);
    return;
  }
  struct stat st;
  if (disk::fstat(fd_, &st) != 0 || st.st_size < static_cast<off_t>(kMinPageSize)) return;
  const int own = open_own_description(fd_, O_RDONLY);  // the lock stays fd_'s alone
  if (own < 0) return;
  void* m = disk::map(own, kMinPageSize, PROT_READ);
  disk::close(own);
  if (m != MAP_FAILED) map_ = static_cast<const std::uint8_t*>(m);
}

// Cached pages are current only when no writer has the unfinished flag set and the counter still
// equals the one this process last read. The flag is loaded before the counter.
bool IndexFile::header_unchanged() const {
  const auto* counter = reinterpret_cast<const std::uint64_t*>(map_ + kHeaderCounterAt);
  const auto* flag = reinterpret_cast<const std::uint32_t*>(map_ + kHeaderUnfinishedAt);
  const std::uint32_t unfinished = __atomic_load_n(flag, __ATOMIC_ACQUIRE);
  const std::uint64_t c = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
  return unfinished == 0 && c == h_.change_counter;
}

// Reads the flag and counter before and after copying the header. A writer half-way through, or a
// counter that moved between the two reads, rejects the copy. The decoded copy must also carry the
// same counter and no flag.
bool IndexFile::snapshot_header(Header& h) const {
  const auto* counter = reinterpret_cast<const std::uint64_t*>(map_ + kHeaderCounterAt);
  const auto* flag = reinterpret_cast<const std::uint32_t*>(map_ + kHeaderUnfinishedAt);
  const std::uint32_t f1 = __atomic_load_n(flag, __ATOMIC_ACQUIRE);
  const std::uint64_t c1 = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
  if (f1 != 0) return false;
  std::uint8_t buf[kHeaderBytes];
  std::memcpy(buf, map_, kHeaderBytes);
  std::atomic_thread_fence(std::memory_order_acquire);
  const std::uint32_t f2 = __atomic_load_n(flag, __ATOMIC_ACQUIRE);
  const std::uint64_t c2 = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
  if (f2 != 0 || c2 != c1) return false;
  return decode_header(buf, h) && h.unfinished == 0 && h.change_counter == c1;
}

bool IndexFile::lock(short type) {
  if (!lock_fd(fd_, type)) return false;
  locked_ = type == F_WRLCK ? kExclusive : kShared;
  return true;
}

void IndexFile::unlock() {
  if (locked_ != kUnlocked) lock_fd(fd_, F_UNLCK);
  locked_ = kUnlocked;
  held_ = false;
  flagged_ = false;
  broken_ = false;
}

// Raising the counter tells every process with cached pages that they are stale. h_ and saved_
// change only after the write succeeds, so a refused write leaves the header flagged on disk.
Status IndexFile::finish_header() {
  Header clean = h_;
  clean.unfinished = 0;
  ++clean.change_counter;
  if (Status s = write_header(clean); !s.ok()) return s;
  h_ = clean;
  saved_ = h_;
  flagged_ = false;
  return Status::OK();
}

bool IndexFile::read_header(Header& h) { return read_header_fd(fd_, h); }

Status IndexFile::write_header(const Header& h) {
  std::uint8_t buf[kHeaderBytes];
  encode_header(h, buf);
  if (disk::pwrite_full(fd_, buf, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes))
    return Status::IoError("index header cannot be written");
  return Status::OK();
}

// Returns an empty string when the file is sound; otherwise it returns the reason handed to
// rebuild_locked. The tests run in this order: unreadable header, unfinished flag, file shorter
// than page_count times page_size, live count differing from key 1's entries, and stale numbering.
// Example: the source's highest record is 120 and the header's next_record is 120, so 120 could be
// handed out twice, and the file is rebuilt.
std::string IndexFile::check_opening(const Header& h, bool header_ok) {
  if (!header_ok) return "cabecera ilegible";
  if (h.unfinished) return "cambio sin terminar de un proceso detenido";
  struct stat st;
  if (disk::fstat(fd_, &st) != 0 ||
      static_cast<std::uint64_t>(st.st_size) < std::uint64_t{h.page_count} * h.page_size)
    return "archivo truncado";
  if (source_ && source_->live_count && source_->live_count() != h.entries[0])
    return "numero de registros distinto del archivo de datos";
  if (source_ && source_->highest_record && h.next_record <= source_->highest_record())
    return "numeracion de registros atrasada";
  return {};
}

IndexFile::Stamp IndexFile::stamp_of(const struct stat& st) {
  Stamp s;
  s.known = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mode = st.st_mode;
  s.uid = st.st_uid;
  s.gid = st.st_gid;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return s;
}

// Finishes any held change, forgets the source and drops the lock. Cached pages stay within the
// parked budget. The stamp is retaken only on the first park or after this process wrote, so false
// means fstat failed.
bool IndexFile::park() {
  settle();
  source_ = nullptr;
  lock_free_ = false;
  unlock();
  cache_.keep_parked();
  if (!stamp_.known || wrote_) {
    struct stat st;
    if (disk::fstat(fd_, &st) != 0) return false;
    stamp_ = stamp_of(st);
    wrote_ = false;
  }
  return true;
}

// kStale tells the caller to open the file afresh (it is gone, or its identity or rights changed);
// kReused means the parked state serves; kFailed carries the rebuild's status.
IndexFile::Resume IndexFile::resume(const RebuildSource* source, std::int16_t& status) {
  status = 0;
  source_ = source;
  struct stat st;
  if (!stamp_.known || cached_stat(path_.c_str(), &st) != 0) return Resume::kStale;
  const Stamp now = stamp_of(st);
  if (now.dev != stamp_.dev || now.ino != stamp_.ino || now.mode != stamp_.mode ||
      now.uid != stamp_.uid || now.gid != stamp_.gid)
    return Resume::kStale;
  // If only ctime moved while it still equals mtime, the change is treated as a write, which the
  // next test handles.
  if (!same_time(now.ctime, stamp_.ctime)) {
    // A write sets both times alike; a later ctime alone means rights,
    // links or attributes changed: judge them as a fresh opening would.
    if (!same_time(now.ctime, now.mtime)) return Resume::kStale;
  }
  if (now.size != stamp_.size || !same_time(now.mtime, stamp_.mtime) || !same_time(now.ctime, stamp_.ctime)) {
    // Written since it was parked, maybe not by the protocol (a page
    // garbled in place keeps the counter): nothing cached is trusted.
    cache_.invalidate();
    ++sequence_;
  }
  stamp_ = now;
  wrote_ = false;
  // The fast path needs the mapping and a passing quick_check; everything else takes the locked
  // path.
  if (map_ && now.size >= static_cast<off_t>(kMinPageSize) && quick_check(static_cast<std::uint64_t>(now.size)))
    return Resume::kReused;
  return locked_resume(status);
}

// Runs the opening checks without a lock on a snapshot of the header: the same layout, no header
// change without a counter bump, a file large enough for its pages, and counts that agree with the
// source. The highest record at opening is used in preference when the source gives it. Any
// failure sends resume() to the locked path, which repairs.
bool IndexFile::quick_check(std::uint64_t file_size) {
  Header snap;
  if (!snapshot_header(snap) || !same_layout(snap, h_)) return false;
  if (snap.change_counter == h_.change_counter && headers_differ(snap, h_)) return false;
  if (file_size < std::uint64_t{snap.page_count} * snap.page_size) return false;
  if (source_ && source_->live_count && source_->live_count() != snap.entries[0]) return false;
  if (source_) {
    const auto& highest = source_->highest_record_at_opening ? source_->highest_record_at_opening
                                                               : source_->highest_record;
    if (highest && snap.next_record <= highest()) return false;
  }
  if (snap.change_counter != h_.change_counter) {
    cache_.invalidate();
    ++sequence_;
  }
  h_ = snap;
  saved_ = snap;
  return true;
}

IndexFile::Resume IndexFile::locked_resume(std::int16_t& status) {
  // The opening's own path on the parked descriptor: pread of the header
  // under the exclusive lock; the mapping comes back once the file is sound.
  unmap_header();
  // If the exclusive lock cannot be had, or the layout on disk differs, the caller opens afresh.
  if (!lock(F_WRLCK)) return Resume::kStale;
  Header disk;
  if (!read_header(disk) || !same_layout(disk, h_)) {
    unlock();
    return Resume::kStale;
  }
  if (disk.change_counter != h_.change_counter) {
    cache_.invalidate();
    ++sequence_;
  }
  h_ = disk;
  saved_ = disk;
  const std::string reason = check_opening(h_, true);
  if (!reason.empty()) {
    status = rebuild_locked(reason, true);
    if (status != 0) {
      unlock();
      return Resume::kFailed;
    }
  }
  unlock();
  map_header();
  status = 0;
  return Resume::kReused;
}

// Status 10 means the file does not exist and 26 means any other open error or a refused lock. An
// unreadable header can still be rebuilt when the source can list its live records and gives a
// valid layout. In that case the object starts from an empty header with that layout, and
// check_opening then reports the unreadable header.
std::unique_ptr<IndexFile> IndexFile::open(const std::string& path, CacheBudget& budget,
                                           const RebuildSource* source, std::int16_t& status) {
  const int fd = disk::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    status = errno == ENOENT ? 10 : 26;
    return nullptr;
  }
  if (!lock_fd(fd, F_WRLCK)) {
    disk::close(fd);
    status = 26;
    return nullptr;
  }
  Header h;
  const bool ok = read_header_fd(fd, h);
  if (!ok) {
    if (!source || !source->for_each_live || !valid_layout(source->key_length, source->key_count)) {
      disk::close(fd);
      status = 29;
      return nullptr;
    }
    h = Header{};
    h.key_length = static_cast<std::uint16_t>(source->key_length);
    h.key_count = static_cast<std::uint16_t>(source->key_count);
    h.page_size = page_size_for(h.key_length);
  }
  std::unique_ptr<IndexFile> f(new IndexFile(fd, path, h, budget));
  f->locked_ = kExclusive;
  f->source_ = source;
  const std::string reason = f->check_opening(h, ok);
  if (!reason.empty()) {
    status = f->rebuild_locked(reason, true);
    // On failure the file object is destroyed here, and its destructor closes the descriptor.
    if (status != 0) return nullptr;  // closing the file releases the lock
  }
  f->unlock();
  f->map_header();
  status = 0;
  return f;
}

// Status 22 is returned before the disk is touched. An existing file's counter goes on from its
// old value plus one, so processes holding its old pages see a change. rebuild_locked with
// announce false truncates the file, numbers from 1 and fills from the source, if there is one.
std::unique_ptr<IndexFile> IndexFile::create(const std::string& path, std::uint32_t key_length,
                                             std::uint32_t key_count, CacheBudget& budget,
                                             const RebuildSource* source, std::int16_t& status) {
  if (!valid_layout(key_length, key_count)) {
    status = 22;
    return nullptr;
  }
  const int fd = disk::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    status = 23;
    return nullptr;
  }
  if (!lock_fd(fd, F_WRLCK)) {
    disk::close(fd);
    status = 23;
    return nullptr;
  }
  Header old;
  const bool old_ok = read_header_fd(fd, old);
  Header h;
  h.key_length = static_cast<std::uint16_t>(key_length);
  h.key_count = static_cast<std::uint16_t>(key_count);
  h.page_size = page_size_for(h.key_length);
  h.change_counter = old_ok ? old.change_counter + 1 : starting_counter();
  std::unique_ptr<IndexFile> f(new IndexFile(fd, path, h, budget));
  f->locked_ = kExclusive;
  f->source_ = source;
  status = f->rebuild_locked({}, false);
  if (status != 0) return nullptr;
  f->unlock();
  f->map_header();
  return f;
}

// Returns 0 when the command may proceed, or a status. There are three ways in: a held change,
// which continues under its own lock after repairing a torn write; a lock-free read, when the
// mapped header is unchanged; and a locked start.
std::int16_t IndexFile::begin(bool change, bool need_lock) {
  lock_free_ = false;
  if (held_) {  // under our own exclusive lock, header flagged by us
    if (broken_) {
      // A write of the held change failed part-way: the tree on disk is
      // torn and no later command may build on it. Rebuilt from the
      // records first (still under the lock, still held).
      cache_.invalidate();
      ++sequence_;
      const std::int16_t st = rebuild_locked("escritura interrumpida", true);
      if (st != 0) return st;
    }
    saved_ = h_;
    return 0;
  }
  if (!change && !need_lock && map_ && header_unchanged()) {
    lock_free_ = true;
    saved_ = h_;
    return 0;
  }
  // A shared lock that finds damage is dropped and the exclusive one taken afresh. The loop then
  // reads the header again, because another process may have repaired the file in between.
  short want = change ? F_WRLCK : F_RDLCK;
  for (;;) {
    if (!lock(want)) return 30;
    // Under the lock no writer can be half-way, so the mapped header holds
    // the bytes a read would give (the mapping needs no more than page 0).
    Header disk;
    const bool ok = map_ ? decode_header(map_, disk) : read_header(disk);
    const bool same_layout = ok && disk.key_length == h_.key_length && disk.key_count == h_.key_count;
    if (same_layout && !disk.unfinished) {
      if (disk.change_counter != h_.change_counter) {
        cache_.invalidate();
        h_ = disk;
        ++sequence_;
      }
      saved_ = h_;
      return 0;
    }
    if (want == F_RDLCK) {  // repairs need the exclusive lock
      unlock();
      want = F_WRLCK;
      continue;
    }
    cache_.invalidate();
    ++sequence_;
    const std::int16_t st =
        rebuild_locked(!ok ? "cabecera ilegible"
                           : (disk.unfinished ? "cambio sin terminar de un proceso detenido"
                                              : "estructura de claves distinta"),
                       true);
    if (st != 0) {
      unlock();
      return st;
    }
    saved_ = h_;
    return 0;
  }
}

// Only ever starts without a lock; false tells the caller to go through begin().
bool IndexFile::begin_lock_free() {
  lock_free_ = false;
  if (held_ || !map_ || !header_unchanged()) return false;
  lock_free_ = true;
  saved_ = h_;
  return true;
}

// After a lock-free read the header is checked again; if it moved, the work is undone and
// consistent becomes false so the caller runs the command again. For an exclusive change, the
// header is flagged once (once for a whole held run), the pages are flushed, and the header is
// cleaned, unless the change is held.
Status IndexFile::commit(bool hold, bool& consistent) {
  consistent = true;
  if (lock_free_) {
    lock_free_ = false;
    std::atomic_thread_fence(std::memory_order_acquire);
    consistent = header_unchanged();
    if (!consistent) abort();
    else cache_.trim();
    return Status::OK();
  }
  if (locked_ == kExclusive && (cache_.has_dirty() || headers_differ(h_, saved_))) {
    wrote_ = true;
    if (!flagged_) {
      Header flagged = h_;
      flagged.unfinished = 1;
      if (Status s = write_header(flagged); !s.ok()) return s;
      flagged_ = true;
    }
    // broken_ is set across the flush, so a flush that fails part-way leaves it set, and the next
    // begin() rebuilds before anything builds on the torn tree.
    broken_ = true;
    if (Status s = cache_.flush(); !s.ok()) return s;  // broken_ stays: the tree on disk is torn
    broken_ = false;
    saved_ = h_;
    ++sequence_;
    if (hold) {
      held_ = true;
      return Status::OK();
    }
    if (Status s = finish_header(); !s.ok()) return s;
  } else if (held_) {
    return Status::OK();
  }
  unlock();
  cache_.trim();
  return Status::OK();
}

// Every cached page is dropped, since any of them may hold unwritten changes, and the header
// returns to the last committed one. A held change keeps its lock.
void IndexFile::abort() {
  lock_free_ = false;
  cache_.invalidate();
  h_ = saved_;
  ++sequence_;
  if (held_) return;
  unlock();
  cache_.trim();
}

void IndexFile::settle() {
  if (!held_) return;
  // A broken change is left flagged on purpose, so the next locker rebuilds the file instead of
  // trusting the torn tree.
  if (flagged_ && !broken_) {
    if (!finish_header().ok()) {
      // Left flagged: the next locker rebuilds from the record file.
    }
  }
  unlock();
  cache_.trim();
}

// On success the exclusive lock stays with the caller, which continues under it. rebuild_now,
// below, always releases the lock.
std::int16_t IndexFile::recover(const std::string& reason) {
  if (!lock(F_WRLCK)) return 30;
  const std::int16_t st = rebuild_locked(reason, true);
  if (st != 0) {
    unlock();
    return st;
  }
  saved_ = h_;
  return 0;
}

std::int16_t IndexFile::rebuild_now(const std::string& reason) {
  if (!lock(F_WRLCK)) return 30;
  const std::int16_t st = rebuild_locked(reason, true);
  unlock();
  cache_.trim();
  return st;
}

IntegrityReport IndexFile::integrity_check() {
  // need_lock forces a real shared lock, so the structure is read under a lock rather than
  // lock-free.
  const std::int16_t status = begin(false, true);
  if (status != 0) return {{"the index cannot be read (status " + std::to_string(status) + ")"}};
  IntegrityReport report = check_index_structure(fd_, h_);
  bool consistent = true;
  if (!commit(false, consistent).ok()) abort();  // a reading command writes nothing
  return report;
}

// Works on its own read-only descriptor, independent of any open engine. An unfinished flag is put
// first among the problems.
IntegrityReport integrity_check(const std::string& path) {
  const int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{std::string("the file cannot be opened: ") + std::strerror(errno)}};
  struct Closer {
    int fd;
    ~Closer() { disk::close(fd); }
  } closer{fd};  // closing also drops the lock
  if (!lock_fd(fd, F_RDLCK)) return {{"the file cannot be locked"}};
  Header h;
  if (!read_header_fd(fd, h)) return {{"the header is unreadable"}};
  IntegrityReport report = check_index_structure(fd, h);
  if (h.unfinished)
    report.problems.insert(report.problems.begin(), "a change was left unfinished (its writer stopped)");
  return report;
}

// announce separates a repair (a message, numbers kept, 29 without a source) from a creation
// (numbering from 1). Without a source, the file is left marked unfinished, so every opener gets
// 29 until a source is registered.
std::int16_t IndexFile::rebuild_locked(const std::string& reason, bool announce) {
  const bool fill = source_ && source_->for_each_live;
  if (!fill && announce) {
    // Nothing to rebuild from: leave the file marked for every opener.
    Header marked = h_;
    marked.unfinished = 1;
    wrote_ = true;
    if (!write_header(marked).ok()) {
      // Refused: the opener judges the file as it finds it.
    }
    return 29;
  }
  Header disk;
  const bool disk_ok = read_header(disk);
  Header nh;
  nh.page_size = lay_.page_size;
  nh.key_count = h_.key_count;
  nh.key_length = h_.key_length;
  nh.page_count = 1;
  // A repair keeps every number handed out so far; a creation starts anew.
  nh.next_record = announce ? std::max(h_.next_record, disk_ok ? disk.next_record : 1u) : 1u;
  nh.unfinished = 1;
  // Goes above both the cached and the on-disk counter, so every process's cached view turns
  // stale.
  nh.change_counter = std::max(h_.change_counter, disk_ok ? disk.change_counter : 0) + 1;
  cache_.invalidate();
  ++sequence_;
  h_ = nh;
  wrote_ = true;
  Status refill;
  try {
    refill = refill_locked();
  } catch (const std::exception& e) {
    // The rebuild source (the record layer) failed.
    cache_.invalidate();
    show_message("Indice " + path_ + " no reconstruido: " + e.what(), MessageIcon::Critical);
    return 29;
  }
  if (!refill.ok()) {  // a page or header write refused, a page read back damaged
    cache_.invalidate();
    return 30;
  }
  if (announce)
    show_message("Indice reconstruido: " + path_ + " (" + reason + ")", MessageIcon::Information);
  return 0;
}

// Writes the flagged header first and cuts the file to its first page, then walks the source once
// per key. The entries are sorted by value, then record, and exact duplicates are removed before
// the bulk load. The flag is cleared only at the end, so an interruption leaves the file marked
// for rebuilding.
Status IndexFile::refill_locked() {
  const bool fill = source_ && source_->for_each_live;
  if (Status s = write_header(h_); !s.ok()) return s;  // flagged before anything else changes
  if (disk::ftruncate(fd_, lay_.page_size) != 0) return Status::IoError("index file cannot be resized");
  std::uint32_t highest = 0;
  if (fill) {
    struct Item {
      std::uint64_t offset;
      std::uint32_t length;
      std::uint32_t record;
    };
    std::vector<Item> items;
    std::string arena;
    for (int k = 1; k <= h_.key_count; ++k) {
      items.clear();
      arena.clear();
      source_->for_each_live([&](std::uint32_t record, std::span<const std::string_view> keys) {
        // Record 0 and numbers above 2^31 - 1 are skipped; keys the source does not give are
        // entered as empty values.
        if (record == 0 || record > 0x7fffffffu) return;
        highest = std::max(highest, record);
        const std::string_view v = static_cast<std::size_t>(k) <= keys.size()
                                       ? stored_key(keys[k - 1], lay_.key_length)
                                       : std::string_view{};
        items.push_back({arena.size(), static_cast<std::uint32_t>(v.size()), record});
        arena.append(v);
      });
      auto view = [&](const Item& it) { return std::string_view(arena).substr(it.offset, it.length); };
      std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        return compare_entries(view(a), a.record, view(b), b.record) < 0;
      });
      items.erase(std::unique(items.begin(), items.end(),
                              [&](const Item& a, const Item& b) {
                                return compare_entries(view(a), a.record, view(b), b.record) == 0;
                              }),
                  items.end());
      if (Status s = tree_.bulk_load(k, items.size(), [&](std::uint64_t i) {
            return TreeEntry{view(items[i]), items[i].record};
          });
          !s.ok())
        return s;
      h_.entries[k - 1] = items.size();
      if (Status s = cache_.flush(); !s.ok()) return s;
      cache_.trim();
    }
    if (source_->highest_record) highest = std::max(highest, source_->highest_record());
  }
  // Example: next_record is 1 and the highest record seen is 80, so the next record becomes 81 and
  // no live number is handed out again.
  if (h_.next_record <= highest) h_.next_record = highest + 1;
  if (Status s = cache_.flush(); !s.ok()) return s;
  if (Status s = finish_header(); !s.ok()) return s;
  broken_ = false;
  ++sequence_;
  return Status::OK();
}

}  // namespace brivane

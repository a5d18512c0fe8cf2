#include "store/write_unit.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/stat_cache.h"
#include "store/index_engine.h"
#include "store/index_format.h"
#include "store/platform_status.h"
#include "store/server_state.h"
#include "store/settings.h"

namespace brivane {
namespace {

// Journal layout (integers little-endian, as in the index files): a 16-byte
// header (kMagic, then the unit's salt), then records, each:
//   u8 kind | u32 path length | u64 position or size | u32 data length |
//   path | data | u32 checksum of everything before it in the record
// kind kSize: the file's size when the unit first touched it (no data);
// kind kBytes: the bytes at the position before the unit changed them;
// kind kIndex: an index file the unit changed (no data). Index files are
// derived from the record files: their pages are not saved; a rollback
// marks them unfinished instead, and their next opener rebuilds them from
// the restored records (index_file.h). A unit's journal then holds only
// what it changes in place in record files and descriptors.
// The file is kept from unit to unit (its header zeroed when no unit is
// open: "no unit"), with room beyond the last record that reads as zeros.
constexpr char kMagic[8] = {'B', 'V', 'D', 'E', 'S', 'H', '0', '1'};
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kFixedBytes = 1 + 4 + 8 + 4;
constexpr std::uint8_t kSize = 1, kBytes = 2, kIndex = 3;
constexpr std::uint32_t kMaxPath = 4096;

// The record's checksum (the index files' one) folded with the unit's
// salt, so that a record left in the file by an earlier unit never passes
// for one of this unit.
std::uint32_t checksum(std::uint64_t salt, const std::uint8_t* p, std::size_t n) {
  return bvc::checksum(p, n) ^ static_cast<std::uint32_t>(salt ^ (salt >> 32));
}

struct JournalRecord {
  std::uint8_t kind;
  std::string path;
  std::uint64_t at;  // position, or size for kSize
  std::vector<std::uint8_t> data;
};

// The records of the journal at `path` up to the first that is torn or
// fails its checksum. False when the file cannot be read at all.
bool read_journal(int fd, std::vector<JournalRecord>& out) {
  std::uint8_t header[kHeaderBytes];
  const ssize_t h = disk::pread_full(fd, header, kHeaderBytes, 0);
  if (h < 0) return false;
  if (h != static_cast<ssize_t>(kHeaderBytes) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return true;  // no unit open: nothing to undo
  }
  const std::uint64_t salt = bvc::load64(header + 8);
  off_t at = kHeaderBytes;
  for (;;) {
    std::uint8_t fixed[kFixedBytes];
    if (disk::pread_full(fd, fixed, kFixedBytes, at) != static_cast<ssize_t>(kFixedBytes)) break;
    const std::uint8_t kind = fixed[0];
    const std::uint32_t path_len = bvc::load32(fixed + 1);
    const std::uint64_t where = bvc::load64(fixed + 5);
    const std::uint32_t data_len = bvc::load32(fixed + 13);
    if ((kind != kSize && kind != kBytes && kind != kIndex) || path_len == 0 || path_len > kMaxPath ||
        (kind != kBytes && data_len != 0) || data_len > (1u << 30)) {
      break;
    }
    std::vector<std::uint8_t> rec(kFixedBytes + path_len + data_len + 4);
    const auto len = static_cast<ssize_t>(rec.size());
    if (disk::pread_full(fd, rec.data(), rec.size(), at) != len) break;
    if (checksum(salt, rec.data(), rec.size() - 4) != bvc::load32(rec.data() + rec.size() - 4)) break;
    JournalRecord r{kind, std::string(reinterpret_cast<const char*>(rec.data() + kFixedBytes), path_len), where,
                    std::vector<std::uint8_t>(rec.begin() + kFixedBytes + path_len, rec.end() - 4)};
    out.push_back(std::move(r));
    at += len;
  }
  return true;
}

// Marks the index file open as fd as holding an unfinished change, so that
// its next opener rebuilds it, and lets it count record numbers again from
// the record file (a rebuild keeps the highest number handed out, and the
// numbers the rolled-back unit drew belong to records that are gone: kept,
// the next record would leave a hole of zeros behind it). A header that
// does not decode is left as it is: its opener rebuilds the file for that
// already.
bool mark_unfinished(int fd) {
  std::uint8_t header[bvc::kHeaderBytes];
  if (disk::pread_full(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return true;
  bvc::Header h;
  if (!bvc::decode_header(header, h)) return true;
  h.unfinished = 1;
  h.next_record = 1;
  bvc::encode_header(h, header);
  return disk::pwrite_full(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

// Whether `path` names an index file (by its extension, any case). Only
// ASCII letters fold to 'b', 'v' and 'c', so the four bytes say it without
// the general pattern match (which folds the whole path, on every first
// change of a file in every unit).
bool is_index_file(const std::string& path) {
  if (path.size() < 4) return false;
  const char* ext = path.data() + path.size() - 4;
  auto is = [](char c, char upper) { return c == upper || c == static_cast<char>(upper - 'A' + 'a'); };
  return ext[0] == '.' && is(ext[1], 'B') && is(ext[2], 'V') && is(ext[3], 'C');
}

// Writes the undo images of the journal open as fd back, last first, and
// cuts every file to its first size. False when a file could not be
// restored.
bool apply_journal(int fd, bool durable) {
  std::vector<JournalRecord> records;
  if (!read_journal(fd, records)) return false;
  std::map<std::string, int> files;
  bool ok = true;
  auto file = [&](const std::string& path) {
    auto it = files.find(path);
    if (it != files.end()) return it->second;
    const int f = disk::open(path.c_str(), O_RDWR | O_CLOEXEC);
    files.emplace(path, f);
    return f;
  };
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    const int f = file(r->path);
    if (f < 0) {
      // A file the unit created and something removed since: nothing to
      // restore in it.
      if (errno != ENOENT) ok = false;
      continue;
    }
    if (r->kind == kBytes) {
      const auto n = static_cast<ssize_t>(r->data.size());
      if (disk::pwrite_full(f, r->data.data(), r->data.size(), static_cast<off_t>(r->at)) != n) ok = false;
    } else if (r->kind == kIndex) {
      if (!mark_unfinished(f)) ok = false;
    } else if (disk::ftruncate(f, static_cast<off_t>(r->at)) != 0) {
      ok = false;
    }
  }
  for (auto& [path, f] : files) {
    if (f < 0) continue;
    if (durable && disk::fsync(f) != 0) ok = false;
    disk::close(f);
  }
  return ok;
}

// Waits for the company's write lock on its lock file, open as fd; raises
// when it cannot be had.
void lock_company(int fd, const std::string& folder, const std::string& code) {
  for (;;) {
    const int err = disk::range_lock(fd, F_WRLCK, 0, 1, /*wait=*/true);
    if (err == 0) return;
    if (err != EINTR) raise_io(err, "lock", unit_lock_path(folder, code));
  }
}

void unlock_company(int fd) { disk::range_lock(fd, F_UNLCK, 0, 1); }

// Whether the journal open as fd holds an open unit (its header says so).
bool unit_open_in(int fd) {
  std::uint8_t header[kHeaderBytes];
  return disk::pread_full(fd, header, kHeaderBytes, 0) == static_cast<ssize_t>(kHeaderBytes) &&
         std::memcmp(header, kMagic, sizeof kMagic) == 0;
}

using CompanyFiles = ServerState::WriteUnits::CompanyFiles;

// Unmaps and closes what f holds and forgets it.
void release(CompanyFiles& f) {
  if (f.map != nullptr) disk::unmap(f.map, f.capacity);
  if (f.journal_fd >= 0) disk::close(f.journal_fd);
  if (f.lock_fd >= 0) disk::close(f.lock_fd);
  f = CompanyFiles{};
}

constexpr std::size_t kJournalChunk = std::size_t{1} << 20;

ServerState::WriteUnits& registry() { return server_state().write_units; }

// Whether the file at `path` is still the one (dev, ino) names.
bool still_there(const std::string& path, dev_t dev, ino_t ino) {
  struct stat st {};
  return cached_stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

// The open lock file and journal of a company (opened on first use in
// this process, again when the files under those names are others). Raises
// when they cannot be had.
CompanyFiles& company_files(const std::string& folder, const std::string& code) {
  const std::string journal = unit_journal_path(folder, code);
  const std::string lock = unit_lock_path(folder, code);
  CompanyFiles& f = registry().files[journal];
  const pid_t me = ::getpid();
  if (f.pid == me && still_there(lock, f.lock_dev, f.lock_ino) &&
      (f.journal_fd < 0 || still_there(journal, f.journal_dev, f.journal_ino))) {
    return f;
  }
  // Other files under the names, or inherited from the parent (closing
  // drops this process's references only; the parent keeps its lock).
  if (f.pid != 0) release(f);
  f.lock_fd = disk::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (f.lock_fd < 0) raise_io(errno, "open", lock);
  struct stat st {};
  if (disk::fstat(f.lock_fd, &st) != 0) {
    const int err = errno;
    release(f);
    raise_io(err, "open", lock);
  }
  f.lock_dev = st.st_dev;
  f.lock_ino = st.st_ino;
  f.pid = me;
  return f;
}

// Maps the journal with room for `need` bytes (the company lock held).
int map_journal(CompanyFiles& f, const std::string& path, std::size_t need) {
  if (f.journal_fd < 0) {
    f.journal_fd = disk::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (f.journal_fd < 0) return errno;
  }
  if (f.map != nullptr && need <= f.capacity) return 0;
  struct stat st {};
  if (disk::fstat(f.journal_fd, &st) != 0) return errno;
  f.journal_dev = st.st_dev;
  f.journal_ino = st.st_ino;
  std::size_t capacity = std::max<std::size_t>(static_cast<std::size_t>(st.st_size), kJournalChunk);
  while (capacity < need) capacity *= 2;
  if (static_cast<std::size_t>(st.st_size) < capacity &&
      disk::ftruncate(f.journal_fd, static_cast<off_t>(capacity)) != 0) {
    return errno;
  }
  void* m = disk::map(f.journal_fd, capacity, PROT_READ | PROT_WRITE);
  if (m == MAP_FAILED) return errno;
  if (f.map != nullptr) disk::unmap(f.map, f.capacity);
  f.map = static_cast<std::uint8_t*>(m);
  f.capacity = capacity;
  return 0;
}

// Rolls back the journal open as fd if a unit is open in it (the company
// lock held), then marks it "no unit". True when there was one.
bool roll_back_journal(int fd, const std::string& path, bool durable) {
  std::uint8_t header[kHeaderBytes];
  const ssize_t h = disk::pread_full(fd, header, kHeaderBytes, 0);
  if (h < 0) raise_io(errno, "read", path);
  if (h != static_cast<ssize_t>(kHeaderBytes) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  // The engine lets go of its index files first: nothing it still holds
  // is written over the restored bytes.
  process_index_engine().release_all();
  if (!apply_journal(fd, durable)) raise_io(EIO, "roll back", path);
  const std::uint8_t none[kHeaderBytes] = {};
  if (disk::pwrite_full(fd, none, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes) ||
      (durable && disk::fsync(fd) != 0)) {
    raise_io(errno, "write", path);
  }
  // Whatever the process kept of the restored files (index pages) is of
  // the state rolled back: look again.
  process_index_engine().forget_files();
  return true;
}

// A salt no earlier unit of this company used: the clock, the process and
// the process's count of units (ServerState::WriteUnits::salts), so that
// two units begun in one clock tick by one process still differ.
std::uint64_t new_salt() {
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::uint64_t count = ++registry().salts;
  return (now * 0x9E3779B97F4A7C15ull) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ count;
}

}  // namespace

std::string unit_journal_path(const std::string& folder, const std::string& code) {
  return join_path(folder, std::string(kJournalName) + code + ".BVJ");
}

std::string unit_lock_path(const std::string& folder, const std::string& code) {
  return join_path(folder, std::string(kUnitLockName) + code + ".BVL");
}

// Watches the disk door while the unit runs and journals what it changes.
// Without durability every change goes to its file at once, after its undo
// image is stored in the journal. A durable unit holds the changes to
// record files in memory instead (Held) and writes them out at commit,
// after their undo images are synced; index files are written at once,
// named in the journal (synced) before their first change.
class WriteUnit::Recorder : public DiskHooks {
 public:
  Recorder(CompanyFiles& files, std::string journal, bool durable)
      : files_(files), journal_path_(std::move(journal)), durable_(durable) {}
  ~Recorder() override { stop(); }

  // Opens the unit in the journal (header with a new salt) and starts
  // watching. A durable unit names the index files the units before it
  // changed, and syncs them (without any, the first change to an index
  // file syncs).
  void start() {
    if (const int err = map_journal(files_, journal_path_, kHeaderBytes); err != 0) {
      raise_io(err, "open", journal_path_);
    }
    salt_ = new_salt();
    std::uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    bvc::store64(header + 8, salt_);
    // No record of an earlier unit may follow the header unchecked: the
    // salt makes them fail; the first record slot is cleared too.
    std::memset(files_.map + kHeaderBytes, 0, std::min<std::size_t>(kFixedBytes, files_.capacity - kHeaderBytes));
    std::memcpy(files_.map, header, kHeaderBytes);
    end_ = kHeaderBytes;
    dirty_ = true;
    if (durable_) {
      for (const std::string& path : files_.index_files) {
        if (const int err = append(kIndex, path, 0, nullptr, 0); err != 0) raise_io(err, "write", journal_path_);
        changed_[path].index = true;
      }
      // Named up front: on the disk now (the sync the first change to an
      // index file would make otherwise).
      if (!files_.index_files.empty()) {
        if (const int err = sync_journal(); err != 0) raise_io(err, "sync", journal_path_);
      }
    }
    previous_ = set_disk_hooks(this);
    installed_ = true;
  }

  // Stops watching and closes what the recorder opened.
  void stop() {
    if (installed_) {
      set_disk_hooks(previous_);
      installed_ = false;
    }
    for (auto& [path, f] : changed_) {
      if (f.read_fd >= 0) disk::close(f.read_fd);
      f.read_fd = -1;
    }
    fd_held_.clear();
  }

  // Durable mode, watching stopped: journals the undo images of the held
  // changes, syncs the journal once, writes the changes out and syncs
  // every changed file. 0, or the errno of the step that failed (the
  // journal then undoes whatever was written).
  int write_out() {
    struct Out {
      Held* held;
      int fd;
    };
    std::vector<std::pair<const std::string*, Out>> outs;
    struct Closer {
      std::vector<std::pair<const std::string*, Out>>& outs;
      ~Closer() {
        for (auto& o : outs) disk::close(o.second.fd);
      }
    } closer{outs};
    for (auto& [path, h] : held_) {
      const int fd = disk::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) return errno;
      outs.push_back({&path, Out{&h, fd}});
      if (const int err = journal_undo(path, h, fd); err != 0) return err;
    }
    if (const int err = sync_journal(); err != 0) return err;
    for (auto& [path, o] : outs) {
      if (const int err = apply_held(*o.held, o.fd); err != 0) return err;
    }
    // Every changed file synced at once: the held ones just written out,
    // and those changed in place (index files, writes the unit could not
    // hold). The header is cleared only after all of them have ended.
    std::vector<int> to_sync;
    to_sync.reserve(outs.size() + changed_.size());
    for (auto& [path, o] : outs) to_sync.push_back(o.fd);
    std::vector<int> in_place;
    struct InPlaceCloser {
      std::vector<int>& fds;
      ~InPlaceCloser() {
        for (const int fd : fds) disk::close(fd);
      }
    } in_place_closer{in_place};
    for (auto& [path, f] : changed_) {
      if (!f.written) continue;
      const int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      in_place.push_back(fd);
      to_sync.push_back(fd);
    }
    return disk::fdatasync_all(to_sync.data(), to_sync.size());
  }

  // The index files this unit changed, for the next unit to name.
  void remember_index_files() {
    std::vector<std::string>& known = files_.index_files;
    for (const auto& [path, f] : changed_) {
      if (f.index && f.written && std::find(known.begin(), known.end(), path) == known.end()) {
        known.push_back(path);
      }
    }
  }

  // Closes the unit in the journal: the instant it becomes final. When
  // the sync of a durable unit's end fails, the unit stays open (to be
  // rolled back): it is not known to be on the disk.
  int close_unit() {
    std::uint8_t header[kHeaderBytes];
    std::memcpy(header, files_.map, kHeaderBytes);
    std::memset(files_.map, 0, kHeaderBytes);
    dirty_ = true;
    if (!durable_) return 0;
    const int err = sync_journal();
    if (err != 0) std::memcpy(files_.map, header, kHeaderBytes);
    return err;
  }

  const std::string& journal_path() const { return journal_path_; }
  int journal_fd() const { return files_.journal_fd; }
  bool durable() const { return durable_; }
  std::uint64_t bytes() const { return end_; }

  int before(DiskCall& call) override {
    if (previous_ != nullptr) {
      if (const int err = previous_->before(call); err != 0) return err;
    }
    if (busy_) return 0;
    if (call.op == DiskOp::Close) {
      fd_paths_.erase(call.fd);
      fd_held_.erase(call.fd);
      return 0;
    }
    if ((call.op != DiskOp::Write && call.op != DiskOp::Resize) || call.fd < 0 ||
        call.fd == files_.journal_fd) {
      return 0;
    }
    busy_ = true;
    const int err = save(call);
    busy_ = false;
    return err;
  }

  void opened(int fd, const char* path) override {
    if (previous_ != nullptr) previous_->opened(fd, path);
    fd_paths_.erase(fd);  // a reused number: asked again on first write
    fd_held_.erase(fd);
  }

  bool holds_writes(int fd) override {
    if (!durable_) return false;
    if (fd < 0) return true;
    if (busy_) return false;
    busy_ = true;
    const bool held = held_of(fd) != nullptr;
    busy_ = false;
    return held;
  }

  bool serve_call(const DiskCall& call, void* buf, ssize_t& result) {
    Held* h = held_of(call.fd);
    if (h == nullptr) return false;
    busy_ = true;
    if (call.op == DiskOp::Read) {
      result = read_held(*h, call.fd, static_cast<std::uint8_t*>(buf), call.len, call.pos);
    } else if (call.op == DiskOp::Write) {
      write_held(*h, static_cast<const std::uint8_t*>(buf), call.len, call.pos);
      result = static_cast<ssize_t>(call.len);
    } else {
      resize_held(*h, call.len);
      result = 0;
    }
    busy_ = false;
    return true;
  }

  bool serve(const DiskCall& call, void* buf, ssize_t& result) override {
    if (!durable_ || busy_ || call.fd < 0 || call.fd == files_.journal_fd || held_.empty()) return false;
    if ((call.op == DiskOp::Read || call.op == DiskOp::Write) && call.pos == DiskCall::kNoPosition) return false;
    return serve_call(call, buf, result);
  }

  void stated(int fd, const char* path, struct stat& st) override {
    if (busy_ || held_.empty() || !S_ISREG(st.st_mode)) return;
    Held* h = nullptr;
    if (fd >= 0) {
      busy_ = true;
      h = held_of(fd);
      busy_ = false;
    } else if (path != nullptr) {
      auto it = held_.find(path);
      if (it != held_.end()) h = &it->second;
    }
    if (h != nullptr) st.st_size = static_cast<off_t>(h->size);
  }

 private:
  struct Changed {
    bool index = false;    // an index file: marked, not saved
    bool written = false;  // changed in place (synced at commit)
    std::uint64_t first_size = 0;
    int read_fd = -1;                              // opened when the writer's fd cannot read
    std::map<std::uint64_t, std::uint64_t> saved;  // [start, end) ranges saved
  };

  // A record file whose changes a durable unit holds: reads see them, the
  // disk does not until commit.
  struct Held {
    std::uint64_t first_size = 0;  // the file's size when the unit first changed it
    std::uint64_t size = 0;        // its size with the unit's changes
    // Bytes of the disk from here on are not the file's any more (a size
    // change cut them): they read as zeros where no extent covers them.
    std::uint64_t floor = ~std::uint64_t{0};
    // The unit's bytes by position: disjoint, never touching.
    std::map<std::uint64_t, std::vector<std::uint8_t>> extents;
  };

  // The path of fd, asked of the system once per descriptor.
  const std::string& path_of(int fd) {
    auto it = fd_paths_.find(fd);
    if (it == fd_paths_.end()) it = fd_paths_.emplace(fd, disk::fd_path(fd)).first;
    return it->second;
  }

  // The held file fd is open on, or null.
  Held* held_of(int fd) {
    if (held_.empty()) return nullptr;
    auto it = fd_held_.find(fd);
    if (it != fd_held_.end()) return it->second;
    auto h = held_.find(path_of(fd));
    Held* out = h == held_.end() ? nullptr : &h->second;
    fd_held_.emplace(fd, out);
    return out;
  }

  int sync_journal() {
    if (!dirty_) return 0;
    if (disk::fdatasync(files_.journal_fd) != 0) return errno;
    dirty_ = false;
    return 0;
  }

  int save(const DiskCall& call) {
    const std::string& path = path_of(call.fd);
    if (path.empty()) return EIO;  // a change the journal could not undo
    if (durable_ && held_.count(path) != 0) {
      // Held already: served by serve(), except a transfer without a
      // position, which the unit cannot place among its held bytes.
      return call.op != DiskOp::Resize && call.pos == DiskCall::kNoPosition ? EINVAL : 0;
    }
    auto [it, first] = changed_.try_emplace(path);
    Changed& f = it->second;
    if (first && is_index_file(path)) f.index = true;
    if (f.index) {
      f.written = true;
      if (first) {
        if (const int err = append(kIndex, path, 0, nullptr, 0); err != 0) return err;
      }
      return durable_ ? sync_journal() : 0;
    }
    if (first) {
      struct stat st {};
      if (disk::fstat(call.fd, &st) != 0) return errno;
      if (!S_ISREG(st.st_mode)) {
        changed_.erase(it);
        return 0;
      }
      f.first_size = static_cast<std::uint64_t>(st.st_size);
      if (durable_ && (call.op == DiskOp::Resize || call.pos != DiskCall::kNoPosition)) {
        // Held from now on: the undo images are taken at commit.
        changed_.erase(it);
        Held& h = held_[path];
        h.first_size = h.size = static_cast<std::uint64_t>(st.st_size);
        fd_held_.clear();
        return 0;
      }
      if (const int err = append(kSize, path, f.first_size, nullptr, 0); err != 0) return err;
    }
    f.written = true;
    std::uint64_t from = 0, to = 0;
    if (call.op == DiskOp::Resize) {
      from = call.len;
      to = f.first_size;
    } else if (call.pos == DiskCall::kNoPosition) {
      from = 0;  // a sequential write: its place is not known, keep it all
      to = f.first_size;
    } else {
      from = call.pos;
      to = std::min(call.pos + call.len, f.first_size);
    }
    if (from < to) {
      if (const int err = save_range(call, path, f, from, to); err != 0) return err;
    }
    return durable_ ? sync_journal() : 0;
  }

  // ---- Held files -----------------------------------------------------------

  ssize_t read_held(Held& h, int fd, std::uint8_t* buf, std::uint64_t len, std::uint64_t pos) {
    if (pos >= h.size) return 0;
    const std::uint64_t n = std::min(len, h.size - pos);
    const std::uint64_t disk_end = std::min(h.floor, h.first_size);
    std::uint64_t got = 0;
    if (pos < disk_end) {
      const auto want = static_cast<std::size_t>(std::min(n, disk_end - pos));
      ssize_t r = disk::pread_full(fd, buf, want, static_cast<off_t>(pos));
      if (r < 0 && errno == EBADF) {  // a write-only descriptor
        const int rfd = disk::open(path_of(fd).c_str(), O_RDONLY | O_CLOEXEC);
        if (rfd < 0) return -1;
        r = disk::pread_full(rfd, buf, want, static_cast<off_t>(pos));
        const int err = errno;
        disk::close(rfd);
        errno = err;
      }
      if (r < 0) return -1;
      got = static_cast<std::uint64_t>(r);
    }
    std::memset(buf + got, 0, static_cast<std::size_t>(n - got));
    const std::uint64_t end = pos + n;
    auto it = h.extents.upper_bound(pos);
    if (it != h.extents.begin()) --it;
    for (; it != h.extents.end() && it->first < end; ++it) {
      const std::uint64_t a = std::max(pos, it->first);
      const std::uint64_t b = std::min(end, it->first + it->second.size());
      if (a < b) std::memcpy(buf + (a - pos), it->second.data() + (a - it->first), static_cast<std::size_t>(b - a));
    }
    return static_cast<ssize_t>(n);
  }

  static void write_held(Held& h, const std::uint8_t* data, std::uint64_t len, std::uint64_t pos) {
    std::uint64_t a = pos, b = pos + len;
    auto first = h.extents.upper_bound(a);
    if (first != h.extents.begin()) {
      auto prev = std::prev(first);
      if (prev->first + prev->second.size() >= a) first = prev;
    }
    auto last = first;
    while (last != h.extents.end() && last->first <= b) {
      a = std::min(a, last->first);
      b = std::max(b, last->first + last->second.size());
      ++last;
    }
    if (first != last && first->first == a && first->first + first->second.size() >= b) {
      // Inside one extent: in place.
      std::memcpy(first->second.data() + (pos - a), data, static_cast<std::size_t>(len));
    } else {
      std::vector<std::uint8_t> merged(static_cast<std::size_t>(b - a));
      for (auto it = first; it != last; ++it) {
        std::memcpy(merged.data() + (it->first - a), it->second.data(), it->second.size());
      }
      std::memcpy(merged.data() + (pos - a), data, static_cast<std::size_t>(len));
      h.extents.erase(first, last);
      h.extents.emplace(a, std::move(merged));
    }
    // A write past the end leaves zeros between; the disk's bytes past the
    // old end are not the file's (only ever there after a cut).
    if (pos > h.size) h.floor = std::min(h.floor, h.size);
    h.size = std::max(h.size, pos + len);
  }

  static void resize_held(Held& h, std::uint64_t size) {
    h.floor = std::min(h.floor, std::min(size, h.size));
    if (size < h.size) {
      auto it = h.extents.lower_bound(size);
      h.extents.erase(it, h.extents.end());
      if (!h.extents.empty()) {
        auto& [start, bytes] = *std::prev(h.extents.end());
        if (start + bytes.size() > size) bytes.resize(static_cast<std::size_t>(size - start));
        if (bytes.empty()) h.extents.erase(start);
      }
    }
    h.size = size;
  }

  // Journals what the held changes of `path` (open as fd) replace: its
  // first size and the disk's bytes under the extents and past the floor.
  int journal_undo(const std::string& path, const Held& h, int fd) {
    if (const int err = append(kSize, path, h.first_size, nullptr, 0); err != 0) return err;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto& [start, bytes] : h.extents) {
      const std::uint64_t b = std::min(start + bytes.size(), std::min(h.first_size, h.floor));
      if (start < b) ranges.emplace_back(start, b);
    }
    if (h.floor < h.first_size) ranges.emplace_back(h.floor, h.first_size);
    std::vector<std::uint8_t> bytes;
    for (const auto& [a, b] : ranges) {
      bytes.resize(static_cast<std::size_t>(b - a));
      const ssize_t n = disk::pread_full(fd, bytes.data(), bytes.size(), static_cast<off_t>(a));
      if (n < 0) return errno;
      if (const int err = append(kBytes, path, a, bytes.data(), static_cast<std::size_t>(n)); err != 0) return err;
    }
    return 0;
  }

  // Writes the held changes into the file open as fd.
  static int apply_held(const Held& h, int fd) {
    std::uint64_t now = h.first_size;
    if (h.floor < h.first_size) {
      if (disk::ftruncate(fd, static_cast<off_t>(h.floor)) != 0) return errno;
      now = h.floor;
    }
    for (const auto& [start, bytes] : h.extents) {
      const auto n = static_cast<ssize_t>(bytes.size());
      if (disk::pwrite_full(fd, bytes.data(), bytes.size(), static_cast<off_t>(start)) != n) return errno;
      now = std::max<std::uint64_t>(now, start + bytes.size());
    }
    if (now != h.size && disk::ftruncate(fd, static_cast<off_t>(h.size)) != 0) return errno;
    return 0;
  }

  // ---- Changes in place -----------------------------------------------------

  // Saves the parts of [from, to) not saved yet.
  int save_range(const DiskCall& call, const std::string& path, Changed& f, std::uint64_t from,
                 std::uint64_t to) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t at = from;
    auto it = f.saved.upper_bound(from);
    if (it != f.saved.begin()) {
      auto prev = std::prev(it);
      if (prev->second > at) at = prev->second;
    }
    for (; at < to; ++it) {
      const std::uint64_t next = (it == f.saved.end()) ? to : std::min(it->first, to);
      if (next > at) gaps.emplace_back(at, next);
      if (it == f.saved.end()) break;
      at = std::max(at, it->second);
    }
    for (const auto& [a, b] : gaps) {
      const auto len = static_cast<std::size_t>(b - a);
      std::uint8_t small[64];
      std::vector<std::uint8_t> big;
      std::uint8_t* bytes = small;
      if (len > sizeof small) {
        big.resize(len);
        bytes = big.data();
      }
      std::size_t got = len;
      if (call.bytes_now != nullptr) {
        // A store into a mapping: the bytes it replaces are in memory.
        std::memcpy(bytes, static_cast<const std::uint8_t*>(call.bytes_now) + (a - call.pos), len);
      } else {
        ssize_t n = disk::pread_full(call.fd, bytes, len, static_cast<off_t>(a));
        if (n < 0 && errno == EBADF) {  // a write-only descriptor
          if (f.read_fd < 0) f.read_fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
          n = f.read_fd < 0 ? -1 : disk::pread_full(f.read_fd, bytes, len, static_cast<off_t>(a));
        }
        if (n < 0) return errno;
        got = static_cast<std::size_t>(n);  // the file may be shorter now: what is there
      }
      if (const int err = append(kBytes, path, a, bytes, got); err != 0) return err;
      mark(f, a, b);
    }
    return 0;
  }

  static void mark(Changed& f, std::uint64_t a, std::uint64_t b) {
    auto it = f.saved.lower_bound(a);
    if (it != f.saved.begin()) {
      auto prev = std::prev(it);
      if (prev->second >= a) {
        a = prev->first;
        b = std::max(b, prev->second);
        it = f.saved.erase(prev);
      }
    }
    while (it != f.saved.end() && it->first <= b) {
      b = std::max(b, it->second);
      it = f.saved.erase(it);
    }
    f.saved.emplace(a, b);
  }

  // Appends a record to the journal through its mapping: in the file as
  // soon as it is stored (a killed process loses nothing it stored), and
  // before the change it guards.
  int append(std::uint8_t kind, const std::string& path, std::uint64_t where, const std::uint8_t* data,
             std::size_t len) {
    const std::size_t size = kFixedBytes + path.size() + len + 4;
    // Room for the record and a cleared slot after it (the end mark).
    if (const int err = map_journal(files_, journal_path_, end_ + size + kFixedBytes); err != 0) return err;
    std::uint8_t* p = files_.map + end_;
    p[0] = kind;
    bvc::store32(p + 1, static_cast<std::uint32_t>(path.size()));
    bvc::store64(p + 5, where);
    bvc::store32(p + 13, static_cast<std::uint32_t>(len));
    std::memcpy(p + kFixedBytes, path.data(), path.size());
    if (len != 0) std::memcpy(p + kFixedBytes + path.size(), data, len);
    const std::uint32_t sum = checksum(salt_, p, size - 4);
    bvc::store32(p + size - 4, sum);
    std::memset(p + size, 0, kFixedBytes);  // what follows is no record of this unit
    dirty_ = true;
    end_ += size;
    return 0;
  }

  CompanyFiles& files_;
  std::string journal_path_;
  bool durable_;
  std::uint64_t salt_ = 0;
  std::uint64_t end_ = 0;
  DiskHooks* previous_ = nullptr;
  bool installed_ = false;
  bool busy_ = false;
  bool dirty_ = false;  // the journal holds bytes not synced yet
  std::map<int, std::string> fd_paths_;
  std::map<std::string, Changed> changed_;
  std::map<std::string, Held> held_;
  std::unordered_map<int, Held*> fd_held_;  // null: fd's file is not held
};

WriteUnit::WriteUnit() = default;

Status WriteUnit::begin(const std::string& folder, const std::string& code, bool durable) {
  return guarded([&] { begin_unit(folder, code, durable); });
}

void WriteUnit::begin_unit(const std::string& folder, const std::string& code, bool durable) {
  assert(recorder_ == nullptr);
  ServerState::WriteUnits& reg = registry();
  if (reg.unit_active) raise_io(EBUSY, "begin a unit inside another in", folder);
  CompanyFiles& files = company_files(folder, code);
  const std::string journal = unit_journal_path(folder, code);
  lock_company(files.lock_fd, folder, code);
  lock_fd_ = files.lock_fd;
  try {
    if (const int err = map_journal(files, journal, kHeaderBytes); err != 0) raise_io(err, "open", journal);
    roll_back_journal(files.journal_fd, journal, durable);
    recorder_ = std::make_unique<Recorder>(files, journal, durable);
    recorder_->start();
  } catch (...) {
    recorder_.reset();
    unlock_company(lock_fd_);
    lock_fd_ = -1;
    throw;
  }
  reg.unit_active = true;
}

WriteUnit::~WriteUnit() {
  if (!recorder_) return;  // never begun
  if (!done_) rollback();
  recorder_.reset();
  unlock_company(lock_fd_);
  registry().unit_active = false;
}

Status WriteUnit::commit() {
  if (!recorder_) return Status::Invalid("commit of a unit that was not begun");
  if (done_) return Status::OK();
  return guarded([&] {
    recorder_->stop();
    if (recorder_->durable()) {
      if (const int err = recorder_->write_out(); err != 0) {
        raise_io(err, "write the changes of", recorder_->journal_path());
      }
    }
    if (const int err = recorder_->close_unit(); err != 0) raise_io(err, "write", recorder_->journal_path());
    recorder_->remember_index_files();
    done_ = true;
  });
}

bool WriteUnit::rollback() {
  if (done_) return true;
  done_ = true;
  recorder_->stop();
  try {
    roll_back_journal(recorder_->journal_fd(), recorder_->journal_path(), recorder_->durable());
    return true;
  } catch (const std::exception&) {
    registry().journal_left = true;  // the journal stays: the next look rolls it back
    return false;
  }
}

std::uint64_t WriteUnit::journal_bytes() const { return recorder_ ? recorder_->bytes() : 0; }

bool durable_units() {
  const Ajuste a = LeerAjuste("SINCRONIZAR");
  if (const bool* b = std::get_if<bool>(&a)) return *b;
  const std::string& t = std::get<std::string>(a);
  return t == "1" || t == "-1";
}

bool journal_left_behind() { return registry().journal_left; }

namespace {

// Whether the company's journal holds an open unit (the journal kept open
// in f when it exists; a company without one never had a unit).
bool unit_left_in(CompanyFiles& f, const std::string& folder, const std::string& code) {
  if (f.journal_fd < 0) {
    const std::string journal = unit_journal_path(folder, code);
    const int fd = disk::open(journal.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (disk::fstat(fd, &st) != 0) {
      disk::close(fd);
      return false;
    }
    f.journal_fd = fd;
    f.journal_dev = st.st_dev;
    f.journal_ino = st.st_ino;
  }
  return unit_open_in(f.journal_fd);
}

}  // namespace

CompanyReadHold::CompanyReadHold(const std::string& folder, const std::string& code) {
  if (registry().unit_active) return;
  for (int round = 0;; ++round) {
    CompanyFiles* files = nullptr;
    try {
      files = &company_files(folder, code);
    } catch (const AutomationError&) {
      return;  // no lock file can be had there: no unit can run there either
    }
    const int fd = files->lock_fd;
    for (;;) {
      const int err = disk::range_lock(fd, F_RDLCK, 0, 1, /*wait=*/true);
      if (err == 0) break;
      if (err != EINTR) raise_io(err, "lock", unit_lock_path(folder, code));
    }
    // Under the shared lock no writer is at work: an open unit in the
    // journal is one whose writer stopped, its changes half made.
    if (!unit_left_in(*files, folder, code)) {
      lock_fd_ = fd;
      return;
    }
    unlock_company(fd);
    // A journal that cannot be rolled back (its disk refuses) is not read
    // past: the books beside it are half changed.
    if (round == 2) raise_io(EIO, "roll back", unit_journal_path(folder, code));
    recover_company(folder, code);
  }
}

CompanyReadHold::~CompanyReadHold() {
  if (lock_fd_ >= 0) unlock_company(lock_fd_);
}

bool recover_company(const std::string& folder, const std::string& code) {
  ServerState::WriteUnits& reg = registry();
  if (reg.unit_active) return false;  // the unit in progress owns the journal there
  const std::string journal = unit_journal_path(folder, code);
  const int fd = disk::open(journal.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;  // no unit was ever opened there
  struct Closer {
    int fd;
    ~Closer() { disk::close(fd); }
  } closer{fd};
  bool rolled = false;
  if (unit_open_in(fd)) {
    // A unit in progress elsewhere, or one whose writer stopped: the lock
    // tells them apart (it waits for the first, and is free for the second).
    CompanyFiles& files = company_files(folder, code);
    lock_company(files.lock_fd, folder, code);
    struct Unlocker {
      int fd;
      ~Unlocker() { unlock_company(fd); }
    } unlocker{files.lock_fd};
    rolled = roll_back_journal(fd, journal, false);
  }
  reg.journal_left = false;
  return rolled;
}

}  // namespace brivane

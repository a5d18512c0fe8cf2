#include "store/write_unit.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "store/index_engine.h"
#include "store/settings.h"

namespace brivane {
namespace {

// Journal layout: a 16-byte header (kMagic, then 8 reserved bytes), then
// records, each:
//   u8 kind | u32 path length | u64 position or size | u32 data length |
//   path | data | u32 checksum of everything before it in the record
// kind kSize: the file's size when the unit first touched it (no data);
// kind kBytes: the bytes at the position before the unit changed them.
constexpr char kMagic[8] = {'B', 'V', 'D', 'E', 'S', 'H', '0', '1'};
constexpr std::size_t kHeaderBytes = 16;
constexpr std::size_t kFixedBytes = 1 + 4 + 8 + 4;
constexpr std::uint8_t kSize = 1, kBytes = 2;
constexpr std::uint32_t kMaxPath = 4096;

std::uint32_t checksum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t get32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
std::uint64_t get64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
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
    return true;  // never made valid: no change followed it
  }
  off_t at = kHeaderBytes;
  for (;;) {
    std::uint8_t fixed[kFixedBytes];
    if (disk::pread_full(fd, fixed, kFixedBytes, at) != static_cast<ssize_t>(kFixedBytes)) break;
    const std::uint8_t kind = fixed[0];
    const std::uint32_t path_len = get32(fixed + 1);
    const std::uint64_t where = get64(fixed + 5);
    const std::uint32_t data_len = get32(fixed + 13);
    if ((kind != kSize && kind != kBytes) || path_len == 0 || path_len > kMaxPath ||
        (kind == kSize && data_len != 0) || data_len > (1u << 30)) {
      break;
    }
    std::vector<std::uint8_t> rec(kFixedBytes + path_len + data_len + 4);
    const auto len = static_cast<ssize_t>(rec.size());
    if (disk::pread_full(fd, rec.data(), rec.size(), at) != len) break;
    if (checksum(rec.data(), rec.size() - 4) != get32(rec.data() + rec.size() - 4)) break;
    JournalRecord r{kind, std::string(reinterpret_cast<const char*>(rec.data() + kFixedBytes), path_len), where,
                    std::vector<std::uint8_t>(rec.begin() + kFixedBytes + path_len, rec.end() - 4)};
    out.push_back(std::move(r));
    at += len;
  }
  return true;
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

// Waits for the exclusive lock of the company's lock file: the open
// descriptor (its lock goes with it), or -1 with errno.
int take_company_lock(const std::string& path) {
  const int fd = disk::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  for (;;) {
    const int err = disk::range_lock(fd, F_WRLCK, 0, 1, /*wait=*/true);
    if (err == 0) return fd;
    if (err != EINTR) {
      disk::close(fd);
      errno = err;
      return -1;
    }
  }
}

// Rolls back the journal at `path` if there is one (the company lock held):
// true when there was one and it is gone.
bool roll_back_file(const std::string& path, bool durable) {
  const int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    raise_io(errno, "open", path);
  }
  const bool ok = apply_journal(fd, durable);
  disk::close(fd);
  if (!ok) raise_io(EIO, "roll back", path);
  if (disk::unlink(path.c_str()) != 0 && errno != ENOENT) raise_io(errno, "remove", path);
  // Whatever the process kept of the restored files (index pages) is of
  // the state rolled back: look again.
  process_index_engine().release_all();
  return true;
}

bool g_unit_active = false;
// A unit of this process could not roll back (the disk refused): its
// journal waits for the next look.
bool g_journal_left = false;

}  // namespace

std::string unit_journal_path(const std::string& folder, const std::string& code) {
  return join_path(folder, std::string(kJournalName) + code + ".BVJ");
}

std::string unit_lock_path(const std::string& folder, const std::string& code) {
  return join_path(folder, std::string(kUnitLockName) + code + ".BVL");
}

// Watches the disk door while the unit runs and journals what it changes.
class WriteUnit::Recorder : public DiskHooks {
 public:
  Recorder(std::string journal, bool durable) : journal_path_(std::move(journal)), durable_(durable) {}
  ~Recorder() override { stop(); }

  void start() {
    journal_fd_ = disk::open(journal_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (journal_fd_ < 0) raise_io(errno, "create", journal_path_);
    std::uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    if (disk::pwrite_full(journal_fd_, header, kHeaderBytes, 0) != static_cast<ssize_t>(kHeaderBytes) ||
        (durable_ && disk::fsync(journal_fd_) != 0)) {
      const int err = errno;
      disk::close(journal_fd_);
      journal_fd_ = -1;
      disk::unlink(journal_path_.c_str());
      raise_io(err, "write", journal_path_);
    }
    end_ = kHeaderBytes;
    previous_ = set_disk_hooks(this);
    installed_ = true;
  }

  // Stops watching and closes what the recorder holds (the journal stays).
  void stop() {
    if (installed_) {
      set_disk_hooks(previous_);
      installed_ = false;
    }
    for (auto& [path, f] : files_) {
      if (f.read_fd >= 0) disk::close(f.read_fd);
      f.read_fd = -1;
    }
    if (journal_fd_ >= 0) disk::close(journal_fd_);
    journal_fd_ = -1;
  }

  // Syncs every file the unit changed (durable mode, before the commit).
  bool sync_files() {
    bool ok = true;
    for (auto& [path, f] : files_) {
      const int fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      if (disk::fsync(fd) != 0) ok = false;
      disk::close(fd);
    }
    return ok;
  }

  const std::string& journal_path() const { return journal_path_; }
  bool durable() const { return durable_; }
  std::uint64_t bytes() const { return end_; }

  int before(DiskCall& call) override {
    if (previous_ != nullptr) {
      if (const int err = previous_->before(call); err != 0) return err;
    }
    if (busy_) return 0;
    if (call.op == DiskOp::Close) {
      fd_paths_.erase(call.fd);
      return 0;
    }
    if ((call.op != DiskOp::Write && call.op != DiskOp::Resize) || call.fd < 0 || call.fd == journal_fd_) return 0;
    busy_ = true;
    const int err = save(call);
    busy_ = false;
    return err;
  }

  void opened(int fd, const char* path) override {
    if (previous_ != nullptr) previous_->opened(fd, path);
    fd_paths_.erase(fd);  // a reused number: told again on first write
  }

 private:
  struct FileState {
    std::uint64_t first_size = 0;
    int read_fd = -1;
    std::map<std::uint64_t, std::uint64_t> saved;  // [start, end) ranges saved
  };

  // The path of fd, asked of the system once per descriptor.
  const std::string& path_of(int fd) {
    auto it = fd_paths_.find(fd);
    if (it == fd_paths_.end()) it = fd_paths_.emplace(fd, disk::fd_path(fd)).first;
    return it->second;
  }

  int save(const DiskCall& call) {
    const std::string& path = path_of(call.fd);
    if (path.empty()) return EIO;  // a change the journal could not undo
    auto [it, first] = files_.try_emplace(path);
    FileState& f = it->second;
    if (first) {
      struct stat st {};
      if (disk::fstat(call.fd, &st) != 0) return errno;
      if (!S_ISREG(st.st_mode)) {
        files_.erase(it);
        return 0;
      }
      f.first_size = static_cast<std::uint64_t>(st.st_size);
      f.read_fd = disk::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (f.read_fd < 0) return errno;
      if (const int err = append(kSize, path, f.first_size, nullptr, 0); err != 0) return err;
    }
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
    if (from >= to) return 0;
    return save_range(path, f, from, to);
  }

  // Saves the parts of [from, to) not saved yet.
  int save_range(const std::string& path, FileState& f, std::uint64_t from, std::uint64_t to) {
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
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(b - a));
      const ssize_t n = disk::pread_full(f.read_fd, bytes.data(), bytes.size(), static_cast<off_t>(a));
      if (n < 0) return errno;
      bytes.resize(static_cast<std::size_t>(n));  // the file may be shorter now: what is there
      if (const int err = append(kBytes, path, a, bytes.data(), bytes.size()); err != 0) return err;
      mark(f, a, b);
    }
    return 0;
  }

  static void mark(FileState& f, std::uint64_t a, std::uint64_t b) {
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

  int append(std::uint8_t kind, const std::string& path, std::uint64_t where, const std::uint8_t* data,
             std::size_t len) {
    std::vector<std::uint8_t> rec;
    rec.reserve(kFixedBytes + path.size() + len + 4);
    rec.push_back(kind);
    put32(rec, static_cast<std::uint32_t>(path.size()));
    put64(rec, where);
    put32(rec, static_cast<std::uint32_t>(len));
    rec.insert(rec.end(), path.begin(), path.end());
    if (len != 0) rec.insert(rec.end(), data, data + len);
    put32(rec, checksum(rec.data(), rec.size()));
    if (disk::pwrite_full(journal_fd_, rec.data(), rec.size(), static_cast<off_t>(end_)) !=
        static_cast<ssize_t>(rec.size())) {
      return errno != 0 ? errno : EIO;
    }
    if (durable_ && disk::fsync(journal_fd_) != 0) return errno;
    end_ += rec.size();
    return 0;
  }

  std::string journal_path_;
  bool durable_;
  int journal_fd_ = -1;
  std::uint64_t end_ = 0;
  DiskHooks* previous_ = nullptr;
  bool installed_ = false;
  bool busy_ = false;
  std::map<int, std::string> fd_paths_;
  std::map<std::string, FileState> files_;
};

WriteUnit::WriteUnit(const std::string& folder, const std::string& code, bool durable) {
  if (g_unit_active) raise_io(EBUSY, "begin a unit inside another in", folder);
  const std::string lock = unit_lock_path(folder, code);
  lock_fd_ = take_company_lock(lock);
  if (lock_fd_ < 0) raise_io(errno, "lock", lock);
  try {
    roll_back_file(unit_journal_path(folder, code), durable);
    recorder_ = std::make_unique<Recorder>(unit_journal_path(folder, code), durable);
    recorder_->start();
  } catch (...) {
    recorder_.reset();
    disk::close(lock_fd_);
    throw;
  }
  g_unit_active = true;
}

WriteUnit::~WriteUnit() {
  if (!done_) rollback();
  recorder_.reset();
  if (lock_fd_ >= 0) disk::close(lock_fd_);  // releases the company's write lock
  g_unit_active = false;
}

void WriteUnit::commit() {
  if (done_) return;
  const std::string path = recorder_->journal_path();
  const bool durable = recorder_->durable();
  if (durable && !recorder_->sync_files()) raise_io(EIO, "sync the files of", path);
  recorder_->stop();
  if (disk::unlink(path.c_str()) != 0 && errno != ENOENT) raise_io(errno, "remove", path);
  done_ = true;
}

bool WriteUnit::rollback() {
  if (done_) return true;
  done_ = true;
  const std::string path = recorder_->journal_path();
  const bool durable = recorder_->durable();
  recorder_->stop();
  try {
    roll_back_file(path, durable);
    return true;
  } catch (const std::exception&) {
    g_journal_left = true;  // the journal stays: the next look rolls it back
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

bool journal_left_behind() { return g_journal_left; }

bool recover_company(const std::string& folder, const std::string& code) {
  if (g_unit_active) return false;  // the unit in progress owns the journal there
  const std::string journal = unit_journal_path(folder, code);
  struct stat st {};
  if (disk::stat(journal.c_str(), &st) != 0) return false;  // the common case: nothing to do
  const std::string lock = unit_lock_path(folder, code);
  const int fd = take_company_lock(lock);
  if (fd < 0) raise_io(errno, "lock", lock);
  bool rolled = false;
  try {
    rolled = roll_back_file(journal, false);
  } catch (...) {
    disk::close(fd);
    throw;
  }
  disk::close(fd);
  g_journal_left = false;
  return rolled;
}

}  // namespace brivane

// The one door to the disk.
//
// Every file system call of the library (open, close, read, write, sync,
// size change, lock, stat, rename, remove, folder making and listing,
// mapping) goes through the functions below; nothing else in src/ calls
// the system for a file (scripts/check-disk-door holds the rule). They keep
// the system's own conventions: -1 (or null) and errno on failure, the
// result of the call otherwise, and interrupted calls are left to the
// caller's retry loop as before.
//
// The door exists so that one object can watch or refuse what the store
// does to the disk: the fault injection of the reliability tests (fail the
// n-th write with ENOSPC, make a write short, refuse a lock) and the undo
// journal that keeps a unit of writes whole (it must see every byte range
// before it changes, including the stores into a shared mapping, which is
// why writers through a mapping call before_mapped_write() first).
//
// Hooks belong to the thread that installs them (one pointer per thread, set
// and cleared by whoever installs them: a test, a campaign, a unit of
// writes) and see that thread's calls only: in a process that serves
// requests on several threads, the unit one thread is writing must not
// journal, nor race over, what the others write (an access log, the
// sessions). With none installed every function is the bare system call.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace brivane {

enum class DiskOp : std::uint8_t {
  Open,
  Close,  // reported, never refused: a descriptor is always released
  Read,
  Write,  // pwrite, write, and a store into a shared mapping
  Sync,
  Resize,
  Lock,  // fcntl range locks and flock share modes
  Stat,
  Rename,
  Remove,
  MakeFolder,
  List,
  Map,
};

// One call as the hooks see it. `pos` is kNoPosition for sequential reads
// and writes; `len` is the byte count of a transfer, the new size of a
// Resize, or the range length of a Lock.
struct DiskCall {
  static constexpr std::uint64_t kNoPosition = ~std::uint64_t{0};
  DiskOp op;
  int fd = -1;
  const char* path = nullptr;   // Open, Stat, Rename (source), Remove, ...
  const char* path2 = nullptr;  // Rename (target)
  std::uint64_t pos = kNoPosition;
  std::uint64_t len = 0;
  // A store into a shared mapping: the len bytes at pos as they are now
  // (an undo journal copies them from here instead of reading the file).
  const void* bytes_now = nullptr;
};

class DiskHooks {
 public:
  virtual ~DiskHooks() = default;
  // Before a call: 0 lets it run; an errno makes it fail with that errno
  // and nothing done. For Read and Write, lowering call.len (never to 0)
  // makes the transfer short.
  virtual int before(DiskCall& call) = 0;
  // After an open that succeeded: the descriptor and the path given.
  virtual void opened(int /*fd*/, const char* /*path*/) {}

  // Holding writes (a durable write unit keeps a unit's changes to record
  // files in memory until it ends, see store/write_unit.h). While
  // holds_writes(-1) is true nobody stores through a shared mapping of a
  // file, nor reads through one of a file whose writes are held (what a
  // mapping shows is the disk's state, not the held one), and the door asks serve() about every positioned read, every
  // positioned write and every size change, after before() let it run:
  // true when the hooks did it themselves, with `result` what the call
  // gives (-1 with errno set on failure). For Read and Write `buf` is the
  // caller's buffer; for Resize call.len is the new size.
  // With fd -1: whether writes are held at all (no store through a
  // mapping then); with a descriptor: whether that file's are (no read
  // through its mapping then).
  virtual bool holds_writes(int /*fd*/) { return false; }
  virtual bool serve(const DiskCall& /*call*/, void* /*buf*/, ssize_t& /*result*/) { return false; }
  // After an fstat or stat that succeeded (fd, or path when fd is -1):
  // the size of a file whose size change is held is the held one.
  virtual void stated(int /*fd*/, const char* /*path*/, struct stat& /*st*/) {}
};

// Installs `hooks` (null: none) and returns the ones it replaces.
DiskHooks* set_disk_hooks(DiskHooks* hooks) noexcept;

namespace disk {

int open(const char* path, int flags, mode_t mode = 0);
int close(int fd);
ssize_t pread(int fd, void* buf, std::size_t len, off_t pos);
ssize_t pwrite(int fd, const void* buf, std::size_t len, off_t pos);
ssize_t read(int fd, void* buf, std::size_t len);
ssize_t write(int fd, const void* buf, std::size_t len);
// pread and pwrite carried on through interrupted calls and short
// transfers until all `len` bytes are moved: `len`, or fewer when a read
// meets the end of the file, or -1 (errno set) when the system refuses.
ssize_t pread_full(int fd, void* buf, std::size_t len, off_t pos);
ssize_t pwrite_full(int fd, const void* buf, std::size_t len, off_t pos);
int fsync(int fd);
// The file's data (and the size that reaches it) on the disk, not its
// times: the cheaper sync of a file changed in place.
int fdatasync(int fd);
// fdatasync of every descriptor of `fds`, the syncs running at once: the
// file system then joins them into one commit and one flush of the disk's
// cache where one after another each waits for its own. The hooks see
// each sync first, in order, on the calling thread, before any runs (a
// refused one refuses the whole call and none runs). Returns when every
// sync has ended: 0, or the errno of the first that failed.
int fdatasync_all(const int* fds, std::size_t count);
int ftruncate(int fd, off_t len);
int fstat(int fd, struct stat* st);
int stat(const char* path, struct stat* st);
int lstat(const char* path, struct stat* st);
int access(const char* path, int how);
// An open-file-description lock of type F_RDLCK, F_WRLCK or F_UNLCK on
// [pos, pos + len): 0, or the errno. Without `wait` it never waits
// (F_OFD_SETLK); with it, it waits for other holders (F_OFD_SETLKW) and may
// give EINTR.
int range_lock(int fd, short type, std::uint64_t pos, std::uint64_t len, bool wait = false);
int flock(int fd, int how);
int rename(const char* from, const char* to);
int unlink(const char* path);
int mkdir(const char* path, mode_t mode);
DIR* opendir(const char* path);
int closedir(DIR* dir);
// mmap of the whole [0, len) of fd, shared; MAP_FAILED on failure.
void* map(int fd, std::size_t len, int prot);
int unmap(void* base, std::size_t len);
// The path an open descriptor was opened on (as the system reports it);
// empty when it cannot be told.
std::string fd_path(int fd);
// To be called before storing `len` bytes at `pos` of fd through a shared
// mapping: 0 lets the store go ahead, an errno refuses it.
int before_mapped_write(int fd, std::uint64_t pos, std::size_t len, const void* bytes_now);
// Whether the hooks hold writes in memory (DiskHooks::holds_writes): with
// fd -1, at all (no store through a shared mapping meanwhile); with a
// descriptor, that file's (no read through its mapping).
bool holding_writes(int fd = -1);
// Whether the calling thread has hooks installed.
bool hooked();
// Counts that move after calls of this process: `writes` after every call
// that may change what a stat answers (writes, size changes, creations,
// renames, removals), `locks` after every lock taken (a lock waited for
// may follow another process's changes).
struct ChangeCounts {
  std::uint64_t writes = 0, locks = 0;
};
ChangeCounts change_counts();

// Change notification (inotify) for the stat cache (stat_cache.h): a
// non-blocking instance, a watch added to it (IN_MASK_ADD: masks join), a
// read of its pending events (-1 with EAGAIN when none).
int watch_open();
int watch_add(int fd, const char* path, std::uint32_t mask);
ssize_t watch_read(int fd, void* buf, std::size_t len);
// Whether the folder is on a local file system, where every change made by
// any process reaches the change notification (not a network share).
bool on_local_disk(const char* folder);

}  // namespace disk
}  // namespace brivane

#include "platform/disk.h"
#include "platform/file_moves.h"
#include "platform/real_path.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace brivane {
namespace {

// Per thread: a unit of writes watches the thread that writes it, and the
// calls of the process's other threads (a service's access log, its
// sessions) neither enter that unit's journal nor race with its recorder.
thread_local DiskHooks* g_hooks = nullptr;

// Calls after which a stat may answer otherwise (see disk::change_counts()):
// counted when they return, so that a reader of a count that sees one also
// sees its change notification queued.
std::atomic<std::uint64_t> g_writes{0};
std::atomic<std::uint64_t> g_locks{0};

template <typename T>
T counted(T result) {
  g_writes.fetch_add(1, std::memory_order_release);
  return result;
}

// Asks the hooks about `call`: true when it may run. A refusal sets errno.
bool allowed(DiskHooks* h, DiskCall& call) {
  const int err = h->before(call);
  if (err == 0) return true;
  errno = err;
  return false;
}

std::uint64_t position(off_t pos) { return static_cast<std::uint64_t>(pos); }

// Runs `run` when the hooks (if any) let `call` through; otherwise gives
// `refused` with errno set as they said.
template <typename Result, typename Run>
Result guarded(DiskCall call, Result refused, Run run) {
  DiskHooks* h = g_hooks;
  if (h != nullptr && !allowed(h, call)) return refused;
  return run();
}

// The transfer length after the hooks: never more than asked, never 0.
std::size_t granted(const DiskCall& call, std::size_t asked) {
  if (call.len == 0 || call.len > asked) return asked;
  return static_cast<std::size_t>(call.len);
}

// Every call below is made again when it is interrupted (EINTR), whether the
// system or the hooks say so: no caller sees EINTR (the retry loops callers
// kept from before are now never taken).
// Runs `call` again while it fails with EINTR: a signal that arrives while
// the system waits (for a lock, a slow disk, a file system over the
// network) is not a failure of the call. Nothing a caller asks of the door
// ends early because of one. Close is the exception: the descriptor is gone
// whatever it answers, and a second close could release another's.
template <typename Call>
auto again_if_interrupted(Call call) {
  for (;;) {
    auto r = call();
    if (!(r == -1 && errno == EINTR)) return r;
  }
}

// One attempt of each call of the door.

int open_once(const char* path, int flags, mode_t mode) {
  DiskHooks* h = g_hooks;
  if (h != nullptr) {
    DiskCall call{DiskOp::Open, -1, path};
    if (!allowed(h, call)) return -1;
  }
  const int fd = (flags & (O_CREAT | O_TRUNC)) != 0 ? counted(::open(path, flags, mode)) : ::open(path, flags, mode);
  if (h != nullptr && fd >= 0) h->opened(fd, path);
  return fd;
}

ssize_t pread_once(int fd, void* buf, std::size_t len, off_t pos) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Read, fd, nullptr, nullptr, position(pos), len};
    if (!allowed(h, call)) return -1;
    len = granted(call, len);
    call.len = len;
    if (ssize_t served = 0; h->serve(call, buf, served)) return served;
  }
  return ::pread(fd, buf, len, pos);
}

ssize_t pwrite_once(int fd, const void* buf, std::size_t len, off_t pos) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Write, fd, nullptr, nullptr, position(pos), len};
    if (!allowed(h, call)) return -1;
    len = granted(call, len);
    call.len = len;
    if (ssize_t served = 0; h->serve(call, const_cast<void*>(buf), served)) return served;
  }
  return counted(::pwrite(fd, buf, len, pos));
}

ssize_t read_once(int fd, void* buf, std::size_t len) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Read, fd, nullptr, nullptr, DiskCall::kNoPosition, len};
    if (!allowed(h, call)) return -1;
    len = granted(call, len);
  }
  return ::read(fd, buf, len);
}

ssize_t write_once(int fd, const void* buf, std::size_t len) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Write, fd, nullptr, nullptr, DiskCall::kNoPosition, len};
    if (!allowed(h, call)) return -1;
    len = granted(call, len);
  }
  return counted(::write(fd, buf, len));
}

int fsync_once(int fd) {
  return guarded(DiskCall{DiskOp::Sync, fd}, -1, [&] { return ::fsync(fd); });
}

int fdatasync_once(int fd) {
  return guarded(DiskCall{DiskOp::Sync, fd}, -1, [&] { return ::fdatasync(fd); });
}

int ftruncate_once(int fd, off_t len) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Resize, fd, nullptr, nullptr, 0, position(len)};
    if (!allowed(h, call)) return -1;
    if (ssize_t served = 0; h->serve(call, nullptr, served)) return static_cast<int>(served);
  }
  return counted(::ftruncate(fd, len));
}

int fstat_once(int fd, struct stat* st) {
  DiskHooks* h = g_hooks;
  if (h != nullptr) {
    DiskCall call{DiskOp::Stat, fd};
    if (!allowed(h, call)) return -1;
  }
  const int r = ::fstat(fd, st);
  if (h != nullptr && r == 0) h->stated(fd, nullptr, *st);
  return r;
}

int stat_once(const char* path, struct stat* st) {
  DiskHooks* h = g_hooks;
  if (h != nullptr) {
    DiskCall call{DiskOp::Stat, -1, path};
    if (!allowed(h, call)) return -1;
  }
  const int r = ::stat(path, st);
  if (h != nullptr && r == 0) h->stated(-1, path, *st);
  return r;
}

int lstat_once(const char* path, struct stat* st) {
  return guarded(DiskCall{DiskOp::Stat, -1, path}, -1, [&] { return ::lstat(path, st); });
}

int access_once(const char* path, int how) {
  return guarded(DiskCall{DiskOp::Stat, -1, path}, -1, [&] { return ::access(path, how); });
}

int flock_once(int fd, int how) {
  return guarded(DiskCall{DiskOp::Lock, fd}, -1, [&] {
    const int r = ::flock(fd, how);
    if (r == 0 && (how & LOCK_UN) == 0) g_locks.fetch_add(1, std::memory_order_release);
    return r;
  });
}

int rename_once(const char* from, const char* to) {
  return guarded(DiskCall{DiskOp::Rename, -1, from, to}, -1, [&] { return counted(::rename(from, to)); });
}

int unlink_once(const char* path) {
  return guarded(DiskCall{DiskOp::Remove, -1, path}, -1, [&] { return counted(::unlink(path)); });
}

int mkdir_once(const char* path, mode_t mode) {
  return guarded(DiskCall{DiskOp::MakeFolder, -1, path}, -1, [&] { return counted(::mkdir(path, mode)); });
}

}  // namespace

DiskHooks* set_disk_hooks(DiskHooks* hooks) noexcept { return std::exchange(g_hooks, hooks); }

namespace disk {

int open(const char* path, int flags, mode_t mode) {
  return again_if_interrupted([&] { return open_once(path, flags, mode); });
}

int close(int fd) {
  if (DiskHooks* h = g_hooks) {
    DiskCall call{DiskOp::Close, fd};
    h->before(call);  // reported only
  }
  return ::close(fd);
}

ssize_t pread(int fd, void* buf, std::size_t len, off_t pos) {
  return again_if_interrupted([&] { return pread_once(fd, buf, len, pos); });
}

ssize_t pwrite(int fd, const void* buf, std::size_t len, off_t pos) {
  return again_if_interrupted([&] { return pwrite_once(fd, buf, len, pos); });
}

ssize_t pread_full(int fd, void* buf, std::size_t len, off_t pos) {
  auto* out = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = pread(fd, out + done, len - done, pos + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t pwrite_full(int fd, const void* buf, std::size_t len, off_t pos) {
  const auto* in = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < len) {
    const ssize_t n = pwrite(fd, in + done, len - done, pos + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {  // a regular file never takes nothing; do not spin
      errno = EIO;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t read(int fd, void* buf, std::size_t len) {
  return again_if_interrupted([&] { return read_once(fd, buf, len); });
}

ssize_t write(int fd, const void* buf, std::size_t len) {
  return again_if_interrupted([&] { return write_once(fd, buf, len); });
}

int fdatasync_all(const int* fds, std::size_t count) {
  if (count == 0) return 0;
  if (DiskHooks* h = g_hooks) {
    for (std::size_t i = 0; i < count; ++i) {
      DiskCall call{DiskOp::Sync, fds[i]};
      if (!allowed(h, call)) return errno;
    }
  }
  const auto sync_one = [](int fd) {
    return again_if_interrupted([&] { return ::fdatasync(fd); }) == 0 ? 0 : errno;
  };
  if (count == 1) return sync_one(fds[0]);
  // One thread per file past the first, which this thread syncs itself; a
  // thread that cannot be started leaves its file to this thread.
  std::vector<int> errors(count, 0);
  std::vector<std::thread> helpers;
  helpers.reserve(count - 1);
  std::vector<std::size_t> left;
  for (std::size_t i = 1; i < count; ++i) {
    try {
      helpers.emplace_back([&errors, &sync_one, fds, i] { errors[i] = sync_one(fds[i]); });
    } catch (const std::system_error&) {
      left.push_back(i);
    }
  }
  errors[0] = sync_one(fds[0]);
  for (const std::size_t i : left) errors[i] = sync_one(fds[i]);
  for (std::thread& t : helpers) t.join();
  for (const int err : errors) {
    if (err != 0) return err;
  }
  return 0;
}

int fsync(int fd) {
  return again_if_interrupted([&] { return fsync_once(fd); });
}

int fdatasync(int fd) {
  return again_if_interrupted([&] { return fdatasync_once(fd); });
}

int ftruncate(int fd, off_t len) {
  return again_if_interrupted([&] { return ftruncate_once(fd, len); });
}

int fstat(int fd, struct stat* st) {
  return again_if_interrupted([&] { return fstat_once(fd, st); });
}

int stat(const char* path, struct stat* st) {
  return again_if_interrupted([&] { return stat_once(path, st); });
}

int lstat(const char* path, struct stat* st) {
  return again_if_interrupted([&] { return lstat_once(path, st); });
}

int access(const char* path, int how) {
  return again_if_interrupted([&] { return access_once(path, how); });
}

int range_lock(int fd, short type, std::uint64_t pos, std::uint64_t len, bool wait) {
  for (;;) {
    if (DiskHooks* h = g_hooks) {
      DiskCall call{DiskOp::Lock, fd, nullptr, nullptr, pos, len};
      if (const int err = h->before(call); err != 0) {
        if (err == EINTR) continue;
        return err;
      }
    }
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(pos);
    fl.l_len = static_cast<off_t>(len);
    fl.l_pid = 0;  // required by open-file-description locks
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) {
      if (type != F_UNLCK) g_locks.fetch_add(1, std::memory_order_release);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int flock(int fd, int how) {
  return again_if_interrupted([&] { return flock_once(fd, how); });
}

int rename(const char* from, const char* to) {
  return again_if_interrupted([&] { return rename_once(from, to); });
}

int rmdir(const char* path) {
  return again_if_interrupted(
      [&] { return guarded(DiskCall{DiskOp::Remove, -1, path}, -1, [&] { return counted(::rmdir(path)); }); });
}

int unlink(const char* path) {
  return again_if_interrupted([&] { return unlink_once(path); });
}

int mkdir(const char* path, mode_t mode) {
  return again_if_interrupted([&] { return mkdir_once(path, mode); });
}

DIR* opendir(const char* path) {
  for (;;) {
    DIR* d = guarded(DiskCall{DiskOp::List, -1, path}, static_cast<DIR*>(nullptr), [&] { return ::opendir(path); });
    if (d != nullptr || errno != EINTR) return d;
  }
}

int closedir(DIR* dir) { return ::closedir(dir); }

void* map(int fd, std::size_t len, int prot) {
  for (;;) {
    void* m = guarded(DiskCall{DiskOp::Map, fd, nullptr, nullptr, 0, len}, MAP_FAILED,
                      [&] { return ::mmap(nullptr, len, prot, MAP_SHARED, fd, 0); });
    if (m != MAP_FAILED || errno != EINTR) return m;
  }
}

int unmap(void* base, std::size_t len) { return ::munmap(base, len); }

std::string fd_path(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string real_path(const char* path) {
  std::string out;
  guarded(DiskCall{DiskOp::Stat, -1, path}, -1, [&] {
    char* resolved = ::realpath(path, nullptr);
    if (!resolved) return -1;
    out = resolved;
    std::free(resolved);
    return 0;
  });
  return out;
}

int before_mapped_write(int fd, std::uint64_t pos, std::size_t len, const void* bytes_now) {
  if (DiskHooks* h = g_hooks) {
    for (;;) {
      DiskCall call{DiskOp::Write, fd, nullptr, nullptr, pos, len, bytes_now};
      if (const int err = h->before(call); err != EINTR) return err;
    }
  }
  return 0;
}

bool holding_writes(int fd) {
  DiskHooks* h = g_hooks;
  return h != nullptr && h->holds_writes(fd);
}

bool hooked() { return g_hooks != nullptr; }

ChangeCounts change_counts() {
  return ChangeCounts{g_writes.load(std::memory_order_acquire), g_locks.load(std::memory_order_acquire)};
}

int watch_open() { return ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC); }

int watch_add(int fd, const char* path, std::uint32_t mask) {
  return ::inotify_add_watch(fd, path, mask | IN_MASK_ADD);
}

ssize_t watch_read(int fd, void* buf, std::size_t len) {
  ssize_t n;
  do {
    n = ::read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

bool on_local_disk(const char* folder) {
  struct statfs fs {};
  if (::statfs(folder, &fs) != 0) return false;
  // The file systems of local disks and memory. Network shares (NFS, SMB,
  // and file systems in user space, which may be either) are not among
  // them: a change made on another machine never reaches this one's
  // notification.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0x858458F6UL:  // ramfs
    case 0x794C7630UL:  // overlay
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
    case 0x3153464AUL:  // jfs
      return true;
    default:
      return false;
  }
}

}  // namespace disk
}  // namespace brivane

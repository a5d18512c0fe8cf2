// The stat cache answers an unchanged file from memory and never answers
// for a file that changed: every kind of change, by this process or
// another, is seen by the next call.
#include "platform/stat_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "support/disk_faults.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

using testing_support::DiskFaults;
using testing_support::TempRoot;
namespace fs = std::filesystem;

// Replaces the file unless append is set; the stream closes at the end of the statement, before
// any later stat.
void spill(const std::string& path, const std::string& bytes, bool append = false) {
  std::ofstream(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc)) << bytes;
}

// What the system says now, beside what the cache says.
void expect_same_as_system(const std::string& path, const std::string& step) {
  // Zeroed buffers and a cleared errno before each call keep stale values from matching by chance.
  struct stat real {}, cached {};
  errno = 0;
  const int r = ::stat(path.c_str(), &real);
  const int real_errno = errno;
  errno = 0;
  const int c = cached_stat(path.c_str(), &cached);
  // Return codes must agree; on failure only errno is compared, on success the inode, size, mode,
  // link count and the nanosecond parts of both times.
  ASSERT_EQ(c, r) << step;
  if (r != 0) {
    EXPECT_EQ(errno, real_errno) << step;
    return;
  }
  EXPECT_EQ(cached.st_ino, real.st_ino) << step;
  EXPECT_EQ(cached.st_size, real.st_size) << step;
  EXPECT_EQ(cached.st_mode, real.st_mode) << step;
  EXPECT_EQ(cached.st_nlink, real.st_nlink) << step;
  EXPECT_EQ(cached.st_mtim.tv_nsec, real.st_mtim.tv_nsec) << step;
  EXPECT_EQ(cached.st_ctim.tv_nsec, real.st_ctim.tv_nsec) << step;
}

// Stats the file until the cache answers it (the first stats after a
// change ask the system): the next change is then seen, or missed, by a
// cache that holds the file.
void settle_in_cache(const std::string& path, const std::string& step) {
  struct stat st {};
  // Up to four calls; a call counts as answered from the cache when the answered counter grows by
  // exactly one.
  for (int i = 0; i < 4; ++i) {
    const StatCacheCounters before = stat_cache_counters();
    cached_stat(path.c_str(), &st);
    if (stat_cache_counters().answered == before.answered + 1) return;
  }
  ADD_FAILURE() << step << ": never answered from the cache";
}

TEST(StatCache, AnswersAnUnchangedFileAndSeesEveryChange) {
  TempRoot root("stat_cache");
  // Paths through a symbolic link, with .. or relative are always asked of the system, as the last
  // test shows, so only the canonical path can settle in the cache.
  const std::string real_root = fs::canonical(root.path()).string();
  const std::string folder = real_root + "/books";
  fs::create_directories(folder);
  const std::string path = folder + "/EXTRA01.BVD";
  spill(path, "0123456789");

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"bytes appended", [&] { spill(path, "abc", true); }},
      {"rewritten at the same size", [&] { spill(path, "ABCDEFGHIJKLM"); }},
      {"cut short", [&] { ASSERT_EQ(::truncate(path.c_str(), 4), 0); }},
      {"rights changed", [&] { ASSERT_EQ(::chmod(path.c_str(), 0600), 0); }},
      {"another file renamed over it",
       [&] {
         // The rename puts a different inode at the same path.
         spill(folder + "/new", "another file");
         fs::rename(folder + "/new", path);
       }},
      {"removed", [&] { fs::remove(path); }},
      {"made again", [&] { spill(path, "again"); }},
      {"a second link made",
       [&] { ASSERT_EQ(::link(path.c_str(), (real_root + "/second").c_str()), 0); }},
      {"written through the second link", [&] { spill(real_root + "/second", "xyzxyzxyzxyz", true); }},
      {"the second link removed", [&] { fs::remove(real_root + "/second"); }},
      {"written by another process",
       [&] {
         // A forked child appends, so the change is made outside this process.
         const pid_t child = ::fork();
         if (child == 0) {
           const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
           const bool ok = fd >= 0 && ::write(fd, "child", 5) == 5;
           ::_exit(ok ? 0 : 1);
         }
         int status = 0;
         ASSERT_EQ(::waitpid(child, &status, 0), child);
         ASSERT_EQ(status, 0);
       }},
      {"its folder renamed away and another put in its place",
       [&] {
         fs::rename(folder, real_root + "/books.old");
         fs::create_directories(folder);
         spill(path, "the restored books, longer");
       }},
      {"the folder above renamed away and another put in its place",
       [&] {
         const std::string above = real_root;
         // Renames the whole root; create_directories rebuilds the chain, and the old tree,
         // books.old included, is removed at the end.
         fs::rename(above, above + ".old");
         fs::create_directories(folder);
         spill(path, "x");
       }},
  };
  for (const Change& c : changes) {
    // A file with two links is never kept; the other steps start cached.
    struct stat st {};
    // After the removal step the stat fails, so the step that makes the file again starts
    // uncached.
    if (::stat(path.c_str(), &st) == 0 && st.st_nlink == 1) settle_in_cache(path, c.what);
    c.make();
    expect_same_as_system(path, c.what);
    // Asked twice, so the first answer after a change and the one after it must both agree with
    // the system.
    expect_same_as_system(path, std::string(c.what) + ", asked again");
  }
  fs::remove_all(real_root + ".old");
}

// Appends through raw system calls in a forked child; status 0 means the child wrote every byte.
void append_in_child(const std::string& path, const char* bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    const bool ok = fd >= 0 && ::write(fd, bytes, std::strlen(bytes)) == static_cast<ssize_t>(std::strlen(bytes));
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
}

off_t cached_size(const std::string& path) {
  struct stat st {};
  // On failure the zeroed buffer gives size 0, so the size checks fail too.
  EXPECT_EQ(cached_stat(path.c_str(), &st), 0);
  return st.st_size;
}

// Inside a window the answers hold as of its start, until this process
// changes a file or takes a lock (after which another's change may show);
// every window starts by reading the events.
TEST(StatCache, AWindowReadsTheEventsAtItsStartAndAfterEachLockOrWrite) {
  TempRoot root("stat_cache_window");
  const std::string folder = fs::canonical(root.path()).string();
  const std::string path = folder + "/EXTRA01.BVD";
  const std::string other = folder + "/UNIDAD01.BVL";
  spill(path, "0123456789");
  spill(other, "");
  settle_in_cache(path, "before the windows");
  {
    const StatWindow window;
    // Sizes through the test: 10 at first, 13 after abc, 15 after de, 16 after f and 17 after g.
    EXPECT_EQ(cached_size(path), 10);
    const std::uint64_t polls = stat_cache_counters().polls;
    append_in_child(path, "abc");
    EXPECT_EQ(cached_size(path), 10) << "as of the window's start";
    // The polls counter is unchanged: another process's append alone gives the window no cause to
    // read the events.
    EXPECT_EQ(stat_cache_counters().polls, polls) << "no reading without a cause";
    const int fd = disk::open(other.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Taking a lock is a cause to read the events, so the append made before it now shows.
    ASSERT_EQ(disk::range_lock(fd, F_RDLCK, 0, 1, true), 0);
    EXPECT_EQ(cached_size(path), 13) << "after a lock was taken";
    ASSERT_EQ(disk::range_lock(fd, F_UNLCK, 0, 1), 0);
    disk::close(fd);
    append_in_child(path, "de");
    // A write by this process, even to another file, is also a cause, which brings in the child's
    // second append.
    const int own = disk::open(other.c_str(), O_WRONLY);
    ASSERT_EQ(disk::write(own, "x", 1), 1);
    disk::close(own);
    EXPECT_EQ(cached_size(path), 15) << "after a write of this process";
  }
  append_in_child(path, "f");
  {
    // A new window reads the events at its start, so the append made between windows shows.
    const StatWindow window;
    EXPECT_EQ(cached_size(path), 16) << "a new window";
  }
  append_in_child(path, "g");
  EXPECT_EQ(cached_size(path), 17) << "outside any window";
}

// A process that writes stops watching (each write to a watched file would
// cost it an event) and watches again once two calls in a row begin after
// a quiet spell.
TEST(StatCache, AWriterStopsWatchingAndAQuietCallWatchesAgain) {
  TempRoot root("stat_cache_writer");
  const std::string folder = fs::canonical(root.path()).string();
  const std::string path = folder + "/PLANC01.BVD";
  const std::string written = folder + "/EXTRA01.BVD";
  spill(path, "accounts");
  spill(written, "");
  const int fd = disk::open(written.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Each call writes through fd, making this process a writer; after that write, two stats in the
  // same window are still asked of the system.
  for (int call = 0; call < 3; ++call) {
    const StatWindow window;
    EXPECT_EQ(cached_size(path), 8);
    ASSERT_EQ(disk::write(fd, "line", 4), 4);
    const StatCacheCounters before = stat_cache_counters();
    EXPECT_EQ(cached_size(path), 8);
    EXPECT_EQ(cached_size(path), 8);
    EXPECT_EQ(stat_cache_counters().answered, before.answered) << "call " << call << ": a writer asks the system";
  }
  disk::close(fd);
  for (int call = 0; call < 3; ++call) {
    const StatWindow window;
    cached_size(path);
    const StatCacheCounters before = stat_cache_counters();
    EXPECT_EQ(cached_size(path), 8);
    // Call 0 still asks the system; calls 1 and 2, the second and third quiet calls in a row, are
    // answered from the cache.
    if (call > 0) {
      EXPECT_EQ(stat_cache_counters().answered, before.answered + 1) << "quiet call " << call;
    } else {
      EXPECT_EQ(stat_cache_counters().answered, before.answered) << "quiet call " << call;
    }
  }
  append_in_child(path, "!");
  const StatWindow window;
  // 8 bytes plus the appended ! give 9, seen through the renewed watch.
  EXPECT_EQ(cached_size(path), 9) << "a change after the watch began again";
}

TEST(StatCache, ACallUnderDiskHooksIsTheHooksOwn) {
  TempRoot root("stat_cache_hooks");
  const std::string folder = fs::canonical(root.path()).string();
  const std::string path = folder + "/IVA0101.BVD";
  spill(path, "records");
  settle_in_cache(path, "before the hooks");
  {
    // A stat the hooks refuse fails even though the file is unchanged.
    DiskFaults faults({DiskOp::Stat});
    // The hooks fail the first stat they see with EIO, though the cache holds this unchanged file.
    faults.fail_at(1, EIO);
    struct stat st {};
    errno = 0;
    EXPECT_EQ(cached_stat(path.c_str(), &st), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(faults.failed(), 1u);
  }
  // With the hooks gone the cache answers as the system does again.
  expect_same_as_system(path, "after the hooks");
}

TEST(StatCache, PathsThatCannotBeWatchedSoundlyAreAlwaysAsked) {
  TempRoot root("stat_cache_unwatched");
  const std::string folder = fs::canonical(root.path()).string();
  fs::create_directories(folder + "/real");
  fs::create_directory_symlink(folder + "/real", folder + "/link");
  spill(folder + "/real/DATOS01.BVD", "data");
  // A path through a symbolic link, one with .., and a relative one.
  for (const std::string& path : {folder + "/link/DATOS01.BVD", folder + "/real/../real/DATOS01.BVD",
                                  std::string("relative/DATOS01.BVD")}) {
    struct stat st {};
    cached_stat(path.c_str(), &st);
    const StatCacheCounters before = stat_cache_counters();
    // The first call primes; the second is still asked of the system, once, and not answered from
    // the cache.
    cached_stat(path.c_str(), &st);
    EXPECT_EQ(stat_cache_counters().answered, before.answered) << path;
    EXPECT_EQ(stat_cache_counters().asked, before.asked + 1) << path;
  }
}

}  // namespace
}  // namespace brivane

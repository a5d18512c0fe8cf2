// The disk door: every file call of the platform layer passes it, a fault
// it injects reaches the caller as a clear error with nothing half-done,
// and short transfers are completed by the callers' loops.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "support/disk_faults.h"
#include "support/error_of.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

using testing_support::DiskFaults;
using testing_support::error_of;
using testing_support::TempRoot;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DiskDoor, RefusedCallsReachTheCallerAndChangeNothing) {
  TempRoot root("disk_refused");
  const std::string path = (root.path() / "a.dat").string();
  spill(path, "0123456789abcdef");

  {  // File: a refused write raises and leaves the bytes as they were.
    File f;
    ASSERT_EQ(f.open(path, File::Mode::ReadWrite), 0);
    DiskFaults faults({DiskOp::Write});
    faults.fail_at(1, ENOSPC);
    EXPECT_NE(error_of([&] { f.write_at(2, "XY", 2); }), 0u);
    EXPECT_EQ(faults.failed(), 1u);
  }
  EXPECT_EQ(slurp(path), "0123456789abcdef");

  {  // A refused open is reported as its errno.
    DiskFaults faults({DiskOp::Open});
    faults.fail_at(1, EACCES);
    File f;
    EXPECT_EQ(f.open(path, File::Mode::ReadWrite), EACCES);
    EXPECT_FALSE(f.is_open());
  }

  {  // Numbered files, read-write and mapped: the 8-byte store through the
     // mapping asks the door first, and a refusal raises with the file
     // unchanged, as a refused pwrite does.
    NumberedFiles files;
    files.open(1, path, OpenMode{FileAccess::ReadWrite, FileShare::Shared, /*mapped=*/true});
    DiskFaults faults({DiskOp::Write});
    faults.fail_at(1, EIO, /*sticky=*/true);
    EXPECT_NE(error_of([&] { files.write_at(1, 8, "ZZZZZZZZ", 8); }), 0u);
    EXPECT_NE(error_of([&] { files.write_at(1, 0, "ZZZ", 3); }), 0u);
    EXPECT_EQ(faults.calls(), 2u);
    files.close_all();
  }
  EXPECT_EQ(slurp(path), "0123456789abcdef");

  {  // A refused lock is an error, not a wait: EACCES is not "busy".
    NumberedFiles files;
    files.open(1, path);
    DiskFaults faults({DiskOp::Lock});
    faults.fail_at(1, ENOLCK);
    EXPECT_NE(error_of([&] { files.lock_range(1, 0, 4); }), 0u);
  }
}

// A unit of writes installs its recorder as hooks while it writes; in a
// process that serves on several threads, another thread's write (an access
// log line) must neither reach that recorder nor be refused by a test's
// faults meant for this thread.
TEST(DiskDoor, HooksSeeOnlyTheCallsOfTheThreadThatInstalledThem) {
  TempRoot root("disk_threads");
  const std::string mine = (root.path() / "mine.dat").string(), theirs = (root.path() / "theirs.dat").string();
  spill(mine, "0123");
  spill(theirs, "0123");
  DiskFaults faults({DiskOp::Write, DiskOp::Open});
  faults.fail_at(1, EIO, /*sticky=*/true);
  std::uint32_t their_error = 1;
  std::thread([&] {
    File f;
    their_error = f.open(theirs, File::Mode::ReadWrite) == 0 ? error_of([&] { f.write_at(0, "XY", 2); }) : 2;
  }).join();
  EXPECT_EQ(their_error, 0u);
  EXPECT_EQ(faults.calls(), 0u);
  EXPECT_EQ(slurp(theirs), "XY23");

  File f;
  EXPECT_EQ(f.open(mine, File::Mode::ReadWrite), EIO);
  EXPECT_EQ(faults.failed(), 1u);
  EXPECT_EQ(slurp(mine), "0123");
}

TEST(DiskDoor, ShortTransfersAreCompletedByTheCallers) {
  TempRoot root("disk_short");
  const std::string path = (root.path() / "b.dat").string();
  const std::string text = "The quick brown fox jumps over the lazy dog";
  DiskFaults faults({DiskOp::Read, DiskOp::Write});
  faults.cap_transfers(3);

  File f;
  ASSERT_EQ(f.open(path, File::Mode::ReadWriteCreate), 0);
  f.write_at(0, text.data(), text.size());
  std::string back(text.size(), '\0');
  EXPECT_EQ(f.read_at(0, back.data(), back.size()), text.size());
  EXPECT_EQ(back, text);
  f.close();

  NumberedFiles files;
  files.open(2, path);
  files.write_at(2, 4, "QUICK", 5);
  std::string got(9, '\0');
  EXPECT_EQ(files.read_at(2, 0, got.data(), got.size()), 9u);
  EXPECT_EQ(got, "The QUICK");
  files.close_all();
  EXPECT_GT(faults.calls(), 20u);  // the caps really split the transfers
}

TEST(DiskDoor, WholeFileWritesAreOldOrNewNeverHalf) {
  TempRoot root("disk_whole");
  const std::string path = (root.path() / "c.ini").string();
  spill(path, "old");
  // Each step of the replacement refused in turn: the file stays the old
  // one and no temporary is left beside it.
  for (DiskOp op : {DiskOp::Open, DiskOp::Write, DiskOp::Sync, DiskOp::Rename}) {
    DiskFaults faults({op});
    faults.fail_at(1, EIO, /*sticky=*/true);
    EXPECT_EQ(write_file_whole(path, "new content"), EIO) << static_cast<int>(op);
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(list_matching(root.path().string(), "*").size(), 1u);
  }
  EXPECT_EQ(write_file_whole(path, "new content"), 0);
  EXPECT_EQ(slurp(path), "new content");
  EXPECT_EQ(remove_file(path), 0);
  EXPECT_EQ(remove_file(path), 0);  // already gone: not an error
  EXPECT_FALSE(file_size(path).has_value());
}

// Records the descriptor of every sync the door asks about, and refuses
// the `refuse_at`-th (1-based; 0: none) with EIO.
class SyncWatch : public DiskHooks {
 public:
  explicit SyncWatch(std::size_t refuse_at) : refuse_at_(refuse_at), previous_(set_disk_hooks(this)) {}
  ~SyncWatch() override { set_disk_hooks(previous_); }
  int before(DiskCall& call) override {
    if (call.op != DiskOp::Sync) return 0;
    asked.push_back(call.fd);
    return asked.size() == refuse_at_ ? EIO : 0;
  }
  std::vector<int> asked;

 private:
  std::size_t refuse_at_;
  DiskHooks* previous_;
};

TEST(DiskDoor, SyncsOfManyFilesAskTheHooksInOrderAndReportTheFirstFailure) {
  TempRoot root("disk_sync_all");
  std::vector<int> fds;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    const std::string path = (root.path() / name).string();
    spill(path, "bytes");
    fds.push_back(disk::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(fds.back(), 0);
  }
  {  // All let through: every file is asked about once, in order.
    SyncWatch watch(0);
    EXPECT_EQ(disk::fdatasync_all(fds.data(), fds.size()), 0);
    EXPECT_EQ(watch.asked, fds);
  }
  {  // The second refused: the call fails with its errno and the hooks are
     // asked about nothing after it (a simulated stop there sees none of
     // the later syncs either).
    SyncWatch watch(2);
    EXPECT_EQ(disk::fdatasync_all(fds.data(), fds.size()), EIO);
    EXPECT_EQ(watch.asked, std::vector<int>(fds.begin(), fds.begin() + 2));
  }
  {  // A sync the system refuses on a helper thread still reaches the
     // caller: a descriptor that is not open, last of the list.
    std::vector<int> with_bad = fds;
    with_bad.push_back(-1);
    EXPECT_EQ(disk::fdatasync_all(with_bad.data(), with_bad.size()), EBADF);
    with_bad.insert(with_bad.begin(), -1);
    with_bad.pop_back();
    EXPECT_EQ(disk::fdatasync_all(with_bad.data(), with_bad.size()), EBADF);
  }
  EXPECT_EQ(disk::fdatasync_all(fds.data(), 0), 0);
  for (const int fd : fds) disk::close(fd);
}

TEST(DiskDoor, InterruptedCallsAreMadeAgain) {
  // A signal during a call (EINTR) is no failure: every call of the door,
  // interrupted once, is made again and does its work.
  TempRoot root("disk_interrupted");
  const std::string path = (root.path() / "a.dat").string();
  const std::string moved = (root.path() / "b.dat").string();
  spill(path, "0123456789abcdef");
  struct Case {
    DiskOp op;
    std::function<bool()> call;
  };
  int fd = -1;
  char buf[4] = {};
  const Case cases[] = {
      {DiskOp::Open, [&] { return (fd = disk::open(path.c_str(), O_RDWR)) >= 0; }},
      {DiskOp::Read, [&] { return disk::pread(fd, buf, 4, 0) == 4 && std::string(buf, 4) == "0123"; }},
      {DiskOp::Write, [&] { return disk::pwrite(fd, "WXYZ", 4, 4) == 4; }},
      {DiskOp::Read, [&] { return disk::read(fd, buf, 4) == 4; }},
      {DiskOp::Write, [&] { return disk::write(fd, "w", 1) == 1; }},
      {DiskOp::Sync, [&] { return disk::fsync(fd) == 0 && disk::fdatasync(fd) == 0; }},
      {DiskOp::Resize, [&] { return disk::ftruncate(fd, 12) == 0; }},
      {DiskOp::Lock, [&] { return disk::range_lock(fd, F_WRLCK, 0, 1, true) == 0; }},
      {DiskOp::Lock, [&] { return disk::flock(fd, LOCK_EX) == 0; }},
      {DiskOp::Rename, [&] { return disk::rename(path.c_str(), moved.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    DiskFaults faults({c.op});
    faults.fail_at(1, EINTR);
    EXPECT_TRUE(c.call()) << "call of kind " << static_cast<int>(c.op) << ": errno " << errno;
    EXPECT_EQ(faults.failed(), 1u) << "the interruption was not injected";
  }
  disk::close(fd);
  EXPECT_EQ(slurp(moved), "0123wXYZ89ab");
}

}  // namespace
}  // namespace brivane

// The disk door: every file call of the platform layer passes it, a fault
// it injects reaches the caller as a clear error with nothing half-done,
// and short transfers are completed by the callers' loops.
#include "platform/disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
}  // namespace brivane

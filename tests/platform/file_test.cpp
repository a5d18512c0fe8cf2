// File: opens that report errno, reads past the end, whole writes, and
// byte-range locks that wait by the retry rule and go with the File.
#include "platform/file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "support/error_of.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::TempRoot;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(File, OpenReportsErrnoAndCreatesOnlyWhenAsked) {
  TempRoot root("file_open");
  const std::string path = (root.path() / "a.dat").string();
  File f;
  EXPECT_EQ(f.open(path, File::Mode::ReadOnly), ENOENT);
  EXPECT_EQ(f.open(path, File::Mode::ReadWrite), ENOENT);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(f.open((root.path() / "no" / "a.dat").string(), File::Mode::ReadWriteCreate), ENOENT);
  ASSERT_EQ(f.open(path, File::Mode::ReadWriteCreate), 0);
  EXPECT_TRUE(f.is_open());
  EXPECT_TRUE(f.is_regular());
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.path(), path);
  File moved = std::move(f);
  EXPECT_FALSE(f.is_open());  // a moved-from File is closed
  EXPECT_TRUE(moved.is_open());
}

TEST(File, ReadsPastTheEndAsZerosAndWritesWhole) {
  TempRoot root("file_rw");
  const std::string path = (root.path() / "a.dat").string();
  File f;
  ASSERT_EQ(f.open(path, File::Mode::ReadWriteCreate), 0);
  f.write_at(2, "hello", 5);
  EXPECT_EQ(f.size(), 7u);
  EXPECT_EQ(slurp(path), std::string("\0\0hello", 7));
  char buf[10];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(f.read_at(4, buf, sizeof buf), 3u);  // "llo", then zeros
  EXPECT_EQ(std::string(buf, sizeof buf), std::string("llo\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(f.read_at(100, buf, 4), 0u);
  EXPECT_EQ(std::string(buf, 4), std::string(4, '\0'));

  File ro;
  ASSERT_EQ(ro.open(path, File::Mode::ReadOnly), 0);
  EXPECT_NE(error_of([&] { ro.write_at(0, "z", 1); }), 0u);  // a refused write raises
  EXPECT_EQ(slurp(path), std::string("\0\0hello", 7));
}

// Two Files of one path are two lock holders, as two processes are.
TEST(File, RangeLocksWaitByTheRetryRuleAndGoWithTheirFile) {
  TempRoot root("file_lock");
  const std::string path = (root.path() / "a.dat").string();
  File a, b;
  ASSERT_EQ(a.open(path, File::Mode::ReadWriteCreate), 0);
  ASSERT_EQ(b.open(path, File::Mode::ReadWrite), 0);

  int waits = 0;
  RetryPolicy policy;
  policy.first_wait = std::chrono::microseconds(1);
  policy.before_wait = [&] {
    ++waits;
    a.unlock_range(10, 5);  // the holder lets go while b waits
  };
  a.lock_range(10, 5, policy);
  {
    RangeLock held(b, 12, 1, policy);  // overlaps a's range: waits for it
    EXPECT_EQ(waits, 1);
  }
  // Outside each other's ranges nobody waits; b's lock ended with its scope.
  a.lock_range(12, 1, policy);
  b.lock_range(0, 10, policy);
  EXPECT_EQ(waits, 1);

  // Closing a File releases its locks.
  a.close();
  b.lock_range(12, 1, policy);
  EXPECT_EQ(waits, 1);
}

}  // namespace
}  // namespace brivane

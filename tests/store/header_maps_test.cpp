// Kept header mappings: handed out again for the same file, never for
// another file that took its name, never for a file too short, and
// trimmed to the idle limit.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/header_maps.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

constexpr std::size_t kPage = 4096;

void write_file(const std::filesystem::path& p, std::size_t size, char fill) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << std::string(size, fill);
}

int open_read(const std::filesystem::path& p) { return ::open(p.c_str(), O_RDONLY); }

// A kept mapping does not keep the index lock of the descriptor it was
// made from: closing that descriptor releases the lock.
TEST(HeaderMaps, KeptMappingHoldsNoLockOfItsDescriptor) {
  testing_support::TempRoot root("header_maps_lock");
  const auto a = root.path() / "a.bvc";
  write_file(a, kPage, 'a');
  HeaderMaps maps;
  auto lock = [](int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
  };
  const int fd = ::open(a.c_str(), O_RDWR);
  ASSERT_TRUE(lock(fd));
  const std::uint8_t* m = maps.acquire(fd, kPage);
  ASSERT_NE(m, nullptr);
  ::close(fd);
  const int other = ::open(a.c_str(), O_RDWR);
  EXPECT_TRUE(lock(other));
  EXPECT_EQ(m[0], 'a');
  ::close(other);
  maps.release(m);
}

TEST(HeaderMaps, SameFileReusesItsMappingAndSeesNewContents) {
  testing_support::TempRoot root("header_maps_same");
  const auto a = root.path() / "a.bvc";
  write_file(a, kPage, 'x');
  HeaderMaps maps;
  int fd = open_read(a);
  const std::uint8_t* m1 = maps.acquire(fd, kPage);
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1[0], 'x');
  maps.release(m1);
  ::close(fd);

  // The file changes while closed; reopening gives the same mapping, which
  // shows the file as it is now.
  {
    std::fstream f(a, std::ios::binary | std::ios::in | std::ios::out);
    f.put('y');
  }
  fd = open_read(a);
  const std::uint8_t* m2 = maps.acquire(fd, kPage);
  EXPECT_EQ(m2, m1);
  EXPECT_EQ(m2[0], 'y');
  // Two users of one file share it; it stays until both gave it back.
  const int fd2 = open_read(a);
  EXPECT_EQ(maps.acquire(fd2, kPage), m1);
  maps.release(m1);
  maps.release(m1);
  EXPECT_EQ(maps.kept(), 1u);
  ::close(fd);
  ::close(fd2);
}

TEST(HeaderMaps, AnotherFileUnderTheSameNameGetsItsOwnMapping) {
  testing_support::TempRoot root("header_maps_other");
  const auto a = root.path() / "a.bvc";
  write_file(a, kPage, 'x');
  HeaderMaps maps;
  int fd = open_read(a);
  const std::uint8_t* m1 = maps.acquire(fd, kPage);
  maps.release(m1);
  ::close(fd);
  // Replaced by a new file (a new inode) under the same name.
  const auto b = root.path() / "b.bvc";
  write_file(b, kPage, 'z');
  std::filesystem::rename(b, a);
  fd = open_read(a);
  const std::uint8_t* m2 = maps.acquire(fd, kPage);
  ASSERT_NE(m2, nullptr);
  EXPECT_NE(m2, m1);
  EXPECT_EQ(m2[0], 'z');
  EXPECT_EQ(m1[0], 'x');  // the old mapping still shows the old file
  maps.release(m2);
  ::close(fd);
}

TEST(HeaderMaps, ShortFilesGetNoMappingAndIdleOnesAreTrimmed) {
  testing_support::TempRoot root("header_maps_trim");
  HeaderMaps maps;
  const auto s = root.path() / "short.bvc";
  write_file(s, kPage - 1, 'x');
  int fd = open_read(s);
  EXPECT_EQ(maps.acquire(fd, kPage), nullptr);
  ::close(fd);
  // A kept file that shrinks is refused on its next opening.
  const auto a = root.path() / "a.bvc";
  write_file(a, kPage, 'x');
  fd = open_read(a);
  maps.release(maps.acquire(fd, kPage));
  ::close(fd);
  std::filesystem::resize_file(a, 10);
  fd = open_read(a);
  EXPECT_EQ(maps.acquire(fd, kPage), nullptr);
  ::close(fd);

  std::vector<int> fds;
  for (std::size_t i = 0; i < HeaderMaps::kKeptIdle + 5; ++i) {
    const auto p = root.path() / ("f" + std::to_string(i));
    write_file(p, kPage, 'x');
    fds.push_back(open_read(p));
    maps.release(maps.acquire(fds.back(), kPage));
  }
  EXPECT_EQ(maps.kept(), HeaderMaps::kKeptIdle);
  for (int f : fds) ::close(f);
}

}  // namespace
}  // namespace brivane

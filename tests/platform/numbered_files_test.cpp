#include "platform/numbered_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "platform/automation_error.h"
#include "xdg_sandbox.h"

namespace brivane {
namespace {

using testing::read_file;
using testing::write_file;
using testing::XdgSandbox;

std::uint32_t error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

double seconds(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(NumberedFiles, NumbersAreHandedOutLowestFirstAndClosedAllAtOnce) {
  XdgSandbox box;
  NumberedFiles files;
  EXPECT_EQ(files.free_number(), 1);
  files.open(1, box.path("a.bvd"));
  files.open(3, box.path("b.bvd"));
  EXPECT_EQ(files.free_number(), 2);
  files.open(2, box.path("c.bvd"));
  EXPECT_EQ(files.free_number(), 4);
  EXPECT_EQ(error_of([&] { files.open(3, box.path("d.bvd")); }), 55u);
  EXPECT_EQ(error_of([&] { files.open(0, box.path("d.bvd")); }), 52u);
  EXPECT_EQ(error_of([&] { files.open(kMaxFileNumber + 1, box.path("d.bvd")); }), 52u);
  EXPECT_EQ(error_of([&] { char b; files.read_at(9, 0, &b, 1); }), 52u);
  files.close(9);  // not open: nothing happens
  files.close(1);
  EXPECT_EQ(files.free_number(), 1);
  files.close_all();
  EXPECT_EQ(files.count(), 0u);
  EXPECT_FALSE(files.is_open(2));
}

TEST(NumberedFiles, OpeningFailuresCarryTheRuntimeNumbers) {
  XdgSandbox box;
  NumberedFiles files;
  std::filesystem::create_directories(box.path("dir"));
  OpenMode read_only{FileAccess::Read, FileShare::Shared};
  EXPECT_EQ(error_of([&] { files.open(1, box.path("none.bvd"), read_only); }), 53u);
  EXPECT_EQ(error_of([&] { files.open(1, box.path("nofolder/x.bvd")); }), 76u);
  EXPECT_EQ(error_of([&] { files.open(1, box.path("dir")); }), 75u);
  EXPECT_EQ(error_of([&] { files.open(1, box.path("dir"), read_only); }), 75u);
  EXPECT_EQ(files.count(), 0u);
}

TEST(NumberedFiles, OpenFindsTheFileWhateverItsLetterCase) {
  XdgSandbox box;
  write_file(box.path("Datos/IVA0101.BVD"), "IVA");
  NumberedFiles files;
  files.open(4, box.path("datos/iva01") + "01.bvd", {FileAccess::Read, FileShare::Shared});
  EXPECT_EQ(files.path(4), box.path("Datos/IVA0101.BVD"));
  char buf[3];
  EXPECT_EQ(files.read_at(4, 0, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "IVA");
  // Opening for writing, which creates a missing file, opens the existing
  // one of another spelling instead of creating a second file.
  files.open(5, box.path("DATOS/iva0101.bvd"), {FileAccess::ReadWrite, FileShare::Shared});
  EXPECT_EQ(files.path(5), box.path("Datos/IVA0101.BVD"));
  EXPECT_FALSE(std::filesystem::exists(box.path("DATOS")));
  EXPECT_FALSE(std::filesystem::exists(box.path("Datos/iva0101.bvd")));
  // A file that exists nowhere is created under the folder's spelling.
  files.open(6, box.path("DATOS/Nuevo.BVD"), {FileAccess::ReadWrite, FileShare::Shared});
  EXPECT_EQ(files.path(6), box.path("Datos/Nuevo.BVD"));
  EXPECT_TRUE(std::filesystem::exists(box.path("Datos/Nuevo.BVD")));
}

TEST(NumberedFiles, PositionedReadsAndWritesTouchOnlyTheirBytes) {
  XdgSandbox box;
  NumberedFiles files;
  files.open(1, box.path("EXTRA01.BVD"));
  files.write_at(1, 0, "AAAAAAAAAA", 10);
  files.write_at(1, 10, "BBBBBBBBBB", 10);
  files.write_at(1, 13, "xy", 2);  // one field of record 2
  EXPECT_EQ(read_file(box.path("EXTRA01.BVD")), "AAAAAAAAAABBBxyBBBBB");
  char rec[10];
  EXPECT_EQ(files.read_at(1, 10, rec, 10), 10u);
  EXPECT_EQ(std::string(rec, 10), "BBBxyBBBBB");
  char past[6] = {'?', '?', '?', '?', '?', '?'};
  EXPECT_EQ(files.read_at(1, 17, past, 6), 3u);
  EXPECT_EQ(std::string(past, 6), std::string("BBB\0\0\0", 6));
  EXPECT_EQ(files.size(1), 20u);
  EXPECT_EQ(error_of([&] { files.write_at(1, ~std::uint64_t{0} - 2, "abc", 3); }), 6u);
  EXPECT_EQ(error_of([&] { files.lock_range(1, 1, ~std::uint64_t{0}); }), 6u);
}

// A mapped opening and plain ones see the same bytes whichever writes
// them: inside the size known at opening, past it (the file grown by this
// opening or by another), at the end of the file, and after the file was
// replaced by another between openings.
TEST(NumberedFiles, MappedOpeningsReadAndWriteTheSameBytesAsPlainOnes) {
  XdgSandbox box;
  const std::string path = box.path("PLANC01.BVD");
  write_file(path, std::string(100, '.'));
  const OpenMode mapped{FileAccess::ReadWrite, FileShare::Shared, true};
  NumberedFiles files;
  files.open(1, path, mapped);
  files.open(2, path);
  auto read = [&](int n, std::uint64_t pos, std::size_t len) {
    std::string out(len, '?');
    files.read_at(n, pos, out.data(), len);
    return out;
  };
  files.write_at(1, 16, "ABCDEFGH", 8);  // a field, through the mapping
  EXPECT_EQ(read(2, 16, 8), "ABCDEFGH");
  files.write_at(2, 40, "abcdefgh", 8);
  EXPECT_EQ(read(1, 38, 12), "..abcdefgh..");
  files.write_at(1, 92, "12345678", 8);  // the last 8 bytes
  EXPECT_EQ(read(2, 90, 10), "..12345678");

  // Grown by this opening: the new record's fields go through the mapping.
  files.write_at(1, 100, std::string(50, 'r').data(), 50);
  files.write_at(1, 120, "RRRRRRRR", 8);
  EXPECT_EQ(read(2, 118, 12), "rrRRRRRRRRrr");
  // Grown by another opening: read and written all the same.
  files.write_at(2, 150, std::string(50, 's').data(), 50);
  EXPECT_EQ(read(1, 148, 6), "rrssss");
  files.write_at(1, 160, "SSSSSSSS", 8);
  EXPECT_EQ(read(2, 158, 12), "ssSSSSSSSSss");
  // Past the end: zeros, as a plain read gives them, and nothing written.
  EXPECT_EQ(read(1, 196, 8), std::string("ssss\0\0\0\0", 8));
  files.close_all();
  EXPECT_EQ(std::filesystem::file_size(path), 200u);

  // Another process sees a mapped write at once (one page cache).
  files.open(1, path, mapped);
  files.write_at(1, 0, "CHILDSEE", 8);
  const pid_t pid = ::fork();
  if (pid == 0) {
    NumberedFiles other;
    other.open(1, path, {FileAccess::Read, FileShare::Shared});
    char buf[8];
    other.read_at(1, 0, buf, 8);
    ::_exit(std::string(buf, 8) == "CHILDSEE" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  files.close_all();

  // Replaced by renaming another file over it: the next opening maps the
  // new file; the kept mapping of the old one is not used.
  write_file(box.path("new.tmp"), std::string(60, 'n'));
  std::filesystem::rename(box.path("new.tmp"), path);
  files.open(1, path, mapped);
  EXPECT_EQ(read(1, 50, 10), std::string(10, 'n'));
  files.write_at(1, 0, "NEWFILE!", 8);
  files.close_all();
  EXPECT_EQ(read_file(path), "NEWFILE!" + std::string(52, 'n'));
}

// The mapping kept after a mapped opening closes holds neither its share
// mode nor its range locks: an exclusive opening and a lock of the same
// range get through at once.
TEST(NumberedFiles, ClosedMappedOpeningLeavesNoShareModeOrLockBehind) {
  XdgSandbox box;
  const std::string path = box.path("PLANC01.BVD");
  write_file(path, std::string(100, '.'));
  NumberedFiles files;
  files.open(1, path, {FileAccess::ReadWrite, FileShare::Shared, true});
  files.write_at(1, 16, "ABCDEFGH", 8);
  files.lock_range(1, 16, 8);
  files.close_all();
  const int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the share mode outlived the opening";
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 16;
  fl.l_len = 8;
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0) << "the range lock outlived the opening";
  ::close(fd);
  files.open(1, path, {FileAccess::ReadWrite, FileShare::Shared, true});  // the kept mapping again
  char buf[8];
  files.read_at(1, 16, buf, 8);
  EXPECT_EQ(std::string(buf, 8), "ABCDEFGH");
}

TEST(NumberedFiles, TextIsWindows1252InTheFileAndNothingIsWrittenOnFailure) {
  XdgSandbox box;
  NumberedFiles files;
  files.open(1, box.path("PLANC01.BVD"));
  files.write_text_at(1, 0, "Año €");
  EXPECT_EQ(read_file(box.path("PLANC01.BVD")), "A\xF1o \x80");
  EXPECT_EQ(files.read_text_at(1, 0, 5), "Año €");
  EXPECT_EQ(error_of([&] { files.write_text_at(1, 0, "Zürich ☃"); }), 5u);
  EXPECT_EQ(read_file(box.path("PLANC01.BVD")), "A\xF1o \x80");
}

// Two numbered files of one process on the same file hold their own locks:
// they exclude each other, and closing one keeps the other's locks.
TEST(NumberedFiles, LocksBelongToTheNumberedFileNotToTheProcess) {
  XdgSandbox box;
  const std::string file = box.path("PLANC01.BVD");
  write_file(file, std::string(100, ' '));
  NumberedFiles files;
  files.open(1, file);
  files.open(2, file);
  files.lock_range(1, 0, 10);
  EXPECT_FALSE(files.try_lock_range(2, 5, 10));
  files.lock_range(2, 20, 10);
  files.close(2);
  EXPECT_TRUE(files.try_lock_range(1, 20, 10) );  // number 2's lock went with it

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NumberedFiles other;
    other.open(1, file);
    int code = other.try_lock_range(1, 0, 10) ? 1 : 0;  // must still be held by number 1
    code |= other.try_lock_range(1, 40, 10) ? 0 : 2;    // a free range
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  files.unlock_range(1, 0, 10);
  files.open(2, file);
  EXPECT_TRUE(files.try_lock_range(2, 0, 10));
}

// One process holds a record's lock for a while; the other's lock waits for
// it (without failing and without keeping a processor busy) and then goes
// on, after the holder's write.
TEST(NumberedFiles, ALockHeldByAnotherProcessIsWaitedFor) {
  XdgSandbox box;
  const std::string file = box.path("EXTRA01.BVD");
  write_file(file, std::string(400, ' '));
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NumberedFiles holder;
    holder.open(1, file);
    holder.lock_range(1, 100, 50);
    if (::write(ready[1], "r", 1) != 1) ::_exit(2);
    ::usleep(400'000);
    holder.write_at(1, 100, "HOLDER", 6);
    holder.unlock_range(1, 100, 50);
    char c;
    if (::read(done[0], &c, 1) != 1) ::_exit(3);  // stays open until the other has its lock
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  NumberedFiles files;
  files.open(1, file);
  double wall0 = seconds(CLOCK_MONOTONIC), cpu0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  files.lock_range(1, 140, 20);  // overlaps the holder's range
  double wall = seconds(CLOCK_MONOTONIC) - wall0;
  double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  char buf[6];
  files.read_at(1, 100, buf, 6);
  EXPECT_EQ(std::string(buf, 6), "HOLDER");  // got the lock only after the holder wrote
  EXPECT_GT(wall, 0.2);
  EXPECT_LT(cpu, wall / 4) << "the wait kept a processor busy";
  EXPECT_TRUE(message_log().empty());  // far below the 501st failure
  ASSERT_EQ(::write(done[1], "d", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A deny-mode open elsewhere makes a shared open wait until it is closed.
TEST(NumberedFiles, SharedOpenWaitsForAnExclusiveHolder) {
  XdgSandbox box;
  const std::string file = box.path("EMPRESA.BVT");
  write_file(file, "....");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NumberedFiles holder;
    holder.open(1, file, {FileAccess::ReadWrite, FileShare::LockReadWrite});
    if (::write(ready[1], "r", 1) != 1) ::_exit(2);
    ::usleep(200'000);
    holder.write_at(1, 0, "DONE", 4);
    ::_exit(0);  // closes
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  NumberedFiles files;
  files.open(1, file, {FileAccess::Read, FileShare::Shared});
  EXPECT_EQ(files.read_text_at(1, 0, 4), "DONE");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
}

}  // namespace
}  // namespace brivane

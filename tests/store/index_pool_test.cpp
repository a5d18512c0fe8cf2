// Index files kept by the engine between operations ("K" then "/O/"): a
// reopening keeps the cached pages when nothing touched the file, and
// otherwise answers as a fresh opening would (another file under the name,
// another process's changes, in-place damage, a killed writer), and the
// pool stays bounded and closes what it keeps.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <functional>
#include <random>

#include "platform/message_log.h"
#include "index_test_support.h"

namespace brivane {
namespace {

using namespace testing_index;

// Appends record r to the record file and enters it in the index.
void add_record(IndexEngine& e, const RecordFile& rf, std::uint32_t r) {
  const auto k = keys_for(r);
  append(rf, RecordFile::make(k[0], k[1], k[2]));
  ASSERT_EQ(run(e, insert_cmd(k)).record, static_cast<std::int32_t>(r));
}


// Open descriptors of the process whose target ends in ".BVC", and whether
// each is close-on-exec.
std::vector<bool> index_descriptors() {
  std::vector<bool> out;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return out;
  while (dirent* ent = ::readdir(d)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + ent->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 4) continue;
    target[n] = '\0';
    const std::string t(target);
    if (t.find(".BVC") == std::string::npos) continue;
    const int flags = ::fcntl(std::atoi(ent->d_name), F_GETFD);
    out.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
  }
  ::closedir(d);
  return out;
}

// A table of 3,000 records, every tenth cancelled, its index built through
// commands; the engine under test then keeps it between operations.
class IndexPoolTest : public TableWithCancelled {
 public:
  // One operation: opens the table (with the record file as source),
  // checks every key against the record file, closes with "K".
  void operation(IndexEngine& e) {
    e.set_rebuild_source(TableNo{kTable}, rf_.source());
    ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
    expect_matches(e, rf_);
    ASSERT_EQ(run(e, "K").status, 0);
  }
  std::string contents() const {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(IndexPoolTest, ReopeningAnUntouchedFileKeepsItsPages) {
  IndexEngine e;
  e.set_parked_cache_bytes(std::size_t{64} << 20);  // room for every page
  operation(e);
  EXPECT_EQ(e.parked_files(), 1u);
  const std::uint64_t first = e.page_loads();
  ASSERT_GT(first, 10u);
  // Nothing changed: the second operation reads no page again.
  operation(e);
  EXPECT_EQ(e.page_loads(), first);
  // Own changes keep the pages too, and the numbering goes on.
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  add_record(e, rf_, 3001);
  ASSERT_EQ(run(e, "K").status, 0);
  const std::uint64_t after_insert = e.page_loads();
  operation(e);
  EXPECT_EQ(e.page_loads(), after_insert);
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  EXPECT_EQ(run(e, "S\\1\\2\\" + keys_for(3001)[0]).record, 3001);
  EXPECT_EQ(run(e, insert_cmd(keys_for(3002))).record, 3002);
  EXPECT_FALSE(rebuilt_message());
}

// A parked file keeps only a bounded part of its pages, so memory does not
// grow with the index; the pages it drops are read again when needed.
TEST_F(IndexPoolTest, AParkedFileKeepsABoundedNumberOfPages) {
  IndexEngine e;
  e.set_parked_cache_bytes(8 * 4096);
  operation(e);
  const std::uint64_t first = e.page_loads();
  ASSERT_GT(first, 10u);
  EXPECT_LE(e.cached_bytes(), std::size_t{8} * 4096);  // this index has 4 KiB pages
  operation(e);
  EXPECT_GT(e.page_loads(), first);  // dropped pages were read again
  EXPECT_LE(e.cached_bytes(), std::size_t{8} * 4096);
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  EXPECT_EQ(run(e, insert_cmd(keys_for(3001))).record, 3001);
  EXPECT_FALSE(rebuilt_message());
}

TEST_F(IndexPoolTest, AnotherFileRenamedOverThePathIsNotReused) {
  IndexEngine e;
  operation(e);
  // A second table's index with other records takes the name.
  RecordFile other{dir_.file("OTHER.BVD")};
  const std::string other_index = dir_.file("OTHER.BVC");
  {
    IndexEngine w;
    ASSERT_EQ(run(w, create_cmd(other_index)).status, 0);
    for (std::uint32_t r = 1; r <= 40; ++r) add_record(w, other, r);
  }
  ASSERT_EQ(std::rename(other_index.c_str(), path_.c_str()), 0);
  ASSERT_EQ(std::rename(other.path.c_str(), rf_.path.c_str()), 0);
  const std::uint64_t before = e.page_loads();
  operation(e);
  EXPECT_GT(e.page_loads(), before);
  EXPECT_FALSE(rebuilt_message());
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  EXPECT_EQ(run(e, insert_cmd(keys_for(41))).record, 41);
}

TEST_F(IndexPoolTest, ChangesOfAnotherProcessAreSeenOnReuse) {
  IndexEngine e;
  operation(e);
  for (int round = 0; round < 3; ++round) {
    const std::uint32_t first = rf_.slots() + 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      IndexEngine w;
      w.set_rebuild_source(TableNo{kTable}, rf_.source());
      if (run(w, open_cmd(path_)).status != 0) ::_exit(3);
      for (std::uint32_t r = first; r < first + 500; ++r) {
        const auto k = keys_for(r);
        append(rf_, RecordFile::make(k[0], k[1], k[2]));
        if (run(w, insert_cmd(k)).record != static_cast<std::int32_t>(r)) ::_exit(4);
      }
      // Removals too, so pages the parent has cached change in place.
      for (std::uint32_t r = 1 + static_cast<std::uint32_t>(round); r < 3000; r += 97) {
        if (r % 10 == 0) continue;  // cancelled already
        const auto k = keys_for(r);
        if (run(w, "D\\" + std::to_string(r) + "\\Y\\ 2\\" + k[0] + "\\" + k[1] + "\\" + k[2]).status != 0) ::_exit(5);
        std::fstream f(rf_.path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>((r - 1) * RecordFile::kLength));
        f << '*';
      }
      ::_exit(0);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "round " << round;
    SCOPED_TRACE(round);
    operation(e);
    EXPECT_EQ(e.parked_files(), 1u);
  }
  EXPECT_FALSE(rebuilt_message());
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  EXPECT_EQ(run(e, insert_cmd(keys_for(4501))).record, 4501);
}

// Damage done between two operations by another program, to a file the
// engine keeps: the next opening answers as a fresh engine's would (the
// recovery tests' damages, plus a record the index does not know).
TEST_F(IndexPoolTest, DamageBetweenOperationsIsFoundAsByAFreshOpening) {
  const std::size_t size = std::filesystem::file_size(path_);
  std::vector<IndexDamage> damages = index_damages(size);
  damages.push_back({"every tree page garbled", [size](const std::string& p) {
                       for (std::size_t at = 4096 + 100; at < size; at += 4096) overwrite(p, at, "XXXX");
                     }});
  damages.push_back({"record the index does not know", [this](const std::string&) {
                       const auto k = keys_for(3001);
                       append(rf_, RecordFile::make(k[0], k[1], k[2]));
                     }});
  const std::string pristine = contents();
  const std::string pristine_records = rf_.contents();
  IndexEngine with_source;
  IndexEngine without_source;
  for (const IndexDamage& d : damages) {
    SCOPED_TRACE(d.what);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
    std::ofstream(rf_.path, std::ios::binary | std::ios::trunc) << pristine_records;
    // Without a source: a status rather than wrong answers.
    ASSERT_EQ(run(without_source, open_cmd(path_)).status, 0);
    for (int k = 1; k <= 3; ++k) walk(without_source, k, kTable);  // every page cached
    ASSERT_EQ(run(without_source, "K").status, 0);
    d.apply(path_);
    const bool index_damaged = std::string(d.what) != "record the index does not know";
    const auto o = run(without_source, open_cmd(path_));
    if (!index_damaged) {
      EXPECT_EQ(o.status, 0);  // an opening without source cannot tell
    } else {
      expect_damage_reported(without_source, o);
    }
    run(without_source, "K");

    // With a source: rebuilt, right contents, numbering kept.
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
    std::ofstream(rf_.path, std::ios::binary | std::ios::trunc) << pristine_records;
    operation(with_source);
    d.apply(path_);
    clear_message_log();
    with_source.set_rebuild_source(TableNo{kTable}, rf_.source());
    ASSERT_EQ(run(with_source, open_cmd(path_)).status, 0);
    expect_matches(with_source, rf_);
    EXPECT_TRUE(rebuilt_message());
    const std::int32_t next = index_damaged ? 3001 : 3002;
    EXPECT_EQ(run(with_source, insert_cmd(keys_for(static_cast<std::uint32_t>(next)))).record, next);
    ASSERT_EQ(run(with_source, "K").status, 0);
  }
}

// A writer killed at a random moment while the engine of this process keeps
// the file between its operations: each reopening gives the live records.
TEST(IndexPoolCrash, KilledWriterIsRebuiltOnReuse) {
  set_message_echo(false);
  TempDir dir;
  RecordFile rf{dir.file("EXTRA01.BVD")};
  const std::string path = dir.file("EXTRA01.BVC");
  IndexEngine e;
  ASSERT_EQ(run(e, create_cmd(path)).status, 0);
  ASSERT_EQ(run(e, "K").status, 0);
  std::mt19937 rng(54321);
  int rebuilds = 0;
  for (int round = 0; round < 30; ++round) {
    ASSERT_TRUE(kill_a_writer(rf, path, rng));
    ASSERT_EQ(e.parked_files(), 1u);
    e.set_rebuild_source(TableNo{kTable}, rf.source());
    clear_message_log();
    ASSERT_EQ(run(e, open_cmd(path)).status, 0) << "round " << round;
    rebuilds += message_log().empty() ? 0 : 1;
    const auto live = rf.live();
    ASSERT_EQ(walk(e, 1, kTable), expected_walk(live, 0)) << "round " << round;
    ASSERT_EQ(walk(e, 3, kTable), expected_walk(live, 2)) << "round " << round;
    ASSERT_TRUE(index_sound(path)) << "round " << round;
    ASSERT_EQ(run(e, "K").status, 0);
  }
  EXPECT_GE(rf.slots(), 30u);
  EXPECT_GT(rebuilds, 0);
}

// Two children forked from a process whose engine keeps the file, both
// writing through that inherited engine: each must open its own file (the
// parent's descriptors would share one lock between them).
TEST(IndexPool, ForkedChildrenDoNotShareTheParkedFiles) {
  TempDir dir;
  const std::string path = dir.file("EXTRA01.BVC");
  IndexEngine e;
  ASSERT_EQ(run(e, create_cmd(path)).status, 0);
  ASSERT_EQ(run(e, insert_cmd({"FIRST", "acct", "REF"})).record, 1);
  ASSERT_EQ(run(e, "K").status, 0);
  ASSERT_EQ(e.parked_files(), 1u);
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      std::ofstream log(dir.file("log" + std::to_string(w)));
      for (int op = 0; op < 20; ++op) {  // twenty operations of fifty inserts
        if (run(e, open_cmd(path)).status != 0) ::_exit(3);
        for (int i = 0; i < 50; ++i) {
          char k1[32];
          std::snprintf(k1, sizeof k1, "W%dN%04d", w, op * 50 + i);
          const auto o = run(e, insert_cmd({k1, "acct", "REF"}));
          if (o.status != 0) ::_exit(4);
          log << o.record << ' ' << k1 << '\n';
        }
        if (run(e, "K").status != 0) ::_exit(5);
      }
      log.close();
      ::_exit(0);
    }
  }
  const std::map<std::int32_t, std::string> written = records_handed_out(dir, children);
  EXPECT_TRUE(index_sound(path));
  ASSERT_EQ(written.size(), 2000u);
  EXPECT_EQ(written.begin()->first, 2);
  EXPECT_EQ(written.rbegin()->first, 2001);
  // The parent's kept file sees both children's records.
  ASSERT_EQ(run(e, open_cmd(path)).status, 0);
  for (auto& [r, k] : written) ASSERT_EQ(run(e, "S\\1\\2\\" + k).record, r);
  EXPECT_EQ(run(e, insert_cmd({"LAST", "acct", "REF"})).record, 2002);
}

TEST(IndexPool, BoundedLeastRecentlyParkedGoFirstAndNothingOutlivesTheEngine) {
  TempDir dir;
  const std::size_t baseline = index_descriptors().size();
  constexpr int kFiles = static_cast<int>(IndexPool::kCapacity) + 8;
  auto path_of = [&](int i) { return dir.file("T" + std::to_string(i) + ".BVC"); };
  {
    IndexEngine e;
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(run(e, "/C/" + path_of(i) + "/ 8/ 1/A/ 1").status, 0);
      for (int r = 0; r < 300; ++r) ASSERT_EQ(run(e, "I\\1\\k" + std::to_string(r)).status, 0);
      ASSERT_EQ(run(e, "K").status, 0);
    }
    EXPECT_EQ(e.parked_files(), IndexPool::kCapacity);
    const std::vector<bool> open_now = index_descriptors();
    EXPECT_EQ(open_now.size(), baseline + IndexPool::kCapacity);
    for (bool cloexec : open_now) EXPECT_TRUE(cloexec);
    // The last parked file still has its pages; the first was closed.
    std::uint64_t loads = e.page_loads();
    ASSERT_EQ(run(e, "/O/" + path_of(kFiles - 1) + "/1").status, 0);
    EXPECT_EQ(run(e, "S\\1\\1\\k150").status, 0);
    EXPECT_EQ(e.page_loads(), loads);
    ASSERT_EQ(run(e, "/O/" + path_of(0) + "/1").status, 0);  // the other file is parked again
    EXPECT_EQ(run(e, "S\\1\\1\\k150").status, 0);
    EXPECT_GT(e.page_loads(), loads);
    EXPECT_EQ(e.parked_files(), IndexPool::kCapacity);
    // Creating a file anew drops what was kept of it.
    ASSERT_EQ(run(e, "/C/" + path_of(kFiles - 1) + "/ 8/ 1/A/ 1").status, 0);
    EXPECT_EQ(run(e, "M\\1").status, 0);
  }
  EXPECT_EQ(index_descriptors().size(), baseline);
}

}  // namespace
}  // namespace brivane

// An index out of step with its record file is detected on opening or on
// use and rebuilt from the record file; a damaged file never crashes the
// engine. Also: a writer killed at random moments, two writing processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <set>

#include "platform/message_log.h"
#include "index_test_support.h"

namespace brivane {
namespace {

using namespace testing_index;

// An empty journal: its record file and a freshly created index.
struct EmptyJournal {
  TempDir dir;
  RecordFile rf{dir.file("EXTRA01.BVD")};
  std::string path = dir.file("EXTRA01.BVC");
  EmptyJournal() {
    IndexEngine e;
    EXPECT_EQ(run(e, create_cmd(path)).status, 0);
  }
};

using IndexRecoveryTest = TableWithCancelled;

TEST_F(IndexRecoveryTest, SoundIndexOpensWithoutRebuild) {
  IndexEngine e;
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
  EXPECT_FALSE(rebuilt_message());
  expect_matches(e, rf_);
  // Forced rebuild gives the same contents and keeps the numbering.
  EXPECT_EQ(e.rebuild(TableNo{kTable}), 0);
  EXPECT_TRUE(rebuilt_message());
  expect_matches(e, rf_);
  EXPECT_EQ(run(e, insert_cmd(keys_for(3001))).record, 3001);
}

TEST_F(IndexRecoveryTest, DamagedFilesAreRebuiltOrReported) {
  const std::size_t size = std::filesystem::file_size(path_);
  const std::vector<IndexDamage> damages = index_damages(size);
  const std::string pristine = [&] {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  for (const IndexDamage& d : damages) {
    SCOPED_TRACE(d.what);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
    d.apply(path_);
    {
      // Without a source: never a crash, and a status rather than wrong answers.
      IndexEngine e;
      expect_damage_reported(e, run(e, open_cmd(path_)));
    }
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << pristine;
    d.apply(path_);
    {
      clear_message_log();
      IndexEngine e;
      e.set_rebuild_source(TableNo{kTable}, rf_.source());
      ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
      expect_matches(e, rf_);
      EXPECT_TRUE(rebuilt_message());
      EXPECT_EQ(run(e, insert_cmd(keys_for(3001))).record, 3001);
    }
  }
}

TEST_F(IndexRecoveryTest, OpeningComparesWithTheRecordFile) {
  // A record the index does not know (a writer stopped between the two).
  auto k = keys_for(3001);
  append(rf_, RecordFile::make(k[0], k[1], k[2]));
  {
    IndexEngine e;
    e.set_rebuild_source(TableNo{kTable}, rf_.source());
    ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
    EXPECT_TRUE(rebuilt_message());
    expect_matches(e, rf_);
    EXPECT_EQ(run(e, "S\\1\\2\\" + k[0]).record, 3001);
    // The number is taken by the record file: the next one follows it.
    EXPECT_EQ(run(e, insert_cmd(keys_for(3002))).record, 3002);
  }
  // Without a source the opening cannot tell and trusts the header.
  IndexEngine plain;
  EXPECT_EQ(run(plain, open_cmd(path_)).status, 0);
  // Creating with a source fills the new index from the records.
  IndexEngine e;
  e.set_rebuild_source(TableNo{kTable}, rf_.source());
  ASSERT_EQ(run(e, create_cmd(path_)).status, 0);
  expect_matches(e, rf_);
}

// The record file holds one record more than the index has numbered (a
// writer stopped after writing it, or an index copied back from before
// it): the index must not hand that number out again, or the next insert
// would overwrite the record. The source is the record layer's: it counts
// every record, cancelled ones included, and gives no live count, so the
// opening's comparison of the next record number with the highest record
// is all that stands between the index and the overwrite. The appended
// record may be live or cancelled; the index may be opened afresh or be a
// file the engine kept since before the record came.
TEST_F(IndexRecoveryTest, OpeningNeverHandsOutANumberTheRecordFileHolds) {
  const std::string records = rf_.contents();
  const std::string index = [&] {
    std::ifstream f(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }();
  const RebuildSource source = rf_.record_layer_source();
  for (const bool cancelled : {false, true}) {
    for (const bool kept : {false, true}) {
      SCOPED_TRACE(std::string(cancelled ? "cancelled" : "live") + " record, " +
                   (kept ? "index kept by the engine" : "index opened afresh"));
      std::ofstream(rf_.path, std::ios::binary | std::ios::trunc) << records;
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << index;
      IndexEngine e;
      if (kept) {
        e.set_rebuild_source(TableNo{kTable}, source);
        ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
        ASSERT_EQ(run(e, "K").status, 0);  // closing forgets the source
        ASSERT_EQ(e.parked_files(), 1u);
      }
      const auto k = keys_for(3001);
      append(rf_, (cancelled ? "*" : "") + RecordFile::make(k[0], k[1], k[2]).substr(cancelled ? 1 : 0));
      ASSERT_EQ(rf_.slots(), 3001u);
      e.set_rebuild_source(TableNo{kTable}, source);
      ASSERT_EQ(run(e, open_cmd(path_)).status, 0);
      const auto next = keys_for(3002);
      EXPECT_EQ(run(e, insert_cmd(next)).record, 3002) << "record 3001 would be overwritten";
      append(rf_, RecordFile::make(next[0], next[1], next[2]));
      expect_matches(e, rf_);
      EXPECT_TRUE(index_sound(path_));
    }
  }
}

// A writer killed at a random moment, fifty times: every opening afterwards
// gives the live records' keys, and numbers are never handed out twice.
TEST(IndexCrash, KilledWriterLeavesARecoverableIndex) {
  set_message_echo(false);
  EmptyJournal journal;
  const RecordFile& rf = journal.rf;
  const std::string& path = journal.path;
  std::mt19937 rng(12345);
  int rebuilds = 0;
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(kill_a_writer(rf, path, rng));
    IndexEngine e;
    e.set_rebuild_source(TableNo{kTable}, rf.source());
    clear_message_log();
    ASSERT_EQ(run(e, open_cmd(path)).status, 0) << "round " << round;
    rebuilds += message_log().empty() ? 0 : 1;
    const auto live = rf.live();
    ASSERT_EQ(walk(e, 1, kTable), expected_walk(live, 0)) << "round " << round;
    ASSERT_EQ(walk(e, 3, kTable), expected_walk(live, 2)) << "round " << round;
    ASSERT_TRUE(index_sound(path)) << "round " << round;
  }
  EXPECT_GE(rf.slots(), 50u);
  EXPECT_GT(rebuilds, 0);  // the kills did land inside the stream
}

// A held change: another process neither finds the new key nor rebuilds
// the index from a record file that lacks the record until the holder has
// written it. Each reader stage is a child that must still be waiting
// 150 ms after the change; then the record is written and the hold ends.
// Without the hold, the opening child saw one index entry and no record,
// rebuilt the index without it and handed record number 1 out again.
TEST(IndexConcurrency, HeldChangeKeepsOtherProcessesWaitingForTheRecord) {
  set_message_echo(false);
  EmptyJournal journal;
  const RecordFile& rf = journal.rf;
  const std::string& path = journal.path;
  enum Stage { kOpening, kSearching };
  for (Stage stage : {kOpening, kSearching}) {
    SCOPED_TRACE(stage == kOpening ? "opening" : "searching");
    const std::uint32_t r = rf.slots() + 1;
    const std::vector<std::string> k = keys_for(r);
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      IndexEngine e;
      e.set_rebuild_source(TableNo{kTable}, rf.source());
      char b = 0;
      if (stage == kSearching && run(e, open_cmd(path)).status != 0) ::_exit(3);
      if (::write(ready[1], "r", 1) != 1 || ::read(go[0], &b, 1) != 1) ::_exit(4);
      if (stage == kOpening && run(e, open_cmd(path)).status != 0) ::_exit(3);
      const Outcome found = run(e, "S\\1\\" + std::to_string(kTable) + "\\" + k[0]);
      if (found.status != 0 || found.record != static_cast<std::int32_t>(r)) ::_exit(5);
      if (rf.live().count(r) == 0) ::_exit(6);  // found before it was written
      if (run(e, insert_cmd(keys_for(r + 1))).record != static_cast<std::int32_t>(r + 1)) ::_exit(7);
      append(rf, RecordFile::make(keys_for(r + 1)[0], keys_for(r + 1)[1], keys_for(r + 1)[2]));
      ::_exit(0);
    }
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    {
      IndexEngine e;
      e.set_rebuild_source(TableNo{kTable}, rf.source());
      ASSERT_EQ(run(e, open_cmd(path)).status, 0);
      e.hold_changes();
      ASSERT_EQ(run(e, insert_cmd(k)).record, static_cast<std::int32_t>(r));
      ASSERT_EQ(::write(go[1], "g", 1), 1);
      ::usleep(150000);
      int wstatus = 0;
      EXPECT_EQ(::waitpid(child, &wstatus, WNOHANG), 0) << "the other process did not wait";
      append(rf, RecordFile::make(k[0], k[1], k[2]));
      e.release_changes();
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    EXPECT_TRUE(index_sound(path));
  }
  IndexEngine e;
  e.set_rebuild_source(TableNo{kTable}, rf.source());
  clear_message_log();
  ASSERT_EQ(run(e, open_cmd(path)).status, 0);
  EXPECT_TRUE(message_log().empty()) << "the index needed a rebuild";
  EXPECT_EQ(rf.slots(), 4u);
  expect_matches(e, rf);
  EXPECT_TRUE(index_sound(path));
}

// While a change is held, a read of another table that needs no lock runs
// beside it and the change stays held (another process still waits for
// it); a change of the other table finishes it first.
TEST(IndexConcurrency, ReadBesideAHeldChangeKeepsItAndAnotherTablesChangeFinishesIt) {
  set_message_echo(false);
  TempDir dir;
  RecordFile journal{dir.file("EXTRA01.BVD")};
  const std::string path = dir.file("EXTRA01.BVC");
  const std::string other = dir.file("PLANC01.BVC");
  const std::string other_cmd = "/C/" + other + "/ 16/ 3/A/ 3";
  IndexEngine e;
  e.set_rebuild_source(TableNo{kTable}, journal.source());
  ASSERT_EQ(run(e, create_cmd(path)).status, 0);
  ASSERT_EQ(run(e, other_cmd).status, 0);
  const std::vector<std::string> k = keys_for(1);
  ASSERT_EQ(run(e, "I\\3\\" + k[0] + "\\" + k[1] + "\\" + k[2]).record, 1);

  e.hold_changes();
  ASSERT_EQ(run(e, insert_cmd(k)).record, 1);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IndexEngine mine;
    if (run(mine, open_cmd(path)).status != 0) ::_exit(3);
    ::_exit(run(mine, "S\\1\\" + std::to_string(kTable) + "\\" + k[0]).record == 1 ? 0 : 4);
  }
  EXPECT_EQ(run(e, "S\\1\\3\\" + k[0]).record, 1);  // the other table, lock-free
  ::usleep(100000);
  int wstatus = 0;
  EXPECT_EQ(::waitpid(child, &wstatus, WNOHANG), 0) << "the held change was finished by a read";
  append(journal, RecordFile::make(k[0], k[1], k[2]));
  const std::vector<std::string> k2 = keys_for(2);
  ASSERT_EQ(run(e, "I\\3\\" + k2[0] + "\\" + k2[1] + "\\" + k2[2]).record, 2);  // finishes it
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  e.release_changes();
  EXPECT_TRUE(index_sound(path));
  EXPECT_TRUE(index_sound(other));
}

// A holder that stops before writing its record leaves the change
// unfinished: the next opening rebuilds the index from the record file
// and never hands the number out again.
TEST(IndexConcurrency, HolderStoppedBeforeItsRecordLeavesARecoverableIndex) {
  set_message_echo(false);
  TempDir dir;
  RecordFile rf{dir.file("EXTRA01.BVD")};
  const std::string path = dir.file("EXTRA01.BVC");
  {
    IndexEngine e;
    e.set_rebuild_source(TableNo{kTable}, rf.source());
    ASSERT_EQ(run(e, create_cmd(path)).status, 0);
    ASSERT_EQ(run(e, insert_cmd(keys_for(1))).record, 1);
    append(rf, RecordFile::make(keys_for(1)[0], keys_for(1)[1], keys_for(1)[2]));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IndexEngine e;
    e.set_rebuild_source(TableNo{kTable}, rf.source());
    if (run(e, open_cmd(path)).status != 0) ::_exit(3);
    e.hold_changes();
    if (run(e, insert_cmd(keys_for(2))).record != 2) ::_exit(4);
    ::_exit(0);  // stops holding: no record, no release
  }
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  ASSERT_TRUE(WIFEXITED(wstatus));
  ASSERT_EQ(WEXITSTATUS(wstatus), 0);
  IndexEngine e;
  e.set_rebuild_source(TableNo{kTable}, rf.source());
  clear_message_log();
  ASSERT_EQ(run(e, open_cmd(path)).status, 0);
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_NE(message_log()[0].text.find("cambio sin terminar"), std::string::npos) << message_log()[0].text;
  expect_matches(e, rf);
  EXPECT_TRUE(index_sound(path));
  EXPECT_EQ(run(e, insert_cmd(keys_for(3))).record, 3);
  EXPECT_TRUE(index_sound(path));
}

// Two processes insert 1,000 records each into one table.
TEST(IndexConcurrency, TwoWritersGetDistinctNumbers) {
  EmptyJournal journal;
  const TempDir& dir = journal.dir;
  const std::string& path = journal.path;
  pid_t children[2];
  for (int w = 0; w < 2; ++w) {
    children[w] = ::fork();
    ASSERT_GE(children[w], 0);
    if (children[w] == 0) {
      IndexEngine e;
      if (run(e, open_cmd(path)).status != 0) ::_exit(3);
      std::ofstream log(dir.file("log" + std::to_string(w)));
      for (int i = 0; i < 1000; ++i) {
        char k1[32];
        std::snprintf(k1, sizeof k1, "W%dN%04d", w, i);
        const auto o = run(e, insert_cmd({k1, std::string("acct") + std::to_string(i % 7), "REF"}));
        if (o.status != 0) ::_exit(4);
        log << o.record << ' ' << k1 << '\n';
        // Read between writes, as posting does.
        if (run(e, std::string("S\\1\\2\\") + k1).record != o.record) ::_exit(5);
      }
      log.close();
      ::_exit(0);
    }
  }
  const std::map<std::int32_t, std::string> written = records_handed_out(dir, children);
  EXPECT_TRUE(index_sound(path));
  ASSERT_EQ(written.size(), 2000u);
  EXPECT_EQ(written.begin()->first, 1);
  EXPECT_EQ(written.rbegin()->first, 2000);
  IndexEngine e;
  ASSERT_EQ(run(e, open_cmd(path)).status, 0);
  std::vector<std::pair<std::string, std::int32_t>> in_index;
  for (auto o = run(e, "F\\1\\2"); o.status == 0; o = run(e, "N\\2")) in_index.emplace_back("", o.record);
  ASSERT_EQ(in_index.size(), 2000u);
  for (auto& [r, k] : written) EXPECT_EQ(run(e, "S\\1\\2\\" + k).record, r);
}

}  // namespace
}  // namespace brivane

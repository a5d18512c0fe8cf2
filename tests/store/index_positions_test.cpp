// Next and previous along a key with equal values, after the index changed
// under the current entry.
//
// The engine keeps the current entry as (key value, record number) with
// the tree position that was valid at the file's change counter. When the
// counter has moved since (this engine or another program changed the
// file), the position is found again from (value, record): "N" goes to the
// first entry after that pair and "P" to the last one before it, whether the
// current entry is still in the index or was taken out meanwhile. Along a
// key with equal values only the record number tells the entries apart: a
// walk over the lines of one journal entry that renumbers or cancels them
// as it goes must neither skip nor repeat a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/index_engine.h"
#include "index_test_support.h"

namespace brivane {
namespace {

using testing_index::run;
using testing_index::TempDir;

// Table 1, key 1 the entry number (equal for the lines of one entry), key 2
// the line's text:
//   r1 "000001" "L1"   r3 "000002" "L3"   r5 "000002" "L5"
//   r2 "000002" "L2"   r4 "000002" "L4"   r6 "000003" "L6"
// Key 1 order: r1, then the equal values r2 r3 r4 r5 in record order, r6.
// `walker` walks key 1; `other` is another program on the same file.
struct JournalKey {
  TempDir dir;
  IndexEngine walker;
  IndexEngine other;
  std::string path = dir.file("DIARI01.BVC");

  // Builds the file; check HasFatalFailure() after it.
  void create() {
    ASSERT_EQ(run(walker, "/C/" + path + "/ 10/ 2/A/ 1").status, 0);
    for (std::int32_t r = 1; r <= 6; ++r) ASSERT_EQ(run(walker, add_cmd(r)).record, r);
    ASSERT_EQ(run(other, "/O/" + path + "/1").status, 0);
  }
  static std::string entry_of(std::int32_t r) { return r == 1 ? "000001" : r == 6 ? "000003" : "000002"; }
  static std::string add_cmd(std::int32_t r) { return "I\\1\\" + entry_of(r) + "\\L" + std::to_string(r); }
  static std::string remove_cmd(std::int32_t r) {
    return "D\\" + std::to_string(r) + "\\Y\\ 1\\" + entry_of(r) + "\\L" + std::to_string(r);
  }
  // Makes record r current on key 1: the first line of its entry, then N.
  void make_current(std::int32_t r) {
    auto o = run(walker, "S\\1\\1\\" + entry_of(r));
    while (o.status == 0 && o.record != r) o = run(walker, "N\\1");
    ASSERT_EQ(o.status, 0);
    ASSERT_EQ(o.record, r);
  }
};

TEST(IndexPositions, NextAndPreviousAfterAChangeAmongEqualValues) {
  struct Case {
    const char* what;
    std::int32_t current;
    std::string change;  // command run on the file once `current` is reached
    const char* step;
    std::int32_t expected;  // record reached
  } cases[] = {
      // the current entry taken out
      {"current inner line removed", 3, JournalKey::remove_cmd(3), "N\\1", 4},
      {"current inner line removed", 3, JournalKey::remove_cmd(3), "P\\1", 2},
      {"current first line removed", 2, JournalKey::remove_cmd(2), "N\\1", 3},
      {"current first line removed", 2, JournalKey::remove_cmd(2), "P\\1", 1},
      {"current last line removed", 5, JournalKey::remove_cmd(5), "N\\1", 6},
      {"current last line removed", 5, JournalKey::remove_cmd(5), "P\\1", 4},
      // the current entry kept, a neighbour or another entry changed
      {"next line removed", 3, JournalKey::remove_cmd(4), "N\\1", 5},
      {"next line removed", 3, JournalKey::remove_cmd(4), "P\\1", 2},
      {"previous line removed", 4, JournalKey::remove_cmd(3), "N\\1", 5},
      {"previous line removed", 4, JournalKey::remove_cmd(3), "P\\1", 2},
      {"other entry removed", 3, JournalKey::remove_cmd(6), "N\\1", 4},
      {"other entry removed", 4, JournalKey::remove_cmd(1), "P\\1", 3},
      {"line added to the entry", 5, JournalKey::add_cmd(7), "N\\1", 7},
      {"line added to the entry", 3, JournalKey::add_cmd(7), "N\\1", 4},
      {"line added to the entry", 3, JournalKey::add_cmd(7), "P\\1", 2},
  };
  for (const Case& c : cases) {
    for (const bool by_other : {true, false}) {
      // The walker's own add makes the new line current: only another
      // program's add leaves the position where it was.
      if (!by_other && c.change[0] == 'I') continue;
      SCOPED_TRACE(std::string(c.what) + ", record " + std::to_string(c.current) + ", " + c.step +
                   (by_other ? ", changed by another program" : ", changed by the walker"));
      JournalKey k;
      k.create();
      if (::testing::Test::HasFatalFailure()) return;
      k.make_current(c.current);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_EQ(run(by_other ? k.other : k.walker, c.change).status, 0);
      const auto o = run(k.walker, c.step);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.record, c.expected);
    }
  }
}

// A walk that takes out each line it stands on (as cancelling an entry line
// by line does) still meets every line, forwards and backwards.
TEST(IndexPositions, WalkRemovingEachLineMeetsEveryLine) {
  struct Case {
    const char* start;
    const char* step;
    std::vector<std::int32_t> seen;
  } cases[] = {
      {"S\\1\\1\\000002", "N\\1", {2, 3, 4, 5, 6}},
      {"L\\1\\1", "P\\1", {6, 5, 4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    JournalKey k;
    k.create();
    if (::testing::Test::HasFatalFailure()) return;
    std::vector<std::int32_t> seen;
    for (auto o = run(k.walker, c.start); o.status == 0 && seen.size() < 10; o = run(k.walker, c.step)) {
      seen.push_back(o.record);
      ASSERT_EQ(run(k.other, JournalKey::remove_cmd(o.record)).status, 0);
    }
    EXPECT_EQ(seen, c.seen);
  }
}

}  // namespace
}  // namespace brivane

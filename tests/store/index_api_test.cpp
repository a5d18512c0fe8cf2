// The index engine's typed calls: keys of any bytes, named statuses, the
// text form as a parser onto the same commands, and the prefix scan.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "store/index_commands.h"
#include "store/index_engine.h"
#include "index_test_support.h"

namespace brivane {
namespace {

using testing_index::run;
using testing_index::TempDir;

class IndexApiTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(e_.create(TableNo{3}, dir_.file("EXTRA01.BVC"), 12, 2), IndexStatus::Ok); }
  RecordNo add(std::string_view k1, std::string_view k2) {
    const std::string_view keys[] = {k1, k2};
    const IndexResult r = e_.insert(TableNo{3}, keys);
    EXPECT_TRUE(r.ok());
    return r.record;
  }
  TempDir dir_;
  IndexEngine e_;
};

// A backslash, a blank inside, bytes above 127: each key is one value to
// every typed call, where the text form would split it into fields.
TEST_F(IndexApiTest, KeysHoldAnyBytes) {
  const std::string odd[] = {"F-2\\2026", "\\", "\\\\A\\", "a b\\c", "\x80\xff\\\x01"};
  std::vector<RecordNo> records;
  for (const std::string& k : odd) records.push_back(add(k, "second\\" + k));
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    const IndexResult by_first = e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, odd[i]);
    EXPECT_TRUE(by_first.ok()) << i;
    EXPECT_EQ(by_first.record, records[i]) << i;
    EXPECT_EQ(e_.seek({.table = TableNo{3}, .key = KeyNo{2}}, "second\\" + odd[i]).found(), records[i]) << i;
  }
  // Moved and removed by the same values.
  const IndexResult moved = e_.rekey({.table = TableNo{3}, .key = KeyNo{1}}, records[0], odd[0], "G-3\\2026");
  EXPECT_EQ(moved.status, IndexStatus::Ok);
  EXPECT_EQ(e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, "G-3\\2026").found(), records[0]);
  EXPECT_NE(e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, odd[0]).found(), records[0]);
  const std::string_view gone[] = {"G-3\\2026", "second\\F-2\\2026"};
  EXPECT_EQ(e_.remove(TableNo{3}, records[0], gone).status, IndexStatus::Ok);
  EXPECT_NE(e_.seek({.table = TableNo{3}, .key = KeyNo{2}}, "second\\F-2\\2026").found(), records[0]);
  // The text form of an insert with such a key is malformed: more key
  // fields than the table has.
  EXPECT_EQ(run(e_, "I\\3\\F-2\\2026\\x").status, index_status::kBadCommand);
}

TEST_F(IndexApiTest, StatusesAndRecordsByName) {
  add("430", "Clientes");
  add("572", "Caja");
  struct Case {
    const char* what;
    IndexResult got;
    IndexStatus status;
    std::int32_t record;
  } cases[] = {
      {"seek found", e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, "572"), IndexStatus::Ok, 2},
      {"seek lower", e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, "500"), IndexStatus::NotFoundLower, 1},
      {"seek higher", e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, "100"), IndexStatus::NotFoundHigher, 1},
      {"at least", e_.seek_at_least({.table = TableNo{3}, .key = KeyNo{1}}, "5"), IndexStatus::Ok, 2},
      {"first", e_.first({.table = TableNo{3}, .key = KeyNo{2}}), IndexStatus::Ok, 2},
      {"next", e_.next(TableNo{3}), IndexStatus::Ok, 1},
      {"no next", e_.next(TableNo{3}), IndexStatus::None, 0},
      {"last", e_.last({.table = TableNo{3}, .key = KeyNo{1}}), IndexStatus::Ok, 2},
      {"prev", e_.prev(TableNo{3}), IndexStatus::Ok, 1},
      {"above", e_.above({.table = TableNo{3}, .key = KeyNo{1}}, "430"), IndexStatus::Ok, 2},
      {"below", e_.below({.table = TableNo{3}, .key = KeyNo{1}}, "430"), IndexStatus::None, 0},
      {"key 3", e_.seek({.table = TableNo{3}, .key = KeyNo{3}}, "x"), IndexStatus::BadCommand, 0},
      {"table 64", e_.seek({.table = TableNo{64}, .key = KeyNo{1}}, "x"), IndexStatus::BadCommand, 0},
      {"not open", e_.seek({.table = TableNo{4}, .key = KeyNo{1}}, "x"), IndexStatus::NotOpen, 0},
      {"unknown op", e_.run({.op = 'Z', .table = 3}), IndexStatus::BadCommand, 0},
      {"open without path", {e_.open(TableNo{5}, ""), RecordNo{0}}, IndexStatus::BadCommand, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.status, c.status) << c.what;
    EXPECT_EQ(c.got.record.value, c.record) << c.what;
    EXPECT_EQ(c.got.found().value, c.status == IndexStatus::Ok ? c.record : 0) << c.what;
  }
  const std::string_view eleven[11] = {};
  EXPECT_EQ(e_.insert(TableNo{3}, eleven).status, IndexStatus::BadCommand);
  EXPECT_EQ(e_.check_fresh(TableNo{3}), IndexStatus::NotEmpty);
  EXPECT_EQ(e_.open(TableNo{6}, dir_.file("NADA01.BVC")), IndexStatus::Missing);
}

// The text form of a typed command parses back to the same command, so the
// text a failure message shows is the command that ran.
TEST(IndexCommandText, ParsesBackToTheSameCommand) {
  const std::vector<IndexCommand> commands = {
      {.op = 'S', .key = 2, .table = 7, .value = "4300 01"},
      {.op = 'G', .key = 1, .table = 0, .value = ""},
      {.op = 'F', .key = 3, .table = 12},
      {.op = 'N', .table = 63},
      {.op = 'A', .key = 1, .table = 1, .record = 999999, .value = "572"},
      {.op = 'E', .key = 1, .table = 1, .record = 0, .value = "572"},
      {.op = 'R', .key = 2, .table = 2, .record = 41, .value = "old", .new_value = "new"},
      {.op = 'M', .table = 8},
      {.op = 'K'},
      {.op = 'O', .table = 2, .path = "/datos/emp 1/EXTRA01.BVC"},
      {.op = 'C', .table = 10, .path = "/datos/Anali01.BVC", .key_length = 16, .key_count = 4},
  };
  for (const IndexCommand& c : commands) {
    const std::string text = index_command_text(c);
    IndexCommand back;
    ASSERT_TRUE(parse_index_command(text, back)) << text;
    EXPECT_EQ(back.op, c.op) << text;
    EXPECT_EQ(back.key, c.key) << text;
    EXPECT_EQ(back.table, c.table) << text;
    EXPECT_EQ(back.record, c.record) << text;
    EXPECT_EQ(back.value, c.value) << text;
    EXPECT_EQ(back.new_value, c.new_value) << text;
    EXPECT_EQ(back.path, c.path) << text;
    EXPECT_EQ(back.key_length, c.key_length) << text;
    EXPECT_EQ(back.key_count, c.key_count) << text;
  }
  const std::string keys[] = {"k1", "", "k3"};
  const IndexCommand d = keys_command('D', 2, 57, keys);
  ASSERT_EQ(d.key_fields, 3);
  EXPECT_EQ(index_command_text(d), "D\\57\\Y\\ 2\\k1\\\\k3");
  const IndexCommand i = keys_command('I', 2, 0, keys);
  ASSERT_EQ(i.key_fields, 3);
  EXPECT_EQ(index_command_text(i), "I\\2\\k1\\\\k3");
}

// The prefix scan meets every key that begins with the prefix, blank-padded
// (stored keys lose their trailing blanks, so "AB\x01" sorts between "AB"
// and "AB Z" and must not end the walk), and nothing else.
TEST_F(IndexApiTest, PrefixScanMeetsEveryKeyThatBeginsWithThePrefix) {
  const std::pair<const char*, bool> keys[] = {
      {"AB", true},    {"AB\x01", false}, {"AB Z", true},  {"AB  Y", true},
      {"ABC", false},  {"AA", false},     {"AB\\", false}, {"B", false},
  };
  std::vector<std::int32_t> want;
  for (const auto& [k, in] : keys) {
    const std::int32_t r = add(k, "x").value;
    if (in) want.push_back(r);
  }
  std::vector<std::int32_t> met;
  int restarts = 0;
  const IndexStatus st = e_.scan_prefix(
      {.table = TableNo{3}, .key = KeyNo{1}}, "AB ",
      [&](std::string_view, std::int32_t r) {
        met.push_back(r);
        return true;
      },
      [&] {
        ++restarts;
        met.clear();
      });
  EXPECT_EQ(st, IndexStatus::Ok);
  std::sort(met.begin(), met.end());
  EXPECT_EQ(met, want);
  EXPECT_GE(restarts, 1);
  // The visitor ends the walk; the table keeps its current entry.
  ASSERT_TRUE(e_.seek({.table = TableNo{3}, .key = KeyNo{1}}, "B").ok());
  int visits = 0;
  e_.scan_prefix({.table = TableNo{3}, .key = KeyNo{1}}, "A", [&](std::string_view, std::int32_t) { return ++visits < 2; }, [] {});
  EXPECT_EQ(visits, 2);
  EXPECT_EQ(e_.prev(TableNo{3}).status, IndexStatus::Ok);  // still positioned at "B"
  EXPECT_EQ(e_.scan_prefix({.table = TableNo{9}, .key = KeyNo{1}}, "A", nullptr, [] {}), IndexStatus::NotOpen);
}

}  // namespace
}  // namespace brivane

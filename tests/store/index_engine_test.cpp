// Commands and statuses of the index engine on a small table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "store/index_commands.h"
#include "store/index_engine.h"
#include "store/server_state.h"
#include "index_test_support.h"

namespace brivane {
namespace {

using testing_index::run;
using testing_index::TempDir;

// Table 1 with two keys of up to 10 characters:
//   r1 "430"        "Clientes"      r4 "572"   "Caja"
//   r2 "4300000001" "Clientes"      r5 "57"    "Tesoreria"
//   r3 "4300000005" "Clientes"      r6 "100"   "Capital"
// Key 1 order: 100(6) 430(1) 4300000001(2) 4300000005(3) 57(5) 572(4)
class IndexEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("PLANC01.BVC");
    ASSERT_EQ(run(e_, "/C/" + path_ + "/ 10/ 2/A/ 1").status, 0);
    const char* rows[][2] = {{"430", "Clientes"}, {"4300000001", "Clientes"},
                             {"4300000005", "Clientes"}, {"572       ", "Caja"},
                             {"57", "Tesoreria"}, {"100", "Capital   "}};
    std::int32_t expected = 1;
    for (auto& row : rows) {
      auto o = run(e_, std::string("I\\1\\") + row[0] + "\\" + row[1]);
      ASSERT_EQ(o.status, 0);
      ASSERT_EQ(o.record, expected++);
    }
  }
  TempDir dir_;
  IndexEngine e_;
  std::string path_;
};

struct Case {
  const char* command;
  std::int16_t status;
  std::int32_t record;  // current record afterwards (0: none)
};

TEST_F(IndexEngineTest, PositioningCommandsAnswerAsCallersExpect) {
  const Case cases[] = {
      // exact search
      {"S\\1\\1\\430", 0, 1},
      {"S\\1\\1\\430       ", 0, 1},   // padded value is the same key
      {"S\\1\\1\\43z", 12, 3},         // next free code: nearest lower key
      {"S\\1\\1\\44", 12, 3},
      {"S\\1\\1\\4300000002", 12, 2},
      {"S\\1\\1\\0", 13, 6},           // nothing lower: nearest higher
      {"S\\1\\1\\999", 12, 4},         // every key lower: the last one
      {"S\\2\\1\\Clientes", 0, 1},     // first of equal keys, in record order
      {"S\\2\\1\\Capital", 0, 6},
      // first key not below
      {"G\\1\\1\\43", 0, 1},           // partial value: begins with it
      {"G\\1\\1\\4300", 0, 2},
      {"G\\1\\1\\44", 13, 5},
      {"G\\1\\1\\999", 12, 4},
      {"G\\1\\1\\", 0, 6},
      // first / last
      {"F\\1\\1\\", 0, 6},
      {"F\\1\\1", 0, 6},
      {"L\\1\\1", 0, 4},
      {"F\\2\\1", 0, 4},
      {"L\\2\\1", 0, 5},
      // neighbours of a value on key 1
      {"A\\1\\999999\\1\\430       ", 0, 2},
      {"A\\1\\999999\\1\\", 0, 6},
      {"A\\1\\999999\\1\\572", 14, 0},
      {"E\\1\\0\\1\\430", 0, 6},
      {"E\\1\\0\\1\\100", 14, 0},
      {"E\\1\\0\\1\\zzz", 0, 4},
      // malformed or out of range
      {"S\\3\\1\\430", 4, -7},
      {"S\\0\\1\\430", 4, -7},
      {"S\\1\\2\\430", 5, -7},
      {"X\\1", 4, -7},
      {"S\\x\\1\\430", 4, -7},
      {"", 4, -7},
      {"N\\99", 4, -7},
  };
  for (const Case& c : cases) {
    auto o = run(e_, c.command);
    EXPECT_EQ(o.status, c.status) << c.command;
    EXPECT_EQ(o.record, c.record) << c.command;
  }
}

TEST_F(IndexEngineTest, NextAndPreviousFollowTheKeyLastUsed) {
  std::vector<std::int32_t> seen;
  for (auto o = run(e_, "S\\1\\1\\430"); o.status == 0; o = run(e_, "N\\1")) seen.push_back(o.record);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3, 5, 4}));
  EXPECT_EQ(run(e_, "N\\1").status, 14);  // stays at the end
  EXPECT_EQ(run(e_, "P\\1").record, 5);

  seen.clear();
  for (auto o = run(e_, "L\\2\\1"); o.status == 0; o = run(e_, "P\\1")) seen.push_back(o.record);
  // Tesoreria(5) Clientes(3,2,1) Capital(6) Caja(4)
  EXPECT_EQ(seen, (std::vector<std::int32_t>{5, 3, 2, 1, 6, 4}));

  // Not found with 12 then N: the range starts right after the value.
  EXPECT_EQ(run(e_, "S\\1\\1\\4300000002").status, 12);
  EXPECT_EQ(run(e_, "N\\1").record, 3);

  EXPECT_EQ(run(e_, "N\\1").status, 0);
  EXPECT_EQ(run(e_, "K").status, 0);
  EXPECT_EQ(run(e_, "/O/" + path_ + "/1").status, 0);
  EXPECT_EQ(run(e_, "N\\1").status, 14);  // no current entry after opening
}

TEST_F(IndexEngineTest, PositionsSurviveChanges) {
  ASSERT_EQ(run(e_, "S\\1\\1\\4300000001").record, 2);
  // Another table's work and a removal of the current entry.
  ASSERT_EQ(run(e_, "D\\2\\Y\\ 1\\4300000001\\Clientes").status, 0);
  EXPECT_EQ(run(e_, "N\\1").record, 3);
  // An insert becomes current on the key last used; N goes on from it.
  auto o = run(e_, "I\\1\\4300000003\\Clientes");
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.record, 7);
  EXPECT_EQ(run(e_, "N\\1").record, 3);
  EXPECT_EQ(run(e_, "P\\1").record, 7);
  EXPECT_EQ(run(e_, "P\\1").record, 1);
}

TEST_F(IndexEngineTest, RemoveMoveAndRecordNumbers) {
  // Removal with the right keys, with wrong keys (found by record), twice.
  EXPECT_EQ(run(e_, "D\\1\\Y\\ 1\\430\\Clientes").status, 0);
  EXPECT_EQ(run(e_, "D\\4\\Y\\ 1\\nonsense\\nonsense").status, 0);
  EXPECT_EQ(run(e_, "D\\4\\Y\\ 1\\572\\Caja").status, 14);
  EXPECT_EQ(run(e_, "D\\0\\Y\\ 1").status, 14);
  EXPECT_EQ(run(e_, "S\\1\\1\\430").status, 12);
  EXPECT_EQ(run(e_, "S\\2\\1\\Caja").status, 13);
  EXPECT_EQ(run(e_, "S\\2\\1\\Clientes").record, 2);

  // Move record 5's key 1 from 57 to 999.
  EXPECT_EQ(run(e_, "R\\1\\5\\1\\57\\999").status, 0);
  EXPECT_NE(run(e_, "S\\1\\1\\57").status, 0);
  EXPECT_EQ(run(e_, "S\\1\\1\\999").record, 5);
  // Wrong old value: found by record number.
  EXPECT_EQ(run(e_, "R\\2\\5\\1\\wrong\\Banco").status, 0);
  EXPECT_EQ(run(e_, "S\\2\\1\\Banco").record, 5);
  EXPECT_NE(run(e_, "S\\2\\1\\Tesoreria").status, 0);
  // A key holding "\" (old and new of one length are split in the middle).
  EXPECT_EQ(run(e_, "R\\2\\5\\1\\Banco\\A\\B\\C").status, 0);
  EXPECT_EQ(run(e_, "S\\2\\1\\A\\B\\C").record, 5);

  // Numbers are never handed out again, even after removals and reopening.
  EXPECT_EQ(run(e_, "D\\6\\Y\\ 1\\100\\Capital").status, 0);
  EXPECT_EQ(run(e_, "K").status, 0);
  EXPECT_EQ(run(e_, "S\\1\\1\\430").status, 5);
  EXPECT_EQ(run(e_, "/O/" + path_ + "/1").status, 0);
  EXPECT_EQ(run(e_, "I\\1\\800\\Nueva").record, 7);
  EXPECT_EQ(run(e_, "M\\1").status, 16);
}

TEST(IndexEngineFiles, OpenCreateAndTheirStatuses) {
  TempDir dir;
  IndexEngine e;
  const std::string p = dir.file("DATOS01.BVC");
  EXPECT_EQ(run(e, "/O/" + p + "/3").status, 10);
  EXPECT_EQ(run(e, "/C/" + p + "/ 0/ 1/A/ 3").status, 22);
  EXPECT_EQ(run(e, "/C/" + p + "/ 496/ 1/A/ 3").status, 22);
  EXPECT_EQ(run(e, "/C/" + p + "/ 10/ 11/A/ 3").status, 22);
  EXPECT_EQ(run(e, "/C/" + dir.file("missing/DATOS01.BVC") + "/ 10/ 1/A/ 3").status, 23);
  ASSERT_EQ(run(e, "/C/" + p + "/ 10/ 1/A/ 3").status, 0);
  EXPECT_EQ(run(e, "M\\3").status, 0);
  EXPECT_EQ(run(e, "S\\1\\3\\x").status, 14);  // empty key: nothing current
  EXPECT_EQ(run(e, "S\\1\\3\\x").record, 0);
  EXPECT_EQ(run(e, "G\\1\\3\\x").status, 14);
  EXPECT_EQ(run(e, "F\\1\\3").status, 14);
  EXPECT_EQ(run(e, "L\\1\\3").status, 14);
  EXPECT_EQ(run(e, "I\\3\\a\\b").status, 4);  // more keys than the table has
  EXPECT_EQ(run(e, "I\\3\\a").record, 1);
  EXPECT_EQ(run(e, "M\\3").status, 16);
  // Creating anew empties the index and numbers from 1 again.
  ASSERT_EQ(run(e, "/C/" + p + "/ 10/ 1/A/ 3").status, 0);
  EXPECT_EQ(run(e, "M\\3").status, 0);
  EXPECT_EQ(run(e, "F\\1\\3").status, 14);
  if (::geteuid() != 0) {
    run(e, "K");
    ::chmod(p.c_str(), 0);
    EXPECT_EQ(run(e, "/O/" + p + "/3").status, 26);
    ::chmod(p.c_str(), 0644);
  }
}

TEST(IndexEngineFiles, KeyLengthLimits) {
  TempDir dir;
  IndexEngine e;
  const std::string p = dir.file("LONG01.BVC");
  ASSERT_EQ(run(e, "/C/" + p + "/ 495/ 10/A/ 2").status, 0);
  const std::string a(495, 'a'), b = std::string(494, 'a') + "b";
  std::string keys;
  for (int k = 0; k < 10; ++k) keys += "\\" + (k % 2 ? a : b);
  ASSERT_EQ(run(e, "I\\2" + keys).record, 1);
  // A longer value is cut to the key length, in inserts and in searches.
  ASSERT_EQ(run(e, "I\\2\\" + a + "zzz").record, 2);
  EXPECT_EQ(run(e, "S\\1\\2\\" + a).record, 2);
  EXPECT_EQ(run(e, "S\\1\\2\\" + a + "qqq").record, 2);
  EXPECT_EQ(run(e, "S\\10\\2\\" + a).record, 1);
  EXPECT_EQ(run(e, "S\\1\\2\\" + b).record, 1);
  // Missing keys are empty values.
  EXPECT_EQ(run(e, "S\\2\\2\\").record, 2);
  EXPECT_EQ(run(e, "S\\11\\2\\x").status, 4);
  // Many long keys make a deep tree that still answers.
  for (int i = 0; i < 300; ++i) ASSERT_EQ(run(e, "I\\2\\" + std::string(400, 'k') + std::to_string(1000 + i)).status, 0);
  EXPECT_EQ(run(e, "S\\1\\2\\" + std::string(400, 'k') + "1150").record, 153);
}

TEST(IndexEngineProcess, SharedCommandBufferOfTheServerState) {
  TempDir dir;
  ServerState& s = server_state();
  s.index_command = "/C/" + dir.file("Anali01.BVC") + "/ 6/ 3/A/ 10";
  EXPECT_EQ(execute_index_command(), 0);
  s.index_command = "I\\10\\a\\b\\000042";
  EXPECT_EQ(execute_index_command(), 0);
  EXPECT_EQ(s.index_record, 1);
  s.index_command = "S\\3\\10\\000042";
  EXPECT_EQ(execute_index_command(), 0);
  s.index_command = "L\\3\\10";
  EXPECT_EQ(execute_index_command(), 0);
  EXPECT_EQ(s.index_record, 1);
  s.index_command = "K";
  EXPECT_EQ(execute_index_command(), 0);
}

TEST(IndexCommandParser, FieldsAndPaths) {
  IndexCommand c;
  ASSERT_TRUE(parse_index_command("/C//data/emp 1/PLANC01.BVC/ 30/ 2/A/ 1", c));
  EXPECT_EQ(c.op, 'C');
  EXPECT_EQ(c.path, "/data/emp 1/PLANC01.BVC");
  EXPECT_EQ(c.key_length, 30);
  EXPECT_EQ(c.key_count, 2);
  EXPECT_EQ(c.table, 1);
  ASSERT_TRUE(parse_index_command("/O//a/b/EXTRA01.BVC/2", c));
  EXPECT_EQ(c.path, "/a/b/EXTRA01.BVC");
  EXPECT_EQ(c.table, 2);
  ASSERT_TRUE(parse_index_command("D\\57\\Y\\ 2\\k1\\\\k3", c));
  EXPECT_EQ(c.record, 57);
  EXPECT_EQ(c.table, 2);
  ASSERT_EQ(c.key_fields, 3);
  EXPECT_EQ(c.keys[1], "");
  ASSERT_TRUE(parse_index_command("S\\1\\2\\a\\b", c));
  EXPECT_EQ(c.value, "a\\b");
  ASSERT_TRUE(parse_index_command("I\\2", c));
  EXPECT_EQ(c.key_fields, 0);
  for (const char* bad : {"", "S", "S\\1", "/O/", "/O/path", "/C/p/1/2/3", "I\\x", "R\\1\\2\\3\\ab",
                          "D\\1\\Y", "Q\\1"})
    EXPECT_FALSE(parse_index_command(bad, c)) << bad;
}

}  // namespace
}  // namespace brivane

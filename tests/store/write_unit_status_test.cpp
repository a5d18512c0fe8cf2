// The write unit's begin and commit answer with a Status: a unit that
// cannot begin holds nothing, and its end leaves alone the unit in
// progress that refused it.
#include <gtest/gtest.h>

#include <string>

#include "store/write_unit.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

class WriteUnitStatus : public ::testing::Test {
 protected:
  testing_support::TempRoot root_{"write_unit_status"};
  std::string folder_ = (root_.path() / "data").string() + "/";
};

TEST_F(WriteUnitStatus, ABeginRefusedInsideAUnitLeavesThatUnitInProgress) {
  {
    WriteUnit outer;
    ASSERT_TRUE(outer.begin(folder_, "01", /*durable=*/false).ok());
    {
      WriteUnit inner;
      const Status refused = inner.begin(folder_, "01", /*durable=*/false);
      EXPECT_FALSE(refused.ok());
      EXPECT_NE(refused.number(), 0u) << "the platform's number is kept for the edge: " << refused.ToString();
      EXPECT_TRUE(inner.commit().IsInvalid()) << "a unit never begun has nothing to commit";
    }  // the refused unit ends here
    WriteUnit again;
    EXPECT_FALSE(again.begin(folder_, "02", /*durable=*/false).ok()) << "the outer unit is still the one in progress";
    EXPECT_TRUE(outer.commit().ok());
  }
  WriteUnit after;
  EXPECT_TRUE(after.begin(folder_, "01", /*durable=*/false).ok()) << "the unit's end lets the next begin";
  EXPECT_TRUE(after.commit().ok());
}

TEST_F(WriteUnitStatus, ALockFileThatCannotBeMadeIsAFailureReturned) {
  WriteUnit unit;
  const Status refused = unit.begin((root_.path() / "no such folder").string() + "/", "01", /*durable=*/false);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.number(), 0u) << refused.ToString();
  WriteUnit next;
  EXPECT_TRUE(next.begin(folder_, "01", /*durable=*/false).ok()) << "the refused unit left nothing held";
  EXPECT_TRUE(next.commit().ok());
}

}  // namespace
}  // namespace brivane

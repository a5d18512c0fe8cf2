#include "link/store_failures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/automation_error.h"
#include "platform/io_error.h"
#include "store/platform_status.h"

namespace brivane {
namespace {

AutomationError raised(const Status& status) {
  try {
    raise_if_failed(status);
  } catch (const AutomationError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing raised for " << status.ToString();
  return AutomationError(0, "", "");
}

// A platform error taken in as a Status and raised again at the edge is the
// same error: number, source and description; its code follows the number.
TEST(StoreFailures, PlatformErrorsSurviveTheTripThroughAStatus) {
  struct Case {
    AutomationError error;
    Status::Code code;
  } cases[] = {
      {io_error(ENOSPC, "write", "/x/PLANC01.BVD"), Status::Code::kIoError},
      {io_error(ENOENT, "open", "/x/PLANC01.BVD"), Status::Code::kNotFound},
      {io_error(EIO, "read", "/x/PLANC01.BVD"), Status::Code::kIoError},
      {platform_error(PlatformError::InvalidCall, "record number 0"), Status::Code::kInvalid},
      {platform_error(PlatformError::SubscriptRange, "table number 16"), Status::Code::kInvalid},
      {AutomationError(kErrorBadFileNumber, std::string(kPlatformSource), "table 5 is not open"),
       Status::Code::kInvalid},
  };
  for (const Case& c : cases) {
    const Status status = status_of(c.error);
    EXPECT_EQ(status.code(), c.code) << c.error.description();
    EXPECT_EQ(status.number(), c.error.number());
    const AutomationError again = raised(status);
    EXPECT_EQ(again.number(), c.error.number());
    EXPECT_EQ(again.source(), c.error.source());
    EXPECT_EQ(again.description(), c.error.description());
  }
}

// A failure the store found itself (no platform number) is raised under the
// runtime number of its kind, naming the code and the message.
TEST(StoreFailures, StoreFailuresRaiseUnderTheNumberOfTheirKind) {
  struct Case {
    Status status;
    std::uint32_t number;
  } cases[] = {
      {Status::Corrupt("page 7 fails its checksum"), 75},
      {Status::IoError("sync refused"), 75},
      {Status::Busy("held"), 75},
      {Status::NotFound("no such key"), 53},
      {Status::Invalid("bad argument"), 5},
  };
  for (const Case& c : cases) {
    const AutomationError e = raised(c.status);
    EXPECT_EQ(e.number(), c.number) << c.status.ToString();
    EXPECT_EQ(e.source(), kPlatformSource);
    EXPECT_NE(e.description().find(std::string(c.status.message())), std::string::npos) << e.description();
  }
  EXPECT_NO_THROW(raise_if_failed(Status::OK()));
}

}  // namespace
}  // namespace brivane

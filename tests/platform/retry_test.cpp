#include "platform/retry.h"

#include <gtest/gtest.h>

#include "platform/automation_error.h"
#include "platform/message_log.h"

namespace brivane {
namespace {

RetryPolicy no_waits() {
  RetryPolicy p;
  p.first_wait = std::chrono::microseconds(0);
  p.max_wait = std::chrono::microseconds(0);
  p.notice_text = "Archivo en uso por otro proceso";
  return p;
}

TEST(Retry, NoticeFromTheFiveHundredAndFirstFailureOn) {
  set_message_echo(false);
  struct Case {
    std::uint64_t busy;
    std::size_t notices;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {500, 0}, {501, 1}, {503, 3}};
  RetryPolicy policy = no_waits();
  for (const Case& c : cases) {
    clear_message_log();
    std::uint64_t calls = 0;
    std::uint64_t failures = retry_while_busy(policy, [&] {
      return ++calls <= c.busy ? Attempt::Busy : Attempt::Done;
    });
    EXPECT_EQ(failures, c.busy);
    EXPECT_EQ(calls, c.busy + 1);
    auto log = message_log();
    ASSERT_EQ(log.size(), c.notices) << c.busy;
    for (auto& r : log) {
      EXPECT_EQ(r.text, "Archivo en uso por otro proceso");
      EXPECT_EQ(r.icon, MessageIcon::Exclamation);
    }
  }
  clear_message_log();
  set_message_echo(true);
}

TEST(Retry, FailureThatWaitingCannotCureEndsTheCall) {
  std::uint64_t calls = 0;
  try {
    retry_while_busy(no_waits(), [&]() -> Attempt {
      if (++calls < 3) return Attempt::Busy;
      raise_platform(PlatformError::PathNotFound, "/missing/x");
    });
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 76u);
  }
  EXPECT_EQ(calls, 3u);
}

}  // namespace
}  // namespace brivane

/*
 * Tests retry_while_busy with zero waits, so hundreds of busy attempts finish at once. The tests
 * check the failure count it returns, the notices it logs past a threshold, when before_wait runs,
 * and that an error other than busy ends the call.
 */
#include "platform/retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "platform/message_log.h"

namespace brivane {
namespace {

// Both waits are zero, so the tests count attempts and not time; the notice text is what the first
// test looks for in the log.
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
  // Each pair is busy attempts, then expected notices: up to 500 failures log none and each
  // failure past 500 logs one, so 503 gives 3.
  const Case cases[] = {{0, 0}, {1, 0}, {500, 0}, {501, 1}, {503, 3}};
  RetryPolicy policy = no_waits();
  for (const Case& c : cases) {
    clear_message_log();
    std::uint64_t calls = 0;
    std::uint64_t failures = retry_while_busy(policy, [&] {
      return ++calls <= c.busy ? Attempt::Busy : Attempt::Done;
    });
    EXPECT_EQ(failures, c.busy);
    // The attempt that returns Done is one more call than the failures.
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

// before_wait runs once per call, before its first wait, after the
// failed attempt; never for a call that succeeds at once.
TEST(Retry, BeforeWaitRunsOnceBeforeTheFirstWait) {
  RetryPolicy policy = no_waits();
  std::vector<std::string> events;
  policy.before_wait = [&] { events.push_back("before_wait"); };
  for (std::uint64_t busy : {0u, 1u, 3u}) {
    events.clear();
    std::uint64_t calls = 0;
    retry_while_busy(policy, [&] {
      events.push_back("attempt");
      return ++calls <= busy ? Attempt::Busy : Attempt::Done;
    });
    std::vector<std::string> want(busy + 1, "attempt");
    // For busy 3 the events are attempt, before_wait, attempt, attempt, attempt.
    if (busy > 0) want.insert(want.begin() + 1, "before_wait");
    EXPECT_EQ(events, want) << busy;
  }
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

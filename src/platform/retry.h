// The retry rule of the store's file statements.
//
// A file statement (an open, a positioned read or write, a byte-range lock)
// that fails because another process holds the file or the range is tried
// again until it succeeds, with no upper limit. Between attempts the caller
// sleeps, starting short and doubling up to a cap, so a long wait costs
// almost no processor time. Each call counts its own failures from 0; from
// failure number notice_after + 1 on (the 501st with the default policy),
// every failure first records the policy's notice (the server's text 153,
// "Archivo en uso por otro proceso", exclamation icon) in the message log.
//
// Before its first wait, a call runs the policy's before_wait, when set:
// whoever waits must first let go of what the holder it waits for may be
// waiting for in turn (the store finishes a held index change there).
//
// Only failures that waiting can cure are retried. The statement decides
// which those are: it returns Attempt::Busy for them and raises an
// AutomationError (io_error.h) for the others (a missing folder, a full
// disk, a number that does not fit), which ends the operation at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/message_log.h"

namespace brivane {

enum class Attempt { Done, Busy };

struct RetryPolicy {
  std::chrono::microseconds first_wait{500};
  std::chrono::microseconds max_wait{20'000};
  std::uint64_t notice_after = 500;
  std::string notice_text = "Archivo en uso por otro proceso";
  MessageIcon notice_icon = MessageIcon::Exclamation;
  std::function<void()> before_wait;
};

// Counts the failures of one call and waits between attempts.
class RetryWait {
 public:
  explicit RetryWait(const RetryPolicy& policy) : policy_(policy), wait_(policy.first_wait) {}

  // Records one failure: the notice when due, then the sleep.
  void failed();
  std::uint64_t failures() const { return failures_; }

 private:
  const RetryPolicy& policy_;
  std::chrono::microseconds wait_;
  std::uint64_t failures_ = 0;
};

// Runs `statement` (returning Attempt) until it is Done; exceptions pass
// through. Returns the number of failures it took.
template <class Statement>
std::uint64_t retry_while_busy(const RetryPolicy& policy, Statement&& statement) {
  RetryWait wait(policy);
  while (statement() == Attempt::Busy) wait.failed();
  return wait.failures();
}

}  // namespace brivane

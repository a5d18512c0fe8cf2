/*
 * Backs off between busy attempts: after each failure, runs the hook or notice when due, sleeps,
 * then doubles the wait up to max_wait.
 */
#include "platform/retry.h"

#include <algorithm>
#include <thread>

namespace brivane {

void RetryWait::failed() {
  ++failures_;
  if (failures_ == 1 && policy_.before_wait) policy_.before_wait();
  if (failures_ > policy_.notice_after) show_message(policy_.notice_text, policy_.notice_icon);
  if (wait_.count() > 0) std::this_thread::sleep_for(wait_);
  wait_ = std::min(wait_ * 2, policy_.max_wait);
}

}  // namespace brivane

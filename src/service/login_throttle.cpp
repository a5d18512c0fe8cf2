/*
 * Keeps failure counts per address in the shared throttle table, always under TablesLock, and
 * finds an address by a linear scan of the slots. failed() claims a slot for a new address, counts
 * the failure and sets the block time. wait_ms() reads the remaining block, and succeeded() clears
 * the slot.
 */
#include "service/login_throttle.h"

#include <algorithm>
#include <cstring>

namespace brivane::service {
namespace {

ThrottleSlot* find(SharedTables& t, std::string_view address) {
  for (ThrottleSlot& s : t.throttle) {
    // An empty address marks a free slot; checking for it first keeps free slots from ever
    // matching.
    if (s.address[0] != '\0' && address == s.address) return &s;
  }
  return nullptr;
}

}  // namespace

std::int64_t LoginThrottle::wait_ms(std::string_view address, std::int64_t now_ms) {
  TablesLock lock(tables_);
  const ThrottleSlot* s = find(tables_, address);
  if (s == nullptr || s->blocked_until_ms <= now_ms) return 0;
  return s->blocked_until_ms - now_ms;
}

void LoginThrottle::failed(std::string_view address, std::int64_t now_ms) {
  // Shortened to fit the fixed slot with its terminating NUL, so the search and the copy below use
  // the same key.
  address = address.substr(0, sizeof(ThrottleSlot::address) - 1);
  TablesLock lock(tables_);
  ThrottleSlot* s = find(tables_, address);
  if (s == nullptr) {
    s = &tables_.throttle[0];
    // The first free slot wins; when none is free, the slot whose last failure is oldest is
    // reused.
    for (ThrottleSlot& c : tables_.throttle) {
      if (c.address[0] == '\0') {
        s = &c;
        break;
      }
      if (c.last_failure_ms < s->last_failure_ms) s = &c;
    }
    *s = ThrottleSlot{};
    std::memcpy(s->address, address.data(), address.size());
    s->address[address.size()] = '\0';
  }
  if (now_ms - s->last_failure_ms > kForgetMs) s->failures = 0;
  s->failures++;
  s->last_failure_ms = now_ms;
  if (s->failures > kFreeFailures) {
    // With kFreeFailures 3, the 4th, 5th and 6th failures block for 1 s, 2 s and 4 s, and the 10th
    // for 64 s. Longer blocks stop at kMaxBlockMs, and the limit of 20 doublings keeps the shift
    // small.
    const std::uint32_t doublings = std::min<std::uint32_t>(s->failures - kFreeFailures - 1, 20);
    s->blocked_until_ms = now_ms + std::min<std::int64_t>(std::int64_t{1000} << doublings, kMaxBlockMs);
  }
}

void LoginThrottle::succeeded(std::string_view address) {
  TablesLock lock(tables_);
  if (ThrottleSlot* s = find(tables_, address)) *s = ThrottleSlot{};
}

}  // namespace brivane::service

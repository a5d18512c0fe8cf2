// The state the worker processes of one service instance share: the idle
// times of the sessions and the failed logins per address. It lives in one
// anonymous shared mapping made before the workers are forked, so every
// worker (and every thread of a worker) sees the same tables, guarded by
// one process-shared mutex. The mutex is robust: a worker that dies holding
// it (killed mid-request) leaves it to the next locker, who marks it
// consistent; the tables are only ever left with one slot half-updated,
// which costs at most one session or one address's count.
//
// Both tables are fixed arrays (nothing grows with the number of clients):
// when full, the slot used longest ago is taken.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace brivane::service {

inline constexpr std::size_t kSessionSlots = 16384;
inline constexpr std::size_t kThrottleSlots = 1024;
inline constexpr std::size_t kSessionKeyBytes = 16;

struct SessionSlot {
  std::uint8_t key[kSessionKeyBytes];  // the session's random part; all zero = free
  std::int64_t last_use = 0;           // seconds since the epoch
};

struct ThrottleSlot {
  char address[64];          // the client's address, NUL-terminated; "" = free
  std::uint32_t failures = 0;
  std::int64_t last_failure_ms = 0;
  std::int64_t blocked_until_ms = 0;
};

struct SharedTables {
  pthread_mutex_t mutex;
  SessionSlot sessions[kSessionSlots];
  ThrottleSlot throttle[kThrottleSlots];
};

// Makes the shared tables (zeroed, mutex ready); throws std::runtime_error
// when the mapping cannot be made. They live until the process (and its
// children) end.
SharedTables* make_shared_tables();

// Holds the tables' mutex for a scope.
class TablesLock {
 public:
  explicit TablesLock(SharedTables& t);
  ~TablesLock();
  TablesLock(const TablesLock&) = delete;
  TablesLock& operator=(const TablesLock&) = delete;

 private:
  SharedTables& t_;
};

}  // namespace brivane::service

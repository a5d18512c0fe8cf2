// Slows down password guessing from one address. After kFreeFailures
// failed logins from an address, each further failure blocks the address
// for twice as long as the one before (1 s, 2 s, 4 s ... up to 5 minutes);
// while blocked, its logins are refused at once, without the password being
// checked, so a guesser learns nothing and costs the service nothing. A
// successful login clears the address; an address quiet for an hour starts
// afresh. The table is the fixed one of shared_tables.h (every worker of
// the instance sees the same counts); when it is full the address that
// failed longest ago gives up its slot.
//
// Behind a proxy every client has the proxy's address: the proxy should
// then do its own limiting (docs/deploying.md).
#pragma once

#include <cstdint>
#include <string_view>

#include "service/shared_tables.h"

namespace brivane::service {

class LoginThrottle {
 public:
  static constexpr std::uint32_t kFreeFailures = 3;
  static constexpr std::int64_t kMaxBlockMs = 5 * 60 * 1000;
  static constexpr std::int64_t kForgetMs = 60 * 60 * 1000;

  explicit LoginThrottle(SharedTables& tables) : tables_(tables) {}

  // Milliseconds the address must still wait before a login is checked
  // (0: go ahead).
  std::int64_t wait_ms(std::string_view address, std::int64_t now_ms);
  void failed(std::string_view address, std::int64_t now_ms);
  void succeeded(std::string_view address);

 private:
  SharedTables& tables_;
};

}  // namespace brivane::service

// Login identifiers ("IdSesion") of the hosted service.
//
// An identifier is the URL-safe base64 text (no padding) of
//
//   random (16 bytes) | issue time (8 bytes, seconds, big-endian) | user name | MAC (32 bytes)
//
// where MAC = crypto_auth (HMAC-SHA-512-256) of everything before it under
// the instance's session key. The 128 random bits make identifiers
// unguessable; the MAC makes them unforgeable and lets any process that
// holds the key check one without having issued it. The key is the one of
// --secret-file (shared by every instance behind a load balancer), or 32
// random bytes made at start and inherited by the forked workers of one
// instance.
//
// Expiry, the rule chosen:
// - absolute: an identifier older than the maximum age (12 hours by
//   default) is refused everywhere; it is the only rule that holds across
//   instances without shared state, and it bounds the life of any
//   identifier that leaked;
// - idle: each instance keeps, in the tables its workers share
//   (shared_tables.h), the last use of every identifier it has seen, and
//   refuses one idle for longer than the idle limit (30 minutes by default).
//   An identifier that expired so is remembered as expired, so that it
//   cannot come back. With a shared secret an instance accepts an
//   identifier it has not seen (a peer issued it) and starts its idle clock
//   then; without one, an identifier this instance has no record of
//   (forgotten when the table was full) is refused.
// So behind a load balancer the idle rule is applied per instance: a
// client that stays away from one instance for longer than the idle limit
// while using another must log in again when it comes back to the first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/shared_tables.h"

namespace brivane::service {

using SessionKey = std::array<std::uint8_t, 32>;

// 32 random bytes.
SessionKey random_session_key();
// The key derived from the secret file's content (at least 32 bytes, any
// text or bytes); throws std::runtime_error naming what is wrong.
SessionKey session_key_from_file(const std::string& path);

struct SessionPolicy {
  std::int64_t idle_seconds = 30 * 60;
  std::int64_t max_age_seconds = 12 * 60 * 60;
  bool accept_peer_sessions = false;  // a shared secret: identifiers of other instances
};

enum class SessionVerdict { Valid, Invalid, Expired };

struct SessionCheck {
  SessionVerdict verdict = SessionVerdict::Invalid;
  std::string user;  // for a valid one
};

class Sessions {
 public:
  Sessions(const SessionKey& key, SharedTables& tables, SessionPolicy policy);

  // A new identifier for `user`, issued at `now` (seconds since the epoch).
  std::string issue(std::string_view user, std::int64_t now);
  // Checks `id` at `now`; a valid one's idle clock restarts.
  SessionCheck check(std::string_view id, std::int64_t now);

  const SessionPolicy& policy() const { return policy_; }

 private:
  SessionKey key_;
  SharedTables& tables_;
  SessionPolicy policy_;
};

}  // namespace brivane::service

// One line per request, to standard error or a file opened for appending:
//
//   2026-03-15T10:04:05.123Z 127.0.0.1 ana QVWebService:LEEREMPRESAS 12ms ok
//
// time (UTC), client address, user ("-" before a login), what was asked
// (the operation, with the request document's command after ":"), the
// milliseconds spent, and the outcome: ok, error (an "ERROR" reply),
// login-refused, throttled, no-session, denied (a folder the user may not
// reach), fault (a malformed call), or the HTTP status of anything else.
// Each line is one write() of a file opened with O_APPEND, so the lines of
// several workers never mix. A field never holds a space or a control
// character (they become "_"), so a crafted user name cannot forge a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brivane::service {

struct AccessRecord {
  std::string address;
  std::string user;
  std::string what;
  std::int64_t milliseconds = 0;
  std::string outcome;
};

class AccessLog {
 public:
  // Standard error.
  AccessLog();
  // Appends to `path` (created 0640 when missing); throws std::runtime_error.
  explicit AccessLog(const std::string& path);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void write(const AccessRecord& r);

  // The line written for `r` at `unix_ms`, newline included.
  static std::string line(const AccessRecord& r, std::int64_t unix_ms);

 private:
  int fd_ = 2;
  bool own_ = false;
};

}  // namespace brivane::service

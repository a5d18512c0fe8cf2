/*
 * Formats one access record into a single text line and appends it with one write. The line goes
 * either to standard error or to a file the log opened itself, and only such an opened file is
 * closed on destruction.
 */
#include "service/access_log.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/disk.h"

namespace brivane::service {
namespace {

// An empty field is written as "-" so no field goes missing from the space-separated line. Longer
// fields are cut to 256 bytes.
void field(std::string& out, std::string_view v) {
  if (v.empty()) {
    out += '-';
    return;
  }
  for (unsigned char c : v.substr(0, 256)) out += (c <= 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
}

}  // namespace

AccessLog::AccessLog() = default;

AccessLog::AccessLog(const std::string& path) {
  // O_APPEND makes each write land at the current end of the file.
  fd_ = disk::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd_ < 0) {
    throw std::runtime_error("cannot open the access log " + path + ": " + std::strerror(errno));
  }
  // Only a descriptor opened here is owned, so the default descriptor 2 is never closed.
  own_ = true;
}

AccessLog::~AccessLog() {
  if (own_) disk::close(fd_);
}

std::string AccessLog::line(const AccessRecord& r, std::int64_t unix_ms) {
  const std::time_t secs = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char when[80];
  // Example: unix_ms 1500 gives 1 second and ".500", written as 1970-01-01T00:00:01.500Z.
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(unix_ms % 1000));
  std::string out = when;
  out += ' ';
  field(out, r.address);
  out += ' ';
  field(out, r.user);
  out += ' ';
  field(out, r.what);
  out += ' ';
  out += std::to_string(r.milliseconds);
  out += "ms ";
  field(out, r.outcome);
  out += '\n';
  return out;
}

void AccessLog::write(const AccessRecord& r) {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string l = line(r, now);
  (void)disk::write(fd_, l.data(), l.size());  // a log line lost to a full disk is not worth a failed request
}

}  // namespace brivane::service

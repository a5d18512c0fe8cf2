/*
 * Maps the errno of a failed file call onto the Basic runtime error a client sees, and gives each
 * mapping both as an AutomationError to raise and as a Status to return. io_error builds a
 * description from the operation, the path and the system's text, then picks the number.
 * runtime_failure does the same for the runtime numbers that have no PlatformError value.
 * status_of turns either kind into a Status whose code depends on the number, and
 * raise_if_platform_failure turns a failed Status back into a raised error. is_busy_errno sorts
 * out the failures that are worth waiting out.
 */
#include "platform/io_error.h"
#include "platform/disk.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brivane {
namespace {

// Only the runtime numbers that PlatformError does not list have their own text here; any other
// number gets the generic Basic text.
std::string_view runtime_text(std::uint32_t number) {
  switch (number) {
    case kErrorBadFileNumber: return "Bad file name or number";
    case kErrorFileAlreadyOpen: return "File already open";
    case kErrorDiskFull: return "Disk full";
    case kErrorTooManyFiles: return "Too many files";
    default: return "Application-defined or object-defined error";
  }
}

// Splits ENOENT into "file not found" and "path not found". A path with no slash is taken to lie
// in the current folder, which counts as existing. For "/a/b.txt" the parent checked is "/a". For
// "/b.txt" the slash is at index 0, so the parent kept is "/" rather than an empty string.
bool parent_exists(std::string_view path) {
  std::string p(path);
  auto slash = p.find_last_of('/');
  if (slash == std::string::npos) return true;  // the current folder
  p.resize(slash == 0 ? 1 : slash);
  struct stat st {};
  return disk::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// For err ENOENT, what "open" and path "/d/x.bvd", the detail is "open /d/x.bvd (No such file or
// directory)". The error is 53 when /d is a folder and 76 when it is not.
AutomationError io_error(int err, std::string_view what, std::string_view path) {
  std::string detail(what);
  detail += " ";
  detail += path;
  detail += " (";
  detail += std::strerror(err);
  detail += ")";
  switch (err) {
    case ENOENT:
      return platform_error(parent_exists(path) ? PlatformError::FileNotFound
                                                : PlatformError::PathNotFound,
                            detail);
    case ENOTDIR:
    case ENAMETOOLONG:
      return platform_error(PlatformError::PathNotFound, detail);
    case EACCES:
    case EPERM:
    case EROFS:
      return platform_error(PlatformError::PermissionDenied, detail);
    case EFBIG:
    case EOVERFLOW:
      return platform_error(PlatformError::Overflow, detail);
    // Disk full and too many files have no PlatformError value, so they are built here, with the
    // Basic text put in front of the detail.
    case ENOSPC:
    case EDQUOT: {
      std::string text(runtime_text(kErrorDiskFull));
      return AutomationError(kErrorDiskFull, std::string(kPlatformSource), text + ": " + detail);
    }
    case EMFILE:
    case ENFILE: {
      std::string text(runtime_text(kErrorTooManyFiles));
      return AutomationError(kErrorTooManyFiles, std::string(kPlatformSource),
                             text + ": " + detail);
    }
    // Any errno not listed above becomes 75, path/file access error.
    default:
      return platform_error(PlatformError::PathFileAccess, detail);
  }
}

void raise_io(int err, std::string_view what, std::string_view path) {
  throw io_error(err, what, path);
}

AutomationError runtime_failure(std::uint32_t number, std::string_view detail) {
  std::string text(runtime_text(number));
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return AutomationError(number, std::string(kPlatformSource), std::move(text));
}

void raise_runtime(std::uint32_t number, std::string_view detail) { throw runtime_failure(number, detail); }

// Numbers the switch does not list keep kIoError, so 61, 67, 70 and 75 report as I/O failures. The
// error's own number and description travel in the Status unchanged.
Status status_of(const AutomationError& error) {
  Status::Code code = Status::Code::kIoError;
  switch (error.number()) {
    case static_cast<std::uint32_t>(PlatformError::FileNotFound):
    case static_cast<std::uint32_t>(PlatformError::PathNotFound):
      code = Status::Code::kNotFound;
      break;
    case static_cast<std::uint32_t>(PlatformError::InvalidCall):
    case static_cast<std::uint32_t>(PlatformError::Overflow):
    case static_cast<std::uint32_t>(PlatformError::SubscriptRange):
    case static_cast<std::uint32_t>(PlatformError::TypeMismatch):
    case kErrorBadFileNumber:
      code = Status::Code::kInvalid;
      break;
    default:
      break;
  }
  return Status::Platform(code, error.number(), error.description());
}

Status io_status(int err, std::string_view what, std::string_view path) {
  return status_of(io_error(err, what, path));
}

Status platform_status(PlatformError e, std::string_view detail) { return status_of(platform_error(e, detail)); }

Status runtime_status(std::uint32_t number, std::string_view detail) {
  return status_of(runtime_failure(number, detail));
}

// The source is always kPlatformSource, whatever produced the Status.
void raise_if_platform_failure(const Status& status) {
  if (status.ok()) return;
  throw AutomationError(status.number(), std::string(kPlatformSource), std::string(status.message()));
}

// lock_request matters only for EACCES. A lock held by another process may be reported as EACCES,
// while EACCES from an open means permission denied and is not retried.
bool is_busy_errno(int err, bool lock_request) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
    // EINTR counts as busy, so the retry loop simply makes an interrupted call again.
    case EINTR:
    case EDEADLK:
      return true;
    case EACCES:
      return lock_request;
    default:
      return false;
  }
}

}  // namespace brivane

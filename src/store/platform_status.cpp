/*
 * Maps a raised platform error to a Status. File-not-found and path-not-found become kNotFound,
 * the misuse errors become kInvalid, and every other number stays kIoError. The platform's number
 * and description are kept either way.
 */
#include "store/platform_status.h"

#include "platform/io_error.h"

namespace brivane {

Status status_of(const AutomationError& error) {
  // Any number not listed below keeps this I/O error code.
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

// The platform error is built first, so the Status carries the same number and text that a raised
// one would.
Status platform_status(PlatformError e, std::string_view detail) { return status_of(platform_error(e, detail)); }

Status runtime_status(std::uint32_t number, std::string_view detail) {
  return status_of(runtime_failure(number, detail));
}

}  // namespace brivane

/*
 * Turns a failed Status into an AutomationError: a platform number is kept with the platform
 * source and message; anything else becomes 75, 53 or 5.
 */
#include "link/store_failures.h"

#include <string>

#include "platform/automation_error.h"

namespace brivane {

void raise_status(const Status& status) {
  if (status.number() != 0) {
    throw AutomationError(status.number(), std::string(kPlatformSource), std::string(status.message()));
  }
  PlatformError e = PlatformError::PathFileAccess;
  if (status.IsNotFound()) e = PlatformError::FileNotFound;
  if (status.IsInvalid()) e = PlatformError::InvalidCall;
  raise_platform(e, status.ToString());
}

}  // namespace brivane

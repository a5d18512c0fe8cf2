// From the platform's raised errors to the store's Status.
//
// The platform layer (numbered files, paths) raises an AutomationError
// when the system refuses a file statement. Where a store call returns a
// Status, the failure is caught at that call's boundary and becomes a
// Status that keeps the platform's runtime number and description
// (Status::Platform), so that the operation that hears it raises exactly
// the error a client saw before (link/store_failures.h). The code follows
// the number: 53 and 76 not found; 5, 6, 9, 13 and 52 (a table that is
// not open) invalid; the rest an I/O failure.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "platform/automation_error.h"
#include "store/status.h"

namespace brivane {

Status status_of(const AutomationError& error);

// The Status of a platform failure, without raising it: what
// status_of(platform_error(e, detail)) gives, and the same for a runtime
// number of io_error.h (52 a table that is not open ...).
Status platform_status(PlatformError e, std::string_view detail = {});
Status runtime_status(std::uint32_t number, std::string_view detail = {});

// Runs `body` and returns what it returns (a Status), or OK for a body
// that returns nothing, or the Status of the platform error it raised.
// Other exceptions (programming errors) pass through.
template <class Body>
Status guarded(Body&& body) {
  try {
    if constexpr (std::is_same_v<std::invoke_result_t<Body&>, Status>) {
      return body();
    } else {
      body();
      return Status::OK();
    }
  } catch (const AutomationError& error) {
    return status_of(error);
  }
}

// As guarded(), for a body that returns a value: the value with OK, or the
// Status of the platform error the body raised.
template <class Body>
auto guarded_value(Body&& body) -> StatusOr<std::invoke_result_t<Body&>> {
  StatusOr<std::invoke_result_t<Body&>> result;
  result.status = guarded([&] { result.value = body(); });
  return result;
}

}  // namespace brivane

// Catching a platform error that a store call still raises as its Status.
//
// The file layer's Status forms (numbered_files.h, file.h) and the store's
// own calls pass failures up as a Status. A few platform calls the store
// makes still raise an AutomationError (the path helpers, the start-up
// routine, the definition and settings readers); where a Status-returning
// call makes one, it runs it in guarded(), which turns the raised error into
// the same Status (io_error.h status_of), so that the operation that hears
// it raises exactly the error a client saw before (link/store_failures.h).
#pragma once

#include <type_traits>

#include "platform/automation_error.h"
#include "platform/io_error.h"
#include "platform/status.h"

namespace brivane {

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

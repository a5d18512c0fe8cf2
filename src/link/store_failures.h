// Where a failure of the store becomes the error a client sees.
//
// Store calls that can fail for a reason the caller must hear return a
// Status (store/status.h). The operations (and the dispatch handlers)
// hand it to raise_if_failed(), which raises nothing for OK and otherwise
// the AutomationError a client sees: a failure the platform reported keeps
// the platform's number, source and description exactly (so that a full
// disk is still 61 "Disk full: ..." and a table that is not open still
// 52); a failure the store found itself becomes 75 (path/file access
// error), 53 for something not found or 5 for an invalid argument, with
// the Status's message as the detail.
#pragma once

#include <utility>

#include "platform/status.h"

namespace brivane {

[[noreturn]] void raise_status(const Status& status);

inline void raise_if_failed(const Status& status) {
  if (!status.ok()) raise_status(status);
}

// The value of a store call that answers one, or its failure raised.
template <class T>
T value_or_raise(StatusOr<T> result) {
  raise_if_failed(result.status);
  return std::move(result.value);
}

}  // namespace brivane

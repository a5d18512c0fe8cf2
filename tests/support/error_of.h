// Test helper: the automation error a call raises.
#pragma once

#include <cstdint>

#include "platform/automation_error.h"

namespace brivane::testing_support {

// Runs f; returns the number of the AutomationError it raised, or 0.
template <typename F>
std::uint32_t error_of(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace brivane::testing_support

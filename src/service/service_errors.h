// The one error the service raises itself: a refusal whose text is fit to
// go back to the client as it stands ("ERROR: " + text). Failures of the
// local roads travel as AutomationError and are cleaned of server paths by
// request_answer.cpp before they are sent.
#pragma once

#include <stdexcept>
#include <string>

namespace brivane::service {

class ServiceRefusal : public std::runtime_error {
 public:
  explicit ServiceRefusal(const std::string& text) : std::runtime_error(text) {}
};

[[noreturn]] inline void refuse(const std::string& text) { throw ServiceRefusal(text); }

}  // namespace brivane::service

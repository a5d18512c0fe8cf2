/*
 * Builds automation errors. The constructor stores the number, source and description, and also
 * passes the description to std::runtime_error so what() gives the same text. platform_error pairs
 * a PlatformError's runtime text, plus any detail, with the enum value as the number and the
 * platform source. raise_platform throws what platform_error builds.
 */
#include "platform/automation_error.h"

namespace brivane {

AutomationError::AutomationError(std::uint32_t number, std::string source,
                                 std::string description)
    : std::runtime_error(description),
      number_(number),
      source_(std::move(source)),
      description_(std::move(description)) {}

std::string_view platform_error_text(PlatformError e) {
  switch (e) {
    case PlatformError::InvalidCall: return "Invalid procedure call or argument";
    case PlatformError::Overflow: return "Overflow";
    case PlatformError::SubscriptRange: return "Subscript out of range";
    case PlatformError::TypeMismatch: return "Type mismatch";
    case PlatformError::FileNotFound: return "File not found";
    case PlatformError::PermissionDenied: return "Permission denied";
    case PlatformError::PathFileAccess: return "Path/File access error";
    case PlatformError::PathNotFound: return "Path not found";
    case PlatformError::ObjectNotSet: return "Object variable or With block variable not set";
    case PlatformError::NotSupported: return "Object doesn't support this property or method";
    case PlatformError::ArgumentNotOptional: return "Argument not optional";
  }
  // Reached only for a value outside the listed cases.
  return "Application-defined or object-defined error";
}

AutomationError platform_error(PlatformError e, std::string_view detail) {
  std::string text(platform_error_text(e));
  // For example, FileNotFound with detail "x.dat" gives "File not found: x.dat" with number 53.
  if (!detail.empty()) {
    text += ": ";
    text += detail;
  }
  return AutomationError(static_cast<std::uint32_t>(e), std::string(kPlatformSource),
                         std::move(text));
}

void raise_platform(PlatformError e, std::string_view detail) { throw platform_error(e, detail); }

}  // namespace brivane

// Automation errors: what every failure that reaches a client looks like.
//
// An error carries a 32-bit number, a source and a description. Numbers of
// the server's own errors are either the automation error base plus a small
// number (0x80040000 + 50006 = 0x8004C356) or plain numbers (50008) that
// reach the client unchanged. Failures of the platform itself (conversion
// overflow, a file that cannot be opened, an unknown member) use the numbers
// and texts of a Basic runtime; see PlatformError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivane {

inline constexpr std::uint32_t kErrorBase = 0x80040000u;

// Source of the server's own errors, and of the platform's.
inline constexpr std::string_view kServerSource = "Quirvana OLE Server";
inline constexpr std::string_view kPlatformSource = "Brivane";

class AutomationError : public std::runtime_error {
 public:
  AutomationError(std::uint32_t number, std::string source, std::string description);

  std::uint32_t number() const noexcept { return number_; }
  const std::string& source() const noexcept { return source_; }
  const std::string& description() const noexcept { return description_; }

 private:
  std::uint32_t number_;
  std::string source_;
  std::string description_;
};

// Runtime failure numbers, as a Basic runtime gives them.
enum class PlatformError : std::uint32_t {
  InvalidCall = 5,        // "Invalid procedure call or argument"
  Overflow = 6,           // "Overflow"
  SubscriptRange = 9,     // "Subscript out of range"
  TypeMismatch = 13,      // "Type mismatch"
  FileNotFound = 53,      // "File not found"
  PermissionDenied = 70,  // "Permission denied"
  PathFileAccess = 75,    // "Path/File access error"
  PathNotFound = 76,      // "Path not found"
  ObjectNotSet = 91,      // "Object variable or With block variable not set"
  NotSupported = 438,     // "Object doesn't support this property or method"
  ArgumentNotOptional = 449,  // "Argument not optional"
};

// The runtime's text for a platform failure number.
std::string_view platform_error_text(PlatformError e);

// Builds the error of a platform failure. `detail`, when given, is appended
// after ": " so that a client sees what failed (a path, a member name).
AutomationError platform_error(PlatformError e, std::string_view detail = {});
[[noreturn]] void raise_platform(PlatformError e, std::string_view detail = {});

}  // namespace brivane

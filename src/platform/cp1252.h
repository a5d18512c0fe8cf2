// Windows-1252 at the file boundary.
//
// The server's strings are UTF-8; the package's data files hold text as
// single bytes of the Windows-1252 code page. Text crosses between the two
// only through these functions:
// - utf8_to_cp1252 converts a whole text or fails with error 5 (invalid
//   procedure call or argument) when a character has no 1252 byte or the
//   input is not valid UTF-8. It never returns a partial result, so a
//   caller that converts before writing writes nothing on failure.
// - cp1252_to_utf8 never fails: every byte has a character. The five bytes
//   that 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the
//   control characters of the same number, and those convert back to the
//   same bytes, so any file content survives a read and a write unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivane {

std::string cp1252_to_utf8(std::string_view bytes);

// Raises AutomationError 5 naming the first character that cannot be held.
std::string utf8_to_cp1252(std::string_view utf8);

// The same conversion without raising: no value on failure.
std::optional<std::string> try_utf8_to_cp1252(std::string_view utf8);

}  // namespace brivane

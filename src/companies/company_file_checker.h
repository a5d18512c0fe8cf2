// The company-file checker: whether a descriptor may be used, and the
// stamp that marks a descriptor as written by this format.
//
// The stamp lives in the descriptor's reserved bytes 766-1024 (1-based),
// which the configuration routines never touch:
//   byte 766..775  "BRVDESC01 " (magic "BRVDESC" + two-digit format version
//                  + a blank),
//   the rest of the reserved area is left as found.
// A descriptor without a stamp (the package's own files) is accepted. The
// checker judges only what the opening does not check itself: it does not
// look at the company code or the password, and it accepts an empty file
// (the opening reports that as a missing company).
#pragma once

#include <string>

namespace brivane {

inline constexpr int kDescriptorFormatVersion = 1;
inline constexpr int kDescriptorFixedLength = 765;

class CompanyFileChecker {
 public:
  // "OK", or a Spanish message naming the fault.
  std::string Check(const std::string& descriptor) const;
  // Writes the stamp; `salida` is set to "OK" (the server ignores it).
  void Stamp(const std::string& descriptor, std::string& salida) const;
  // The bytes of a new descriptor whose fixed record is `record`, with the
  // stamp that Stamp() would write into it (for a descriptor written whole).
  std::string Stamped(std::string record) const;
};

}  // namespace brivane

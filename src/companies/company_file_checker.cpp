/*
 * Reads and writes the format stamp kept just after a descriptor's fixed record. Check runs from
 * the cheapest tests to the stamp itself. It accepts a file with no readable stamp and refuses
 * only unreadable, truncated or newer-format files. Stamp writes the stamp into a file on disk
 * through a numbered file slot, and Stamped lays the same bytes into a record held in memory.
 */
#include "companies/company_file_checker.h"

#include <algorithm>

#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "store/server_state.h"

namespace brivane {
namespace {

constexpr std::uint64_t kStampOffset = 765;  // byte 766, 0-based
constexpr std::string_view kMagic = "BRVDESC";

// With kDescriptorFormatVersion 1 this gives "BRVDESC01 ": the version padded to two digits, then
// a closing blank, ten bytes in all.
std::string stamp_text() {
  std::string v = std::to_string(kDescriptorFormatVersion);
  if (v.size() < 2) v.insert(v.begin(), '0');
  return std::string(kMagic) + v + " ";
}

}  // namespace

std::string CompanyFileChecker::Check(const std::string& descriptor) const {
  const std::string path = resolve_path(descriptor);
  const auto size = file_size(path);
  if (!size) return "No se puede leer el archivo de empresa " + descriptor;
  if (*size == 0) return "OK";
  if (*size < static_cast<std::uint64_t>(kDescriptorFixedLength)) {
    return "El archivo de empresa " + descriptor + " está incompleto (" + std::to_string(*size) +
           " bytes de " + std::to_string(kDescriptorFixedLength) + ")";
  }
  // A file that ends before the magic and both version digits cannot hold a stamp, so it counts as
  // unstamped and is accepted.
  if (*size < kStampOffset + kMagic.size() + 2) return "OK";
  NumberedFiles& files = server_state().numbered_files;
  const int n = files.free_number();
  std::string head(kMagic.size() + 2, '\0');
  try {
    files.open(n, path, OpenMode{FileAccess::Read, FileShare::Shared});
    files.read_at(n, kStampOffset, head.data(), head.size());
    files.close(n);
  } catch (const AutomationError&) {
    files.close(n);
    return "No se puede leer el archivo de empresa " + descriptor;
  }
  if (head.compare(0, kMagic.size(), kMagic) != 0) return "OK";
  const char d1 = head[kMagic.size()], d2 = head[kMagic.size() + 1];
  if (d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9') return "OK";
  const int version = (d1 - '0') * 10 + (d2 - '0');
  // Example: a stamp "BRVDESC02" is refused while the supported version is 1; an equal or older
  // version passes.
  if (version > kDescriptorFormatVersion) {
    return "El archivo de empresa " + descriptor + " es de un formato más reciente (" +
           std::to_string(version) + ") que el que admite esta versión (" +
           std::to_string(kDescriptorFormatVersion) + ")";
  }
  return "OK";
}

void CompanyFileChecker::Stamp(const std::string& descriptor, std::string& salida) const {
  NumberedFiles& files = server_state().numbered_files;
  const int n = files.free_number();
  files.open(n, descriptor, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
  try {
    const std::uint64_t size = files.size(n);
    // A file shorter than the fixed record is first filled with blanks up to byte 765, so the
    // stamp always starts right after the record.
    if (size < kStampOffset) files.write_at(n, size, std::string(kStampOffset - size, ' ').data(), kStampOffset - size);
    const std::string s = stamp_text();
    files.write_at(n, kStampOffset, s.data(), s.size());
  } catch (...) {
    files.close(n);
    throw;
  }
  files.close(n);
  salida = "OK";
}

std::string CompanyFileChecker::Stamped(std::string record) const {
  if (record.size() < kStampOffset) record.append(kStampOffset - record.size(), ' ');
  const std::string s = stamp_text();
  // For a record of exactly 765 bytes the count is zero and the stamp is appended; in a longer
  // record up to ten bytes are overwritten.
  record.replace(kStampOffset, std::min<std::size_t>(s.size(), record.size() - kStampOffset), s);
  return record;
}

}  // namespace brivane

/*
 * Draws counter values kept in fixed-record fields of a company descriptor. avanzar_contador opens
 * the file for shared read and write, locks byte 0 when asked, reads the field's bytes, hands them
 * to the caller's `next` callback, writes the result back cut or blank-padded to the field's
 * length, then unlocks and closes. seis_digitos and valor_contador are helpers a callback can use
 * to read the stored number and format the next one. On any failure the lock and the file are
 * released before the error is raised again.
 */
#include "companies/descriptor_counter.h"

#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "platform/numbered_files.h"
#include "platform/variant.h"
#include "store/server_state.h"

namespace brivane {

std::string seis_digitos(long long n) {
  // Taking the remainder twice keeps the result in 0..999999 for negative n too: -1 gives 999999
  // and 1000000 gives 0, so the zero padding always yields six characters.
  std::string s = std::to_string(((n % 1000000) + 1000000) % 1000000);
  return std::string(6 - s.size(), '0') + s;
}

long long valor_contador(std::string_view stored) {
  double d = 0;
  // The cast truncates toward zero, so a stored "12.7" counts as 12.
  return leading_number(stored, d) ? static_cast<long long>(d) : 0;
}

std::string avanzar_contador(std::string_view descriptor, std::string_view field, bool lock,
                             const std::function<std::string(const std::string&)>& next) {
  const ConfigField* f = campo_config(field);
  if (f == nullptr) raise_platform(PlatformError::InvalidCall, "no descriptor field " + std::string(field));
  const std::uint64_t at = static_cast<std::uint64_t>(f->position - 1);
  const std::size_t len = static_cast<std::size_t>(f->length);
  NumberedFiles& files = server_state().numbered_files;
  const int n = files.free_number();
  files.open(n, descriptor, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
  bool locked = false;
  try {
    if (lock) {
      files.lock_range(n, 0, 1);
      locked = true;
    }
    std::string stored(len, '\0');
    files.read_at(n, at, stored.data(), stored.size());
    std::string drawn = next(stored);
    // Only the first `len` bytes reach the file, but the caller gets `drawn` whole, even when it
    // is longer than the field.
    std::string bytes = drawn.substr(0, len);
    bytes.resize(len, ' ');
    files.write_at(n, at, bytes.data(), bytes.size());
    if (locked) files.unlock_range(n, 0, 1);
    files.close(n);
    return drawn;
  } catch (...) {
    // A failing unlock during cleanup is swallowed so that the original error is the one raised
    // again; close still runs.
    try {
      if (locked) files.unlock_range(n, 0, 1);
    } catch (const AutomationError&) {
    }
    files.close(n);
    throw;
  }
}

}  // namespace brivane

/*
 * Reads and writes named settings in the settings store, keyed by application and section.
 * LeerAjuste turns the stored words for true and false into booleans, and the program folder falls
 * back to a special folder when unset.
 */
#include "store/settings.h"

#include <optional>

#include "platform/message_log.h"
#include "platform/settings_store.h"
#include "store/folders.h"

namespace brivane {
namespace {

// The stored text, or nothing when absent or a single blank.
std::optional<std::string> stored_text(std::string_view name, std::string_view section,
                                       std::string_view application) {
  auto v = read_setting(settings_key(application, section), name);
  if (!v || *v == " ") return std::nullopt;
  return v;
}

}  // namespace

Ajuste LeerAjuste(std::string_view name, std::string_view section, const Ajuste& default_value,
                  std::string_view application) {
  auto v = stored_text(name, section, application);
  if (!v) return default_value;
  // Only the exact words Verdadero and Falso become booleans; any other text, in any other letter
  // case, is returned as text.
  if (*v == "Verdadero") return true;
  if (*v == "Falso") return false;
  return std::move(*v);
}

std::string LeerAjusteTexto(std::string_view name, std::string_view section,
                            std::string_view default_text, std::string_view application) {
  auto v = stored_text(name, section, application);
  return v ? std::move(*v) : std::string(default_text);
}

void GuardarAjuste(std::string_view name, std::string_view value, std::string_view section,
                   std::string_view application) {
  // An empty value is stored as one blank, which stored_text reads back as absent, so the next
  // read returns the caller's default.
  std::string_view stored = value.empty() ? std::string_view(" ") : value;
  if (!write_setting(settings_key(application, section), name, stored)) {
    show_message("Unable to Create/Open SubKey.\rQuirvana will now abort.");
  }
}

std::string LeerCarpetaPrograma() {
  auto v = stored_text("Directory", kDefaultSection, kDefaultApplication);
  if (v) return std::move(*v);
  // Without a stored Directory the special folder's path gets a fixed subfolder appended; a stored
  // value is returned as it stands.
  return CarpetaEspecial(38, 0) + "/Quirvana/";
}

}  // namespace brivane

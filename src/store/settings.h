// The package's settings, as the server reads and writes them.
//
// Settings live in the settings store (platform/settings_store.h) under the
// key "SOFTWARE\VKD\" + application + "\" + section; application
// "Quirvana" and section "Settings" unless a caller names others. Every
// value is a text; value names ignore letter case ("GLOBAL_DIR" reads what
// was written as "Global_Dir").
//
// Conventions of the stored texts:
// - a single blank means "no value": reads give the default, and storing an
//   empty text stores a single blank;
// - "Verdadero" and "Falso", exactly so written, read as true and false;
//   any other text ("verdadero" included) comes back unchanged.
// Settings are read from the store at every call, never cached.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace brivane {

inline constexpr std::string_view kDefaultApplication = "Quirvana";
inline constexpr std::string_view kDefaultSection = "Settings";

// What a read gives: a text or, for "Verdadero"/"Falso", a boolean.
using Ajuste = std::variant<std::string, bool>;

Ajuste LeerAjuste(std::string_view name, std::string_view section = kDefaultSection,
                  const Ajuste& default_value = Ajuste(std::string()),
                  std::string_view application = kDefaultApplication);

// The stored text without the boolean reading (for folder settings and
// other texts); `default_text` when the setting is absent or one blank.
std::string LeerAjusteTexto(std::string_view name, std::string_view section = kDefaultSection,
                            std::string_view default_text = {},
                            std::string_view application = kDefaultApplication);

// Stores the text (an empty one as one blank). When the store cannot be
// written, records "Unable to Create/Open SubKey." CR "Quirvana will now
// abort." in the message log and returns; nothing is raised.
void GuardarAjuste(std::string_view name, std::string_view value,
                   std::string_view section = kDefaultSection,
                   std::string_view application = kDefaultApplication);

// The package's program folder: setting "Directory", by default the program
// files folder + "/Quirvana/".
std::string LeerCarpetaPrograma();

}  // namespace brivane

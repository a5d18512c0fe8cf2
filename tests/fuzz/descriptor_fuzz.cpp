// Fuzz target of the company descriptor (".BVT"): the file lies in the
// company's folder, where other programs and stopped machines may have
// left anything in it.
//
// The input is written as the descriptor. Every configuration value that
// LeerConfig lists is read, and the extended settings are listed: reading
// never fails outward (a value that cannot be read is empty). Then one
// extended setting, whose key and value come from the input, is written;
// it must read back as written, and every other extended setting of a
// plain key (capitals, digits, "_") must read as it did before. Every
// field's encoder is given the input as a value: it may refuse only with
// automation errors 5, 6 and 13.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"

using namespace brivane;

namespace {

const std::string& descriptor_path() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/brivane_descriptor_fuzz_XXXXXX";
    const char* dir = ::mkdtemp(tmpl);
    if (dir == nullptr) __builtin_trap();
    return std::string(dir) + "/EMPRE.BVT";
  }();
  return path;
}

bool plain_key(std::string_view k) {
  if (k.empty()) return false;
  for (char c : k) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A value without its outer blanks: rewriting the list trims every line.
std::string trimmed(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v.substr(std::min(v.size(), v.find_first_not_of(' ')));
}

// The extended settings of plain keys, with their values as read.
std::map<std::string, std::string> plain_settings(const std::string& path) {
  std::map<std::string, std::string> out;
  for (const std::string& line : ajustes_extendidos(path)) {
    const std::string key = line.substr(0, line.find('\t'));
    if (plain_key(key)) out.emplace(key, trimmed(leer_ajuste_extendido(path, key)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = (set_message_echo(false), true);
  (void)quiet;
  clear_message_log();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& path = descriptor_path();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
    if (!out) __builtin_trap();
  }

  for (const std::string& name : nombres_leer_config()) (void)leer_valor_config(path, name);
  const std::map<std::string, std::string> before = plain_settings(path);

  // The key: "FZ" and the capitals and digits of the input's first bytes;
  // the value: its printable ASCII from byte 8, without outer blanks.
  std::string key = "FZ";
  for (char c : input.substr(0, 8)) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
  }
  std::string value;
  for (char c : input.substr(input.size() < 8 ? input.size() : 8, 40)) {
    if (c > ' ' && c < 127 && c != '=') value += c;
  }
  if (value.empty()) value.push_back('1');  // (assigning a literal trips GCC 12's -Wrestrict at -O2)
  escribir_ajuste_extendido(path, key, value, false);
  if (leer_ajuste_extendido(path, key) != value) __builtin_trap();
  for (const auto& [k, v] : before) {
    if (k != key && trimmed(leer_ajuste_extendido(path, k)) != v) __builtin_trap();  // another setting changed
  }

  const std::string text(input.substr(0, 24));
  for (const std::string& name : nombres_leer_config()) {
    const ConfigField* f = campo_config(name);
    if (f == nullptr) continue;
    try {
      const std::string bytes = codificar_campo(*f, text);
      if (f->type != 21 && bytes.size() != static_cast<std::size_t>(f->length)) __builtin_trap();
    } catch (const AutomationError& e) {
      if (e.number() != 5 && e.number() != 6 && e.number() != 13) __builtin_trap();
    }
  }
  return 0;
}

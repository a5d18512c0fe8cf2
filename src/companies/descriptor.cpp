#include "companies/descriptor.h"

#include <cstring>

#include "companies/dates.h"
#include "platform/blanks.h"
#include "platform/automation_error.h"
#include "platform/case_fold.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "platform/numbered_files.h"
#include "platform/variant.h"
#include "store/server_state.h"

namespace brivane {
namespace {

constexpr ConfigField kFields[] = {
    {"COMUN", 1, 2, 8},
    {"ANALITICA", 3, 1, 9},
    {"CANAL", 4, 1, 9},
    {"ACREEDORPRESU", 5, 1, 9},
    {"EFECTOS1", 6, 20, 0},
    {"NIVEL", 26, 5, 0},
    {"AUX", 31, 4, 0},
    {"IVAIGIC", 35, 1, 0},
    {"CONTADORANALITICA", 36, 6, 0},
    {"APUNTES", 42, 4, 2},
    {"PAGINAS", 46, 4, 2},
    {"CARGOSA", 50, 8, 3},
    {"ABONOSA", 58, 8, 3},
    {"CARGOSD", 66, 8, 3},
    {"ABONOSD", 74, 8, 3},
    {"BORRADOR", 82, 1, 0},
    {"CANALACTIVO", 83, 3, 0},
    {"LINEAS", 86, 2, 0},
    {"COMPRIMIDO", 88, 2, 0},
    {"MES", 90, 2, 8},
    {"AÑO", 92, 2, 8},
    {"CLAVE4", 94, 1, 0},
    {"CHECK", 95, 1, 0},
    {"PASSWORD1", 96, 4, 21},
    {"PASSWORD2", 100, 4, 21},
    {"AUTOMATICO", 104, 1, 0},
    {"AVISOS", 105, 1, 0},
    {"ACTUALIZADO", 106, 1, 0},
    {"EFECTOS2", 107, 20, 0},
    {"DOCUMENTO", 127, 6, 0},
    {"MONTH_CHECK", 133, 1, 9},
    {"CUENTACANAL", 134, 7, 0},
    {"FECHALIMITE", 141, 6, 5},
    {"PRESUPUESTOANALITICO", 147, 1, 9},
    {"MOSTRAREMPRESAS", 148, 1, 9},
    {"MINUTOSDESDEULTIMACOPIA", 149, 2, 4},
    {"CARTERAULTIMAPENULTIMA", 151, 1, 9},
    {"CANALALFA", 152, 1, 9},
    {"REFERENCIA", 153, 1, 9},
    {"CONTADOR1", 154, 4, 4},
    {"CONTADOR2", 158, 4, 4},
    {"CONTADOR3", 162, 4, 4},
    {"NULL3", 166, 7, 0},
    {"ARCHIVOMONEDABASE", 173, 1, 9},
    {"NUEVAAMORT", 174, 1, 9},
    {"NUM_DIARIO", 175, 1, 9},
    {"DIAROIO_COLOR", 176, 1, 9},
    {"VERSION", 177, 4, 2},
    {"APERTURA", 181, 2, 8},
    {"NULL4", 183, 330, 0},
    {"DIRECCION", 513, 35, 0},
    {"CP", 548, 5, 0},
    {"POBLACION", 553, 30, 0},
    {"PROVINCIA", 583, 30, 0},
    {"CAPITAL_SOCIAL", 613, 8, 3},
    {"NIF", 621, 15, 0},
    {"REF", 636, 10, 0},
    {"IVA1", 646, 20, 0},
    {"IVA2", 666, 20, 0},
    {"IVA3", 686, 20, 0},
    {"IVA4", 706, 20, 0},
    {"IVA5", 726, 20, 0},
    {"IVA6", 746, 20, 0},
    {"NIVEL1", 26, 1, 0},
    {"NIVEL2", 27, 1, 0},
    {"NIVEL3", 28, 1, 0},
    {"NIVEL4", 29, 1, 0},
    {"NIVEL5", 30, 1, 0},
    {"AUX1", 31, 1, 0},
    {"AUX2", 32, 1, 0},
    {"AUX3", 33, 2, 0},
};

constexpr std::uint64_t kExtendedStart = 1024;  // 0-based offset of byte 1025
constexpr char kEndOfList = 26;

// Capital letters of a Windows-1252 text: a-z and the accented small
// letters (0xE0-0xFE but the division sign 0xF7).
std::string upper_1252(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      ch = static_cast<char>(c - 0x20);
    }
  }
  return out;
}

// One numbered file open for the length of a call. A descriptor is written
// only where one exists: writing never creates a file.
class Descriptor {
 public:
  Descriptor(const std::string& path, bool write)
      : files_(server_state().numbered_files), n_(files_.free_number()) {
    if (write && !file_size(resolve_path(path))) raise_platform(PlatformError::FileNotFound, path);
    files_.open(n_, path, OpenMode{write ? FileAccess::ReadWrite : FileAccess::Read,
                                   FileShare::Shared});
  }
  ~Descriptor() { files_.close(n_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  NumberedFiles& files() { return files_; }
  int n() const { return n_; }
  std::uint64_t size() { return files_.size(n_); }

  std::string read_bytes(std::uint64_t pos, std::size_t len) {
    std::string out(len, '\0');
    files_.read_at(n_, pos, out.data(), len);
    return out;
  }
  void write_bytes(std::uint64_t pos, std::string_view bytes) {
    files_.write_at(n_, pos, bytes.data(), bytes.size());
  }

 private:
  NumberedFiles& files_;
  int n_;
};

template <class T>
T load(const std::string& bytes) {
  T v{};
  std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

template <class T>
std::string store(T v) {
  std::string out(sizeof v, '\0');
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// The value of field `f` from its stored bytes (f.length bytes, or fewer
// when the record ends early: the rest reads as zeros).
std::string decode_field(const ConfigField& f, std::string bytes) {
  bytes.resize(static_cast<std::size_t>(f.length < 8 ? 8 : f.length), '\0');
  switch (f.type) {
    case 0:
    case 8:
      return cp1252_to_utf8(std::string_view(bytes).substr(0, static_cast<std::size_t>(f.length)));
    case 9:
      return std::to_string(static_cast<unsigned char>(bytes[0]));
    case 2:
      return Variant(load<float>(bytes)).to_text();
    case 3:
      return Variant(load<double>(bytes)).to_text();
    case 4:
      if (f.length == 2) return std::to_string(load<std::int16_t>(bytes));
      return std::to_string(load<std::int32_t>(bytes));
    case 5: {
      if (bytes[0] == '\0') return "00/00/00";
      const std::string v = fecha_visible(cp1252_to_utf8(std::string_view(bytes).substr(0, 6)));
      return v.substr(4, 2) + "/" + v.substr(2, 2) + "/" + v.substr(0, 2);
    }
    default:
      return {};
  }
}

std::string read_field(Descriptor& d, const ConfigField& f) {
  return decode_field(f, d.read_bytes(static_cast<std::uint64_t>(f.position - 1),
                                      static_cast<std::size_t>(f.length)));
}

}  // namespace

std::string codificar_campo(const ConfigField& f, std::string_view value) {
  const Variant v = value.empty() ? Variant(0) : Variant(value);
  switch (f.type) {
    case 0:
    case 8: {
      std::string bytes = utf8_to_cp1252(value);
      bytes.resize(static_cast<std::size_t>(f.length), ' ');
      return bytes;
    }
    case 9:
      return std::string(1, static_cast<char>(v.to_byte()));
    case 2:
      return store(v.to_single());
    case 3:
      return store(v.to_double());
    case 4:
      if (f.length == 2) return store(v.to_int16());
      return store(v.to_int32());
    case 5: {
      if (value.empty()) return std::string(6, '\0');
      std::string stored;
      if (value.size() == 10) stored = convertir_fecha_larga(value);
      else if (value.size() == 8 || value.size() == 7) stored = convertir_fecha(value);
      else if (value.size() == 6) stored = std::string(value);
      if (stored.size() != 6) raise_platform(PlatformError::InvalidCall, "not a date");
      return utf8_to_cp1252(stored);
    }
    default:
      return {};
  }
}

namespace {

// The extended area, split at each CR LF.
// The lines of the extended area as the reader, the lister and the writer
// all see them: a line ends at CR LF, at a CR or at an LF alone, and the
// list ends at the end-of-list mark at the start of a line (or at the end
// of the area). What follows the mark is not a setting.
std::vector<std::string> split_lines(std::string_view area) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < area.size()) {
    std::size_t end = area.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = area.size();
    if (area[from] == kEndOfList) break;
    lines.emplace_back(area.substr(from, end - from));
    from = end + 1;
    if (end < area.size() && area[end] == '\r' && from < area.size() && area[from] == '\n') ++from;
  }
  return lines;
}

}  // namespace

const ConfigField* campo_config(std::string_view name) {
  for (const ConfigField& f : kFields) {
    if (equal_fold(f.name, name)) return &f;
  }
  return nullptr;
}

const std::vector<std::string>& nombres_leer_config() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v{"Comun_Brivane"};
    for (const ConfigField& f : kFields) {
      std::string_view n = f.name;
      if (n == "COMUN" || n == "PASSWORD1" || n == "PASSWORD2") continue;
      v.emplace_back(n);
    }
    v.emplace_back("RecalcularPresupuesto");
    v.emplace_back("CriteriodeCaja");
    return v;
  }();
  return names;
}

std::string campo_de_registro(std::string_view record, std::string_view name) {
  const ConfigField* f = campo_config(name);
  if (f == nullptr) return {};
  const std::size_t at = static_cast<std::size_t>(f->position - 1);
  if (at >= record.size()) return decode_field(*f, {});
  return decode_field(*f, std::string(record.substr(at, static_cast<std::size_t>(f->length))));
}

std::string leer_valor_config(const std::string& descriptor, std::string_view name) {
  const ConfigField* f = campo_config(name);
  if (f == nullptr) return leer_ajuste_extendido(descriptor, name);
  try {
    Descriptor d(descriptor, false);
    return read_field(d, *f);
  } catch (const AutomationError&) {
    return {};
  }
}

void escribir_valor_config(const std::string& descriptor, std::string_view name,
                           std::string_view value) {
  const ConfigField* f = campo_config(name);
  if (f == nullptr) {
    escribir_ajuste_extendido(descriptor, name, value, server_state().empresa_local_abierta);
    return;
  }
  std::string bytes;
  try {
    bytes = codificar_campo(*f, value);
  } catch (const AutomationError&) {
    return;  // a value that does not convert: the field stays as it was
  }
  if (bytes.empty()) return;
  // A disk that refuses the write is reported: the value was not stored.
  Descriptor d(descriptor, true);
  d.write_bytes(static_cast<std::uint64_t>(f->position - 1), bytes);
}

std::string leer_ajuste_extendido(const std::string& descriptor, std::string_view key) {
  try {
    const auto k = try_utf8_to_cp1252(key);
    if (!k) return {};
    const std::string needle = upper_1252(*k) + "=";
    Descriptor d(descriptor, false);
    const std::uint64_t size = d.size();
    if (size <= kExtendedStart) return {};
    const std::string area = d.read_bytes(kExtendedStart, static_cast<std::size_t>(size - kExtendedStart));
    // The key is looked for at the start of a line only: a key that merely
    // ends a longer one (IVA2 in XIVA2=) is another setting.
    for (const std::string& line : split_lines(area)) {
      if (upper_1252(line.substr(0, needle.size())) == needle)
        return cp1252_to_utf8(line.substr(needle.size()));
    }
    return {};
  } catch (const AutomationError&) {
    return {};
  }
}

void escribir_ajuste_extendido(const std::string& descriptor, std::string_view key,
                               std::string_view value, bool lock) {
  std::string k, val;
  try {
    k = upper_1252(utf8_to_cp1252(key));
    val = utf8_to_cp1252(value);
  } catch (const AutomationError&) {
    return;  // a text with no form in the descriptor's code page is not written
  }
  // Nor is one the list cannot hold: a line end would start another
  // setting, and a key's "=" would move where its value begins.
  if (k.find_first_of("\r\n=") != std::string::npos || val.find_first_of("\r\n") != std::string::npos) return;
  {
    // A disk that refuses the read or the write is reported: the value was
    // not stored.
    Descriptor d(descriptor, true);
    NumberedFiles& files = d.files();
    constexpr std::uint64_t kWholeFile = 0x7fffffffffffffffull;
    if (lock) files.lock_range(d.n(), 0, kWholeFile);
    struct Unlock {
      NumberedFiles& files;
      int n;
      bool locked;
      ~Unlock() {
        if (!locked) return;
        try {
          files.unlock_range(n, 0, kWholeFile);
        } catch (...) {
        }
      }
    } unlock{files, d.n(), lock};

    std::uint64_t size = d.size();
    if (size < kExtendedStart + 1) {
      d.write_bytes(size, std::string(static_cast<std::size_t>(kExtendedStart + 1 - size), ' '));
      size = kExtendedStart + 1;
    }
    const std::string old = d.read_bytes(kExtendedStart, static_cast<std::size_t>(size - kExtendedStart));
    std::vector<std::string> lines = split_lines(old);
    bool replaced = false;
    // The line of this key: the key and "=" at its start (a line of a
    // longer key that begins with this one, ABC for AB, is another setting
    // and stays).
    for (std::string& line : lines) {
      if (upper_1252(line.substr(0, k.size() + 1)) == k + "=") {
        line = k + "=" + val;
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.push_back(k + "=" + val);

    // A line whose key was already written is dropped. Keys are compared
    // whole, at the start of a line: a key that merely ends another one
    // (IVA2 and XIVA2) is a different setting and is kept.
    std::string rebuilt;
    for (const std::string& line : lines) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string head = line.substr(0, eq + 1);
      if (rebuilt.starts_with(head) || rebuilt.find("\r\n" + head) != std::string::npos) continue;
      if (eq + 1 == line.size()) continue;
      // Trailing blanks go. Leading ones stay: a line that begins with a
      // blank is no key's setting (keys are found at the start of a line),
      // and trimmed it would become one, hiding the setting of that key
      // further down the list and dropping it as a repeat.
      std::string_view kept(line);
      while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
      rebuilt += kept;
      rebuilt += "\r\n";
    }
    rebuilt += kEndOfList;
    if (rebuilt.size() < old.size()) rebuilt.append(old.size() - rebuilt.size(), '\0');
    d.write_bytes(kExtendedStart, rebuilt);
  }
}

std::vector<std::string> ajustes_extendidos(const std::string& descriptor) {
  std::vector<std::string> out;
  Descriptor d(descriptor, false);
  const std::uint64_t size = d.size();
  if (size <= kExtendedStart) return out;
  const std::string area = d.read_bytes(kExtendedStart, static_cast<std::size_t>(size - kExtendedStart));
  std::vector<std::string> seen;
  for (std::string& line : split_lines(area)) {
    if (line.empty() || static_cast<unsigned char>(line[0]) < 32) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == key;
    if (dup) continue;
    seen.push_back(key);
    for (char& c : line) {
      if (c == '=') c = '\t';
    }
    out.push_back(cp1252_to_utf8(line));
  }
  return out;
}

}  // namespace brivane

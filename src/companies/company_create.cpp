/*
 * Creates a company on the local road. parse_creation_switches turns "/A:.. /N:.." text into
 * CreationSwitches, buscar_codigo_libre picks a two-digit code the data folder does not use,
 * nombre_libre finds a free descriptor name, and template_record fills the fixed-length descriptor
 * record. crear_empresa_local runs these in that order, copies the chart files and writes the
 * stamped descriptor last. switches_crear_empresa builds the switch text from separate values, and
 * descifrar_password turns a stored password field back into text.
 */
#include "companies/company_create.h"

#include <ctime>
#include <vector>

#include "link/errors.h"
#include "companies/company_file_checker.h"
#include "companies/descriptor.h"
#include "platform/case_fold.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "platform/io_error.h"
#include "platform/numbered_files.h"
#include "platform/variant.h"
#include "store/server_state.h"
#include "store/settings.h"

namespace brivane {
namespace {

// The year of the local clock modulo 100, padded to two characters: a year ending in 5 gives "05".
std::string current_year2() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  std::string y = std::to_string((tm.tm_year + 1900) % 100);
  return y.size() < 2 ? "0" + y : y;
}

// The zero goes in as a character: "0" + text trips GCC 12's -Wrestrict at -O3.
std::string two_digits(int n) {
  std::string s = std::to_string(n);
  if (n < 10) s.insert(s.begin(), '0');
  return s;
}

// Reads the leading number and truncates it; text with no leading number gives 0, and "07x" gives
// 7.
int val(std::string_view s) {
  double d = 0;
  return leading_number(s, d) ? static_cast<int>(d) : 0;
}

// Trailing blanks are ignored and case is folded, so "a.bvt  " counts.
bool ends_with_bvt(std::string_view name) {
  std::string_view t = name;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t.size() >= 4 && equal_fold(t.substr(t.size() - 4), ".BVT");
}

bool has_folder(std::string_view name) {
  return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos;
}

// Keeps the trailing separator: "D/x.BVT" gives "D/". A bare name gives an empty folder, which
// buscar_codigo_libre refuses.
std::string folder_of(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

// Puts `value` into field `name` of the record.
void put(std::string& rec, const char* name, std::string_view value) {
  const ConfigField* f = campo_config(name);
  const std::string bytes = codificar_campo(*f, value);
  // Positions are 1-based, and replace swaps exactly bytes.size() characters, so the record keeps
  // its length when the encoding fills the field.
  rec.replace(static_cast<std::size_t>(f->position - 1), bytes.size(), bytes);
}

}  // namespace

CreationSwitches parse_creation_switches(std::string_view text) {
  CreationSwitches sw;
  sw.anio = current_year2();
  std::size_t from = 0;
  // On the last part `from` moves past the end, which ends the loop; empty parts between slashes
  // are skipped.
  while (from <= text.size()) {
    std::size_t to = text.find('/', from);
    std::string_view part = text.substr(from, to == std::string_view::npos ? text.npos : to - from);
    from = to == std::string_view::npos ? text.size() + 1 : to + 1;
    if (part.empty()) continue;
    const char letter = static_cast<char>(part[0] >= 'a' && part[0] <= 'z' ? part[0] - 32 : part[0]);
    auto value = [&](std::size_t len) {
      // The value starts after the letter and its colon and is cut to the field's width, so
      // "n:333345" gives nivel "33334".
      return part.size() > 2 ? std::string(part.substr(2, len)) : std::string();
    };
    switch (letter) {
      case 'A': sw.anio = value(2); break;
      case 'N': sw.nivel = value(5); break;
      case 'X': sw.aux = value(4); break;
      case 'M': sw.moneda_base = value(1); break;
      case 'P': sw.apertura = value(2); break;
      case 'I': sw.iva_igic = value(1); break;
      case 'Z': {
        const int n = val(value(2));
        // 0 or 1 map to 0, 4 to 6 map to 2 and anything else to 1, so "/Z:5" gives 2. Without a Z
        // part, plan stays unset.
        sw.plan = (n == 0 || n == 1) ? 0 : (n >= 4 && n <= 6) ? 2 : 1;
        break;
      }
      default: break;
    }
  }
  return sw;
}

std::string template_record(const CreationSwitches& sw, std::string_view code) {
  // Texts blank, numbers and the limit date zero.
  std::string rec(kDescriptorFixedLength, ' ');
  for (const char* name : {"ANALITICA", "CANAL", "ACREEDORPRESU", "APUNTES", "PAGINAS", "CARGOSA",
                           "ABONOSA", "CARGOSD", "ABONOSD", "MONTH_CHECK", "FECHALIMITE",
                           "PRESUPUESTOANALITICO", "MOSTRAREMPRESAS", "MINUTOSDESDEULTIMACOPIA",
                           "CARTERAULTIMAPENULTIMA", "CANALALFA", "REFERENCIA", "CONTADOR1",
                           "CONTADOR2", "CONTADOR3", "ARCHIVOMONEDABASE", "NUEVAAMORT",
                           "NUM_DIARIO", "DIAROIO_COLOR", "VERSION", "CAPITAL_SOCIAL",
                           "COMPRIMIDO"}) {
    const ConfigField* f = campo_config(name);
    rec.replace(static_cast<std::size_t>(f->position - 1), static_cast<std::size_t>(f->length),
                static_cast<std::size_t>(f->length), '\0');
  }
  put(rec, "COMUN", code);
  put(rec, "AÑO", sw.anio);
  put(rec, "NIVEL", sw.nivel);
  put(rec, "AUX", sw.aux);
  put(rec, "ARCHIVOMONEDABASE", sw.moneda_base);
  put(rec, "APERTURA", sw.apertura);
  if (sw.iva_igic) put(rec, "IVAIGIC", *sw.iva_igic);
  if (sw.plan) rec[85] = static_cast<char>('0' + *sw.plan);
  put(rec, "CHECK", "0");
  put(rec, "AUTOMATICO", "0");
  put(rec, "AVISOS", "0");
  rec.replace(95, 8, 8, ' ');  // PASSWORD1, PASSWORD2: no password
  put(rec, "DOCUMENTO", "000001");
  double version = 0;
  // The "Version" setting, or 0 when it does not start with a number.
  if (!leading_number(LeerAjusteTexto("Version"), version)) version = 0;
  put(rec, "VERSION", Variant(version).to_text());
  return rec;
}

std::string buscar_codigo_libre(std::string_view folder) {
  if (folder.empty()) raise_error(Err::RutaDatos, LeerAjusteTexto("DATOS_DIR"));
  // Codes carried by the folder's descriptors: a company created without
  // a chart has no table files yet, but its code is taken all the same.
  bool used[100] = {};
  // First pass: codes named by the descriptors' COMUN field count only when they are exactly two
  // characters in the range 1..99.
  for (const std::string& name : list_matching(folder, "*.BVT")) {
    const std::string code = leer_valor_config(join_path(folder, name), "COMUN");
    const int n = val(code);
    if (n >= 1 && n <= 99 && code.size() == 2) used[n] = true;
  }
  // Second pass: the first code that is neither marked nor carried by a file named with five
  // characters plus the code. If "01" is in a descriptor and "PLANC02.BVD" exists, "03" is
  // returned. If all 99 are taken, the call raises SinEspacioParaEmpresa.
  for (int n = 1; n <= 99; ++n) {
    if (used[n]) continue;
    const std::string code = two_digits(n);
    if (list_matching(folder, "?????" + code + ".*").empty()) return code;
  }
  raise_error(Err::SinEspacioParaEmpresa, folder);
}

std::string nombre_libre(std::string_view path) {
  // The path is kept when there is no folder there and file_size reports nothing for it.
  if (!file_size(resolve_path(path)) && !folder_exists(resolve_path(path))) {
    return std::string(path);
  }
  const std::string p(path);
  std::size_t at = std::string::npos;
  // Searches backwards for the last ".BVT" in any case, then tries base~1, base~2 and so on. A
  // taken "EMP.BVT" gives "EMP~1.BVt".
  for (std::size_t i = p.size() >= 4 ? p.size() - 4 : 0;; --i) {
    if (p.size() >= 4 && equal_fold(std::string_view(p).substr(i, 4), ".BVT")) {
      at = i;
      break;
    }
    if (i == 0) break;
  }
  const std::string base = at == std::string::npos ? p : p.substr(0, at);
  for (int k = 1;; ++k) {
    std::string candidate = base + "~" + std::to_string(k) + ".BVt";
    if (!file_size(resolve_path(candidate))) return candidate;
  }
}

std::string crear_empresa_local(std::string_view name, std::string_view switches) {
  const CreationSwitches sw = parse_creation_switches(switches);
  std::string path(name);
  if (!ends_with_bvt(path)) path += ".BVT";
  // A name with no folder goes into the DATOS_DIR setting's folder, and ".BVT" is added when
  // missing.
  if (!has_folder(path)) path = LeerAjusteTexto("DATOS_DIR") + path;
  const std::string folder = folder_of(path);
  const std::string code = buscar_codigo_libre(folder);
  path = nombre_libre(path);

  // Everything is checked before anything is written: the record converts
  // and, when a chart is asked for, its files are there.
  const std::string rec = template_record(sw, code);
  std::string chart_from, chart_to;
  if (sw.plan) {
    const std::string program = LeerAjusteTexto("Directory");
    // The source is named by the plan digit in the program folder and the target by the company
    // code: plan 2 and code "03" copy PLANC02 to PLANC03.
    chart_from = join_path(program, "PLANC" + two_digits(*sw.plan));
    chart_to = join_path(folder, "PLANC" + code);
    for (const char* ext : {".BVD", ".BVC"}) {
      if (!file_size(resolve_path(chart_from + ext))) {
        raise_platform(PlatformError::FileNotFound, chart_from + ext);
      }
    }
  }

  // Nothing half-made, whatever fails: the chart's files come first (each
  // copied whole under a temporary name, then renamed), the descriptor last,
  // written whole with its stamp beside its place and renamed into it, so a
  // company is listed only once it has its chart. A failure removes the
  // chart files it copied.
  std::vector<std::string> copied;
  try {
    if (sw.plan) {
      for (const char* ext : {".BVD", ".BVC"}) {
        if (!copy_file(resolve_path(chart_from + ext), resolve_path(chart_to + ext))) {
          raise_platform(PlatformError::PathFileAccess, chart_to + ext);
        }
        copied.push_back(chart_to + ext);
      }
    }
    if (const int err = write_file_whole(path, CompanyFileChecker().Stamped(rec)); err != 0) {
      raise_io(err, "write", path);
    }
  } catch (...) {
    // Removes copied chart files in reverse order. The descriptor is the last write, so a failure
    // before it leaves no listed company.
    for (auto it = copied.rbegin(); it != copied.rend(); ++it) remove_file(*it);
    throw;
  }
  return path;
}

std::string switches_crear_empresa(std::string_view anio, std::string_view niveles,
                                   std::string_view auxiliares, std::string_view moneda_base,
                                   std::string_view mes_apertura, std::int32_t plan,
                                   std::int32_t iva_igic) {
  std::string a(anio);
  // Longer than four characters falls back to the current year; three or four characters keep
  // their last two.
  if (a.size() > 4) a = current_year2();
  else if (a.size() >= 3) a = a.substr(a.size() - 2);
  return "/A:" + a + " /N:" + std::string(niveles) + " /X:" + std::string(auxiliares) + " /M:" +
         std::string(moneda_base) + " /P:" + std::string(mes_apertura) + " /Z:" +
         std::to_string(plan) + " /I:" + std::to_string(iva_igic);
}

std::string descifrar_password(std::string_view stored) {
  // Empty, NUL-led or four-blank fields mean no password. Otherwise only the first four bytes
  // count and NUL bytes are skipped. Bytes of 128 and above drop by 127 and the rest rise by 127,
  // so 200 becomes 73. The result is then converted from CP1252 to UTF-8.
  if (stored.empty() || stored[0] == '\0' || stored == "    ") return {};
  std::string out;
  for (char ch : stored.substr(0, 4)) {
    const int c = static_cast<unsigned char>(ch);
    if (c == 0) continue;
    out += static_cast<char>(c >= 128 ? c - 127 : c + 127);
  }
  return cp1252_to_utf8(out);
}

}  // namespace brivane

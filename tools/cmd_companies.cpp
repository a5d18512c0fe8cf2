// Company commands: list the data folder's companies, create one, read or
// write a configuration value.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_state.h"
#include "commands.h"
#include "company_arg.h"
#include "companies/company_create.h"
#include "companies/company_open.h"
#include "companies/descriptor.h"
#include "json_output.h"
#include "text_columns.h"
#include "platform/automation_error.h"
#include "platform/file_paths.h"
#include "store/settings.h"

namespace brivane::tool {
namespace {

// Shared by the commands that call the server: prints the error's description and number and gives
// exit status 1.
int fail(const char* cmd, const AutomationError& e) {
  std::fprintf(stderr, "brivane %s: %s (error %u)\n", cmd, e.description().c_str(), e.number());
  return 1;
}

}  // namespace

int cmd_companies(int argc, char** argv) {
  const char* usage =
      "usage: brivane companies [--csv|--json]\n\n"
      "Lists the companies of the data folder (setting DATOS_DIR): code, year, opening\n"
      "month and descriptor file.\n"
      "  --csv   one line per company, comma-separated, with a header line\n"
      "  --json  an array of companies: code, year, opens, descriptor\n";
  if (wants_help(argc, argv, usage)) return 0;
  bool csv = false, json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The last of --csv and --json sets its own switch; anything else, including a positional, is
    // an error.
    if (a == "--csv" || a == "--json") (a == "--csv" ? csv : json) = true;
    else return usage_error("companies", ("unknown argument " + a).c_str());
  }
  if (csv && json) return usage_error("companies", "--csv and --json exclude each other");
  LinkState s;
  // The company list is loaded before the data folder setting is checked; an empty DATOS_DIR ends
  // the command whatever the list holds.
  load_empresas_local(s);
  if (LeerAjusteTexto("DATOS_DIR").empty()) {
    std::fprintf(stderr, "brivane companies: no data folder (run brivane install first)\n");
    return 1;
  }
  JsonDocument rows = JsonDocument::array();
  if (csv) std::puts("code,year,opens,descriptor");
  if (!csv && !json) std::printf("%-4s %-4s %-5s %s\n", "CODE", "YEAR", "OPENS", "DESCRIPTOR");
  // Each item of the list is a descriptor path, and code, year and opening month are read from
  // that descriptor by their configuration names.
  for (const Variant& v : s.empresas->items()) {
    const std::string path = v.to_text();
    const std::string code = leer_valor_config(path, "COMUN");
    const std::string year = leer_valor_config(path, "AÑO");
    const std::string opens = leer_valor_config(path, "APERTURA");
    if (json) {
      rows.push_back({{"code", code}, {"year", year}, {"opens", opens}, {"descriptor", path}});
    } else if (csv) {
      std::printf("%s,%s,%s,%s\n", csv_field(code).c_str(), csv_field(year).c_str(),
                  csv_field(opens).c_str(), csv_field(path).c_str());
    } else {
      std::printf("%-4s %-4s %-5s %s\n", code.c_str(), year.c_str(), opens.c_str(), path.c_str());
    }
  }
  if (json) print_json(rows);
  // The footer count comes from the collection's own count, the same items listed above.
  if (!csv && !json) std::printf("%d companies\n", s.empresas->count());
  return 0;
}

int cmd_create_company(int argc, char** argv) {
  const char* usage =
      "usage: brivane create-company NAME [--year YY] [--levels DIGITS] [--aux DIGITS]\n"
      "                                   [--currency-file N] [--opening-month MM]\n"
      "                                   [--plan N] [--vat-igic N]\n\n"
      "Creates a company in the data folder and prints its descriptor path.\n"
      "  --year YY           fiscal year (default: the current year)\n"
      "  --levels DIGITS     digits of each account level (default 12345)\n"
      "  --aux DIGITS        auxiliary digits (default 0010)\n"
      "  --currency-file N   1: Moneda1.bvf, else Moneda.bvf (default 1)\n"
      "  --opening-month MM  first month of the fiscal year (default 01)\n"
      "  --plan N            default chart to copy: 0/1 none-or-basic -> 00, 4-6 -> 02,\n"
      "                      anything else -> 01; -1 (default) copies chart 01\n"
      "  --vat-igic N        0 VAT, 1 IGIC (default 0)\n";
  if (wants_help(argc, argv, usage)) return 0;
  // NAME must come first and must not look like an option, since every later argument is read as
  // an option with its value.
  if (argc < 2 || argv[1][0] == '-') return usage_error("create-company", "missing NAME");
  std::string name = argv[1], year = "Actual: Formato= 12", levels = "12345", aux = "0010",
              currency = "1", opening = "01";
  long plan = -1, vat = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string opt = argv[i];
    // Every option takes a value, checked before it is read, so "--year" as the last argument is
    // an error and a lone flag is never accepted.
    if (i + 1 >= argc) return usage_error("create-company", ("missing value for " + opt).c_str());
    const std::string val = argv[++i];
    char* end = nullptr;
    if (opt == "--year") year = val;
    else if (opt == "--levels") levels = val;
    else if (opt == "--aux") aux = val;
    else if (opt == "--currency-file") currency = val;
    else if (opt == "--opening-month") opening = val;
    else if (opt == "--plan" || opt == "--vat-igic") {
      // The whole value must be a base-10 number: "4" and "-1" pass, while "", "4x" or " 4 " stop
      // at end == start or at a character left over.
      long n = std::strtol(val.c_str(), &end, 10);
      if (end == val.c_str() || *end != '\0') {
        return usage_error("create-company", (opt + " takes a whole number").c_str());
      }
      (opt == "--plan" ? plan : vat) = n;
    } else {
      return usage_error("create-company", ("unknown option " + opt).c_str());
    }
  }
  try {
    LinkState s;
    // crear_empresa returns the new company's descriptor path, which is the only line printed on
    // success.
    std::printf("%s\n", crear_empresa(s, name, year, levels, aux, currency, opening,
                                      static_cast<std::int32_t>(plan),
                                      static_cast<std::int32_t>(vat))
                            .c_str());
  } catch (const AutomationError& e) {
    return fail("create-company", e);
  }
  return 0;
}

int cmd_config(int argc, char** argv) {
  const char* usage =
      "usage: brivane config COMPANY [NAME [VALUE]] [--json]\n\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code. Without NAME prints every configuration value; with NAME prints that value;\n"
      "with NAME and VALUE writes it (names of the fixed record or extended settings).\n"
      "  --json  the values read (or the value written) as one object, name: value\n";
  if (wants_help(argc, argv, usage)) return 0;
  // --json may stand anywhere; the rest are positional.
  bool json = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // argv[0] is kept whatever it says; "--json" is dropped from any other position, so "config 01
    // --json NIF" leaves [config, 01, NIF] and argc 3.
    if (i > 0 && std::strcmp(argv[i], "--json") == 0) json = true;
    else args.push_back(argv[i]);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  JsonDocument values = JsonDocument::object();
  if (argc < 2) return usage_error("config", "missing COMPANY");
  if (argc > 4) return usage_error("config", "too many arguments");
  const std::string path = find_descriptor(argv[1]);
  // A descriptor whose resolved path has size zero, absent or empty, is treated as no company.
  if (!file_size(resolve_path(path))) {
    std::fprintf(stderr, "brivane config: no company descriptor %s\n", path.c_str());
    return 1;
  }
  if (argc == 2) {
    // Without NAME, the fixed record's values come first, then the extended settings.
    for (const std::string& n : nombres_leer_config()) {
      const std::string v = leer_valor_config(path, n);
      if (json) values[n] = v;
      else std::printf("%s\t%s\n", n.c_str(), v.c_str());
    }
    // Extended settings come as "NAME\tvalue" lines.
    for (const std::string& line : ajustes_extendidos(path)) {
      const std::size_t tab = line.find('\t');
      // A line with no tab becomes a name with an empty value.
      if (json) values[line.substr(0, tab)] = tab == std::string::npos ? "" : line.substr(tab + 1);
      else std::printf("%s\n", line.c_str());
    }
    if (json) print_json(values);
    return 0;
  }
  if (argc == 3) {
    const std::string v = leer_valor_config(path, argv[2]);
    values[argv[2]] = v;
    if (json) print_json(values);
    else std::printf("%s\n", v.c_str());
    return 0;
  }
  // The value is read before and after the write; the two readings decide below whether the write
  // took.
  const std::string before = leer_valor_config(path, argv[2]);
  escribir_valor_config(path, argv[2], argv[3]);
  const std::string after = leer_valor_config(path, argv[2]);
  const ConfigField* f = campo_config(argv[2]);
  // A field of type 21 is reported as not writable here and exits 1.
  if (f != nullptr && f->type == 21) {
    std::fprintf(stderr, "brivane config: %s cannot be written here\n", argv[2]);
    return 1;
  }
  // For a known field, a value that reads back unchanged although a different one was asked for
  // counts as refused: writing "x" where "01" still reads back "01" prints "does not fit". Unknown
  // names skip this test.
  if (after == before && std::string(argv[3]) != before && f != nullptr) {
    std::fprintf(stderr, "brivane config: '%s' does not fit %s; nothing written\n", argv[3], argv[2]);
    return 1;
  }
  values[argv[2]] = after;
  if (json) print_json(values);
  else std::printf("%s\t%s\n", argv[2], after.c_str());
  return 0;
}

}  // namespace brivane::tool

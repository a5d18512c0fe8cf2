// brivane parties: a company's third parties (customers, suppliers), as a
// client reads them through LeerDatos.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "json_output.h"
#include "platform/automation_error.h"
#include "text_columns.h"

namespace brivane::tool {
namespace {

// The columns shown, by DatosClass property, with their JSON/CSV names.
struct Column {
  // Name of the property read from each Datos object.
  const char* property;
  // Key used for the JSON members and the CSV header.
  const char* key;
};
// The order here fixes each row's indexes: the text table reads row[0] cuenta, row[1] titulo,
// row[2] nif, row[5] municipio, row[8] telefono and row[19] EsCriterioCaja, so reordering or
// inserting entries changes that table.
const Column kColumns[] = {
    {"Cuenta", "cuenta"},     {"titulo", "titulo"},     {"nif", "nif"},
    {"Direccion", "direccion"}, {"cp", "cp"},           {"Municipio", "municipio"},
    {"Provincia", "provincia"}, {"Pais", "pais"},       {"Telefono", "telefono"},
    {"Fax", "fax"},           {"email", "email"},       {"PaginaWeb", "pagina_web"},
    {"TipoIva", "tipo_iva"},  {"Vencimientos", "vencimientos"}, {"DiasDePago", "dias_de_pago"},
    {"NOTAS", "notas"},       {"CVP", "cvp"},           {"Importe_347", "importe_347"},
    {"Riesgo", "riesgo"},     {"EsCriterioCaja", "criterio_caja"},
    {"OMITIR347", "omitir347"}, {"OMITIR415", "omitir415"}};

}  // namespace

int cmd_parties(int argc, char** argv) {
  const char* usage =
      "usage: brivane parties COMPANY [PATTERN] [--title TITLE] [--csv|--json]\n\n"
      "Prints the company's third parties (customers, suppliers) whose account PATTERN\n"
      "selects (default \"*\", every one), in account order, or in name order with\n"
      "--title.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code. PATTERN is an account code or a pattern with * (any run), ? (any\n"
      "character), # (a digit), [..] and [!..]; an account is matched as stored, so\n"
      "end a partial code with *. TITLE is a pattern of the whole name (\"Gar*\").\n"
      "  --csv   one line per third party, comma-separated, with a header line\n"
      "  --json  an array of third parties with every field\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string title;
  bool csv = false, json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--csv" || a == "--json") {
      (a == "--csv" ? csv : json) = true;
    } else if (a == "--title") {
      if (i + 1 >= argc) return usage_error("parties", "missing value for --title");
      title = argv[++i];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("parties", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (csv && json) return usage_error("parties", "--csv and --json exclude each other");
  if (positional.empty()) return usage_error("parties", "missing COMPANY");
  if (positional.size() > 2) return usage_error("parties", "too many arguments");
  // Without PATTERN every account is selected.
  std::string pattern = positional.size() > 1 ? positional[1] : "*";
  // A title walks the names: the account pattern must then be one.
  if (!title.empty() && pattern.find_first_of("*?") == std::string::npos) pattern += "*";

  auto e = open_company("parties", positional[0]);
  if (!e) return 1;
  std::vector<std::vector<std::string>> rows;
  try {
    // LeerDatos fills ContadorDatos and the 1-based Datos items read next; the title is empty when
    // --title is absent.
    e->call("LeerDatos", {Variant(pattern), Variant(title)});
    const std::int32_t n = e->get("ContadorDatos").to_int32();
    for (std::int32_t i = 1; i <= n; ++i) {
      ObjectRef d = e->call("Datos", {Variant(i)}).to_object();
      std::vector<std::string> row;
      // Every field is read as trimmed text, numbers included, in kColumns order.
      for (const Column& c : kColumns) row.push_back(trim_blanks(d->get(c.property).to_text()));
      rows.push_back(std::move(row));
    }
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane parties: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }

  if (json) {
    JsonDocument all = JsonDocument::array();
    for (const auto& row : rows) {
      JsonDocument item = JsonDocument::object();
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string key = kColumns[c].key;
        // riesgo and importe_347 are written as JSON numbers, with an empty value as 0; the other
        // fields stay strings.
        if (key == "riesgo" || key == "importe_347") {
          item[key] = std::stod(row[c].empty() ? "0" : row[c]);
        } else {
          item[key] = row[c];
        }
      }
      all.push_back(std::move(item));
    }
    print_json(all);
    return 0;
  }
  if (csv) {
    std::string head;
    // The CSV header is the keys joined by commas, in kColumns order, matching each row's cells.
    for (const Column& c : kColumns) head.append(head.empty() ? "" : ",").append(c.key);
    std::puts(head.c_str());
    for (const auto& row : rows) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) line.append(c ? "," : "").append(csv_field(row[c]));
      std::puts(line.c_str());
    }
    return 0;
  }
  // trim_blanks drops the padding after the last column, so no line ends in spaces.
  std::puts(trim_blanks(column("CUENTA", 10) + " " + column("NOMBRE", 30) + " " + column("NIF", 15) +
                        " " + column("MUNICIPIO", 20) + " " + column("TELEFONO", 15) + " CAJA")
                .c_str());
  for (const auto& row : rows) {
    // CAJA shows sí only when EsCriterioCaja reads exactly "1"; any other text shows no.
    std::puts(trim_blanks(column(row[0], 10) + " " + column(row[1], 30) + " " + column(row[2], 15) +
                          " " + column(row[5], 20) + " " + column(row[8], 15) + " " +
                          (row[19] == "1" ? "sí" : "no"))
                  .c_str());
  }
  std::printf("%zu third parties\n", rows.size());
  return 0;
}

}  // namespace brivane::tool

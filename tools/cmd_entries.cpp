// brivane entries COMPANY: the journal entry by entry, as a client walks it
// with LeerPrimerAsiento and LeerProximoAsiento, with each entry's journal,
// VAT-book, portfolio and analytic lines.
#include <cstdio>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "companies/dates.h"
#include "json_output.h"
#include "link/link_state.h"
#include "platform/automation_error.h"
#include "text_columns.h"

namespace brivane::tool {
namespace {


// A client's date (dd/mm/yy, dd/mm/yyyy or yymmdd) in the stored form, which
// sorts as the journal's key does; empty when the text is not a date. The
// server's own check is used, with the date's own year as the fiscal year
// (the tool's range is not bound to a fiscal year).
std::string stored_date(const std::string& text) {
  // The year comes from the text itself: for "260315" it is the first two characters, "26". For
  // "15/03/26" and "15/03/2026" it is the last two, "26". Any other length is not a date.
  std::string year;
  if (text.size() == 6) year = text.substr(0, 2);
  else if (text.size() == 8 || text.size() == 10) year = text.substr(text.size() - 2);
  else return {};
  try {
    // A fiscal year starting in month "01" of that same year means any day of that year passes the
    // range check. A rejected date becomes the empty string, which the caller reports as "not a
    // date".
    return validar_fecha(text, FiscalYear{.anio = year, .mes_inicio = "01"});
  } catch (const AutomationError&) {
    return {};
  }
}

std::string text_of(const ObjectRef& o, const char* name) { return trim_blanks(o->get(name).to_text()); }
// Adding 0.0 turns a negative zero into plain 0, so a zero amount never prints or serialises as
// -0.
double number_of(const ObjectRef& o, const char* name) { return o->get(name).to_double() + 0.0; }

// The entry the link object has just read, as JSON and printed lines.
JsonDocument read_entry(Enlace& e, std::vector<std::string>& printed) {
  // Reads whatever entry the link object is positioned on, so the caller must have run
  // LeerPrimerAsiento or LeerProximoAsiento first.
  JsonDocument entry;
  LinkState& s = e.state();
  entry["fecha"] = convertir_fecha_larga(s.fecha_trabajo);
  entry["asiento"] = trim_blanks(s.numero_trabajo);
  printed.push_back("entry " + trim_blanks(s.numero_trabajo) + " of " + convertir_fecha_larga(s.fecha_trabajo));

  // Reads the count property, then calls the accessor with indexes 1 to n. A count of 0 or less
  // gives no items.
  auto items = [&](const char* counter, const char* accessor) {
    std::vector<ObjectRef> out;
    const std::int32_t n = e.get(counter).to_int32();
    for (std::int32_t i = 1; i <= n; ++i) out.push_back(e.call(accessor, {Variant(i)}).to_object());
    return out;
  };

  JsonDocument lines = JsonDocument::array();
  for (const ObjectRef& a : items("ContadorApuntes", "Apunte")) {
    // A TIPO of 1 is the debit side "D"; every other value is shown as "H".
    const bool debit = a->get("TIPO").to_int32() == 1;
    JsonDocument line = {{"cuenta", text_of(a, "Cuenta")},
                         {"descripcion", text_of(a, "Descripción")},
                         {"lado", debit ? "D" : "H"},
                         {"importe", number_of(a, "Importe")},
                         {"referencia", text_of(a, "Referencia")},
                         {"diario", text_of(a, "Diario")}};
    char buf[160];
    // The account is fitted to 12 columns and the description to 30, with the amount right-aligned
    // in 12. snprintf cuts any line longer than the 159 characters buf can hold.
    std::snprintf(buf, sizeof buf, "  %s %s %12s  %s", column(line["cuenta"].get<std::string>(), 12).c_str(),
                  debit ? "D" : "H", money(line["importe"].get<double>()).c_str(),
                  column(line["descripcion"].get<std::string>(), 30).c_str());
    std::string row = buf;
    // The reference is appended only when it is non-empty, so lines without one end after the
    // description.
    if (!line["referencia"].get<std::string>().empty()) row += "  ref " + line["referencia"].get<std::string>();
    printed.push_back(std::move(row));
    lines.push_back(std::move(line));
  }
  entry["apuntes"] = std::move(lines);

  JsonDocument vat = JsonDocument::array();
  for (const ObjectRef& v : items("ContadorIva", "iva")) {
    JsonDocument line = {{"cuenta", text_of(v, "CuentaClienteProveedor")},
                         {"cuenta_iva", text_of(v, "CuentaIVA")},
                         {"factura", text_of(v, "Factura")},
                         {"fecha_factura", text_of(v, "FechaFactura")},
                         {"tipo_iva", text_of(v, "TipoIva")},
                         {"base", number_of(v, "Base")},
                         {"total", number_of(v, "TOTAL")},
                         {"serie", text_of(v, "SerieFacturas")},
                         {"orden", text_of(v, "NumeroOrden")}};
    // The order is the series and the number joined without a separator, e.g. "A" and "17" print
    // as "A17".
    printed.push_back("  VAT  invoice " + line["factura"].get<std::string>() + " of " +
                      line["cuenta"].get<std::string>() + ", base " + money(line["base"].get<double>()) +
                      ", total " + money(line["total"].get<double>()) + ", type " +
                      line["tipo_iva"].get<std::string>() + ", order " + line["serie"].get<std::string>() +
                      line["orden"].get<std::string>());
    vat.push_back(std::move(line));
  }
  entry["iva"] = std::move(vat);

  JsonDocument due = JsonDocument::array();
  for (const ObjectRef& c : items("ContadorCartera", "cartera")) {
    JsonDocument line = {{"cuenta", text_of(c, "Cuenta")},
                         {"vencimiento", text_of(c, "FechaVencimiento")},
                         {"importe", number_of(c, "Importe")}};
    printed.push_back("  due  " + line["cuenta"].get<std::string>() + " on " +
                      line["vencimiento"].get<std::string>() + ", " + money(line["importe"].get<double>()));
    due.push_back(std::move(line));
  }
  entry["cartera"] = std::move(due);

  JsonDocument analytic = JsonDocument::array();
  for (const ObjectRef& a : items("ContadorAnalitica", "Analitica")) {
    JsonDocument line = {{"cuenta", text_of(a, "CuentaContable")},
                         {"centro", text_of(a, "CuentaAnalitica")},
                         {"importe", number_of(a, "Importe")}};
    printed.push_back("  cost centre " + line["centro"].get<std::string>() + " of " +
                      line["cuenta"].get<std::string>() + ", " + money(line["importe"].get<double>()));
    analytic.push_back(std::move(line));
  }
  entry["analitica"] = std::move(analytic);
  return entry;
}

}  // namespace

// Walks the company's journal through the link object's reader and prints each entry within the
// --from/--to range. Exit status is 0 when done, 1 when the company cannot be opened or a read
// fails, and the usage_error value for bad arguments.
int cmd_entries(int argc, char** argv) {
  const char* usage =
      "usage: brivane entries COMPANY [--from DATE] [--to DATE] [--json]\n\n"
      "Lists the company's journal entries in date and number order, each with its\n"
      "journal lines (account, side D or H, amount, description, reference), its\n"
      "VAT-book lines, portfolio items and analytic lines, as a client reads them\n"
      "with LeerPrimerAsiento and LeerProximoAsiento.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a\n"
      "company code. DATE is any date form the server takes (15/03/26, 15/03/2026,\n"
      "260315); --from and --to include the day they name.\n"
      "  --json   an array of entries: fecha, asiento, apuntes, iva, cartera, analitica\n\n"
      "Exit status: 0 done, 1 the company cannot be opened or read, 2 bad usage.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string from, to;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--from" || a == "--to") {
      if (i + 1 >= argc) return usage_error("entries", ("missing value for " + a).c_str());
      // Dates are converted once, at parse time, into the stored form, so the walk can compare
      // them with the reader's working date as plain strings.
      const std::string stored = stored_date(argv[++i]);
      if (stored.empty()) return usage_error("entries", ("not a date: " + std::string(argv[i])).c_str());
      (a == "--from" ? from : to) = stored;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("entries", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 1) return usage_error("entries", "needs COMPANY");
  auto e = open_company("entries", positional[0]);
  if (!e) return 1;

  JsonDocument all = JsonDocument::array();
  std::size_t shown = 0;
  try {
    // The walk ends when the reader finds no further entry: it then keeps
    // the working date and number of the entry it started from.
    LinkState& s = e->state();
    // Clearing the working date and number first means an empty state after LeerPrimerAsiento can
    // only mean the journal has no entry.
    s.fecha_trabajo.clear();
    s.numero_trabajo.clear();
    e->call("LeerPrimerAsiento", {});
    while (!s.fecha_trabajo.empty() || !s.numero_trabajo.empty()) {
      const std::string date = s.fecha_trabajo, number = s.numero_trabajo;
      // Entries come in date order, so the first entry past --to ends the walk.
      if (!to.empty() && date > to) break;
      // Entries before --from are still walked but not read or counted.
      if (from.empty() || date >= from) {
        std::vector<std::string> printed;
        JsonDocument entry = read_entry(*e, printed);
        ++shown;
        if (json) {
          all.push_back(std::move(entry));
        } else {
          for (const std::string& line : printed) std::puts(line.c_str());
        }
      }
      e->call("LeerProximoAsiento", {});
      // If LeerProximoAsiento leaves the same date and number in place, no further entry was
      // found.
      if (s.fecha_trabajo == date && s.numero_trabajo == number) break;
    }
  } catch (const AutomationError& err) {
    // A read error exits 1. With --json nothing is printed to standard output, while text lines
    // already written remain.
    std::fprintf(stderr, "brivane entries: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }
  if (json) {
    print_json(all);
  } else {
    // The total agrees in number, e.g. "1 entry" and "3 entries".
    std::printf("%zu entr%s\n", shown, shown == 1 ? "y" : "ies");
  }
  return 0;
}

}  // namespace brivane::tool

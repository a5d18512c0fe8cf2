// brivane search COMPANY (--reference R | --text T | --amount A): the
// journal lines of a reference, of a text in their description or of an
// amount, read as a client reads them through BuscarReferencia,
// BuscarDescripcion and BuscarImporte.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// One journal line as listed: the text fields come trimmed, and debit and credit are both kept so
// either can be zero.
struct Line {
  std::string account, date, entry, description, reference;
  double debit = 0, credit = 0;
};

std::string text_of(const ObjectRef& o, const char* name) { return trim_blanks(o->get(name).to_text()); }

// Reads the results of the search run just before it: ContadorExtracto gives how many lines there
// are and Extracto is indexed from 1 to that count.
std::vector<Line> read_lines(Enlace& e) {
  std::vector<Line> out;
  const std::int32_t n = e.get("ContadorExtracto").to_int32();
  for (std::int32_t i = 1; i <= n; ++i) {
    const ObjectRef o = e.call("Extracto", {Variant(i)}).to_object();
    out.push_back(Line{.account = text_of(o, "Cuenta"),
                       .date = text_of(o, "Fecha"),
                       .entry = text_of(o, "Asiento"),
                       .description = text_of(o, "Descripción"),
                       .reference = text_of(o, "Referencia"),
                       .debit = o->get("Debe").to_double() + 0.0,
                       .credit = o->get("Haber").to_double() + 0.0});
  }
  return out;
}

// A plain decimal amount ("150.5", "-80"); none for anything else.
bool parse_amount(const std::string& text, double& out) {
  // The parse succeeds only when strtod consumes the whole text, sets no errno and gives a finite
  // value: "150.5x" fails the end check, "1e999" fails on ERANGE, and "inf" and "nan" fail
  // isfinite.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text.c_str(), &end);
  return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

}  // namespace

int cmd_search(int argc, char** argv) {
  const char* usage =
      "usage: brivane search COMPANY (--reference R | --text T | --amount A)\n"
      "                      [--match-case] [--json]\n\n"
      "Prints the journal lines that carry reference R (the whole reference), whose\n"
      "description holds T anywhere (letter case ignored unless --match-case), or\n"
      "whose amount is A on either side (150.5 finds debits and credits of 150.5).\n"
      "Cancelled lines are never listed. Exactly one of the three is given.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code.\n"
      "  --json  an array of lines: fecha, asiento, cuenta, descripcion, debe, haber\n"
      "          and referencia\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  std::string reference, text, amount_text;
  // Each criterion given adds one, so giving the same criterion twice counts as two and is
  // rejected below.
  int criteria = 0;
  bool json = false, match_case = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--match-case") {
      match_case = true;
    } else if (a == "--reference" || a == "--text" || a == "--amount") {
      if (i + 1 >= argc) return usage_error("search", ("missing value for " + a).c_str());
      (a == "--reference" ? reference : a == "--text" ? text : amount_text) = argv[++i];
      ++criteria;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("search", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty()) return usage_error("search", "missing COMPANY");
  if (positional.size() > 1) return usage_error("search", "too many arguments");
  if (criteria != 1) return usage_error("search", "give one of --reference, --text and --amount");
  double amount = 0;
  // The amount search is chosen by a non-empty --amount value, and its text is checked before the
  // company is opened.
  const bool by_amount = !amount_text.empty();
  if (by_amount && !parse_amount(amount_text, amount))
    return usage_error("search", ("not an amount: " + amount_text).c_str());
  // --match-case is accepted only with --text and is rejected with the other two criteria.
  if (match_case && text.empty()) return usage_error("search", "--match-case goes with --text");

  auto e = open_company("search", positional[0]);
  if (!e) return 1;
  std::vector<Line> lines;
  try {
    // The search is picked in order: amount first, then text, then reference.
    if (by_amount) {
      e->call("BuscarImporte", {Variant(amount)});
    } else if (!text.empty()) {
      // The second argument is the negation of --match-case, so it is true when letter case is to
      // be ignored.
      e->call("BuscarDescripcion", {Variant(text), Variant(!match_case)});
    } else {
      e->call("BuscarReferencia", {Variant(reference)});
    }
    // The lines are read only after the search call has returned without error; any automation
    // error gives status 1 before anything is printed.
    lines = read_lines(*e);
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane search: %s (error %u)\n", err.description().c_str(), err.number());
    return 1;
  }

  // In JSON mode each line becomes one object of the array, and no header or count line is
  // printed.
  if (json) {
    JsonDocument out = JsonDocument::array();
    for (const Line& l : lines) {
      out.push_back({{"fecha", l.date}, {"asiento", l.entry}, {"cuenta", l.account},
                     {"descripcion", l.description}, {"debe", l.debit}, {"haber", l.credit},
                     {"referencia", l.reference}});
    }
    print_json(out);
    return 0;
  }
  std::printf("%-8s  %-6s  %-10s  %s %13s %13s  %s\n", "DATE", "ENTRY", "ACCOUNT",
              column("DESCRIPTION", 40).c_str(), "DEBIT", "CREDIT", "REFERENCE");
  for (const Line& l : lines) {
    std::printf("%-8s  %-6s  %-10s  %s %13s %13s  %s\n", l.date.c_str(), l.entry.c_str(), l.account.c_str(),
                column(l.description, 40).c_str(), l.debit != 0 ? money(l.debit).c_str() : "",
                l.credit != 0 ? money(l.credit).c_str() : "", l.reference.c_str());
  }
  // The count line follows the rows and is printed even when no line matched.
  std::printf("%zu lines\n", lines.size());
  return 0;
}

}  // namespace brivane::tool

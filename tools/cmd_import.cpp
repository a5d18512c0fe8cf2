// brivane import: third parties, accounts or fixed assets from a CSV file,
// row by row through the server's own operations (CrearDatos, CrearCuenta,
// CrearInmovilizado), stopping at the first row the server refuses.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "commands.h"
#include "company_arg.h"
#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"

namespace brivane::tool {
namespace {

// The unsigned char cast keeps std::tolower's argument in range for bytes above 127; used to match
// column names and flag words regardless of letter case.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One CSV record: fields separated by commas, a quoted field may hold
// commas and doubled quotes. (Line breaks inside quotes are not taken.)
std::vector<std::string> csv_fields(const std::string& line) {
  // Starts with one empty field, so an empty line gives one empty field and a trailing comma adds
  // another: "a," gives "a" and "". A quote anywhere in an unquoted field opens quoting, so
  // ab"c,d"e is the one field abc,de; carriage returns are dropped only outside quotes, which
  // strips CRLF endings.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      out.back() += c;
    }
  }
  return out;
}

// What a row of each kind becomes: the member called and its arguments.
struct Kind {
  const char* name;
  const char* member;
};

// CrearDatos's parameters after Cuenta, by column name; Actualizar comes
// from --update.
const char* const kPartyColumns[] = {
    "cuenta", "titulo", "nif", "direccion", "cp", "municipio", "provincia", "cvp",
    "importe_347", "telefono", "fax", "riesgo", "tipoiva", "notas", "actualizar", "pais",
    "vencimientos", "diasdepago", "email", "paginaweb", "criteriocaja", "omitir347", "omitir415"};
// Positions are CrearCuenta's argument positions: cuenta 0, titulo 1, nivel 2, analitica 3 and nif
// 4, matching the defaults built for each account row below.
const char* const kAccountColumns[] = {"cuenta", "titulo", "nivel", "analitica", "nif"};

bool truth(const std::string& v) {
  const std::string l = lower(v);
  // Any other value, an empty cell included, reads as false; the test runs on lowered text, so
  // TRUE and Si also count.
  return l == "1" || l == "true" || l == "si" || l == "sí" || l == "s" || l == "verdadero";
}

// The short name of an InmoClass property: "I05_Centro_Inventario_ZeroFilled_3"
// is "centro_inventario".
std::string asset_short_name(std::string_view property) {
  // Everything up to the first underscore is dropped; with no underscore, find gives npos and npos
  // + 1 wraps to 0, keeping the whole name. Only the first marker found in the list's order is
  // cut, at its last occurrence.
  std::string s(property.substr(property.find('_') + 1));
  for (const char* type : {"_String_", "_ZeroFilled_", "_Long_", "_ddmmyy_"}) {
    const std::size_t at = s.rfind(type);
    if (at != std::string::npos) {
      s.resize(at);
      break;
    }
  }
  return lower(s);
}

// A text progress bar on standard error, drawn only when standard error is a terminal and there is
// at least one data row.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(2) != 0 && total > 0) {}
  void step(std::size_t done) {
    // Redraws only every 64 rows and at the last one; done never exceeds total_, since there is
    // one step per loaded data row.
    if (!shown_ || (done % 64 != 0 && done != total_)) return;
    // Example: 128 of 256 rows fills 40 * 128 / 256 = 20 of the 40 cells.
    const std::size_t width = 40, filled = width * done / total_;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu", std::string(filled, '#').c_str(),
                 std::string(width - filled, ' ').c_str(), done, total_);
    if (done == total_) std::fputc('\n', stderr);
  }
  // Ends the bar's line before an error message and stops further drawing; a second call prints
  // nothing.
  void end() {
    if (shown_) std::fputc('\n', stderr);
    shown_ = false;
  }

 private:
  std::size_t total_;
  bool shown_;
};

}  // namespace

int cmd_import(int argc, char** argv) {
  const char* usage =
      "usage: brivane import COMPANY parties|accounts|assets FILE.csv [--update]\n\n"
      "Loads the rows of a CSV file into the company through the server's own\n"
      "operations: third parties with CrearDatos, accounts with CrearCuenta, fixed\n"
      "assets with CrearInmovilizado. The first line names the columns (any order,\n"
      "letter case ignored); a column left out, or an empty cell of a party, leaves\n"
      "that field as the server's default.\n"
      "  parties   cuenta (required), titulo, nif, direccion, cp, municipio, provincia,\n"
      "            cvp, importe_347, telefono, fax, riesgo, tipoiva, notas, pais,\n"
      "            vencimientos, diasdepago, email, paginaweb, criteriocaja,\n"
      "            omitir347, omitir415 (flags: 1/0, true/false, si/no)\n"
      "  accounts  cuenta (required; 4300* draws the next free code), titulo, nivel,\n"
      "            analitica (flag), nif\n"
      "  assets    codigo (required) and any InmoClass property, by its full name or\n"
      "            by its middle part (descripcion, cuenta_activo, valor_inicial ...)\n"
      "  --update  parties: rewrite third parties that exist; accounts: rename\n"
      "            accounts that exist to the file's title (assets take no update)\n"
      "The import stops at the first row the server refuses, printing its line\n"
      "number and the server's error; the rows before it stay loaded. A progress bar\n"
      "is shown on a terminal.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  bool update = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--update") {
      update = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return usage_error("import", ("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() < 3) return usage_error("import", "needs COMPANY, a kind and FILE.csv");
  if (positional.size() > 3) return usage_error("import", "too many arguments");
  const std::string kind = positional[1];
  if (kind != "parties" && kind != "accounts" && kind != "assets") {
    return usage_error("import", ("unknown kind " + kind + " (parties, accounts or assets)").c_str());
  }
  if (kind == "assets" && update) return usage_error("import", "assets take no --update");

  // Binary mode keeps carriage returns in each line; the blank test and csv_fields deal with them.
  std::ifstream file(positional[2], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "brivane import: cannot read %s\n", positional[2].c_str());
    return 1;
  }
  std::vector<std::pair<int, std::string>> lines;  // line number, text
  {
    std::string raw;
    // Lines holding only spaces, tabs or carriage returns are skipped but still counted, so
    // reported line numbers are the file's own; the first line kept is the header.
    for (int n = 1; std::getline(file, raw); ++n) {
      if (raw.find_first_not_of(" \t\r") != std::string::npos) lines.emplace_back(n, raw);
    }
  }
  if (lines.empty()) return usage_error("import", "the file has no header line");
  std::vector<std::string> header = csv_fields(lines.front().second);
  // Header names lose leading spaces and are lowered; trailing spaces stay, so "cuenta " is
  // reported as an unknown column.
  for (std::string& h : header) h = lower(std::string(h.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(h.find_first_not_of(' '), h.size())),
                                                      h.end()));
  // Each column's target: the argument position (parties, accounts) or the
  // property (assets).
  std::vector<int> target(header.size(), -1);
  // Index of h in a fixed name array, or -1; std::size takes the array's length from its type.
  const auto find_in = [&](auto& names, const std::string& h) {
    for (std::size_t i = 0; i < std::size(names); ++i)
      if (h == names[i]) return static_cast<int>(i);
    return -1;
  };
  const auto& asset_props = record_class_def(RecordClass::Inmo).properties;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string& h = header[c];
    // An actualizar column maps to -1 and is rejected as unknown, because that argument is set
    // from --update for every row.
    if (kind == "parties") target[c] = h == "actualizar" ? -1 : find_in(kPartyColumns, h);
    else if (kind == "accounts") target[c] = find_in(kAccountColumns, h);
    else {
      // A column matches an InmoClass property by its lowered full name or by its short name; when
      // several properties match, the last one wins.
      for (std::size_t p = 0; p < asset_props.size(); ++p) {
        if (lower(std::string(asset_props[p].name)) == h || asset_short_name(asset_props[p].name) == h)
          target[c] = static_cast<int>(p);
      }
    }
    if (target[c] < 0) {
      return usage_error("import", ("line " + std::to_string(lines.front().first) + ": unknown column \"" +
                                    header[c] + "\" for " + kind).c_str());
    }
  }
  // Position 0 is cuenta for parties and accounts and the first InmoClass property for assets; a
  // header without it is refused before the company is opened.
  if (std::find(target.begin(), target.end(), 0) == target.end()) {
    return usage_error("import", kind == "assets" ? "the header needs the column codigo"
                                                  : "the header needs the column cuenta");
  }

  // With a repeated column, the first one is the one tested for a blank party account.
  const std::size_t account_column =
      static_cast<std::size_t>(std::find(target.begin(), target.end(), 0) - target.begin());
  auto e = open_company("import", positional[0]);
  if (!e) return 1;
  // The header is not a row, so the bar counts only the lines after it.
  Progress progress(lines.size() - 1);
  std::size_t loaded = 0, added = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto& [number, text] = lines[i];
    std::vector<std::string> cells = csv_fields(text);
    std::string refused;
    // A row with more cells than the header is refused; missing trailing cells are padded with
    // empty text.
    if (cells.size() > header.size()) {
      refused = "more fields than the header has";
    } else {
      cells.resize(header.size());
      try {
        if (kind == "parties" && trim_spaces(cells[account_column]).empty()) {
          // CrearDatos answers false for a blank account as for one already
          // there: without this the row would be counted as kept.
          refused = "the row has no account";
        } else if (kind == "parties") {
          // All 23 CrearDatos arguments start as missing, so a column left out lets the server
          // apply its default.
          std::vector<Variant> args(23, Variant::missing());
          for (std::size_t c = 0; c < cells.size(); ++c) {
            const int t = target[c];
            // Empty cells keep that default, except cuenta, which is always passed.
            if (cells[c].empty() && t != 0) continue;
            // Positions 8 (importe_347) and 11 (riesgo) go as numbers converted from the text,
            // positions 20 to 22 (criteriocaja, omitir347, omitir415) as booleans through truth,
            // and the rest as text.
            if (t == 8 || t == 11) args[static_cast<std::size_t>(t)] = Variant(Variant(cells[c]).to_double());
            else if (t >= 20) args[static_cast<std::size_t>(t)] = Variant(truth(cells[c]));
            else args[static_cast<std::size_t>(t)] = Variant(cells[c]);
          }
          // Position 14 is actualizar, set for every row from --update.
          args[14] = Variant(update);
          // A true answer counts the party as added; false is taken as one already there, which
          // the closing summary reports.
          if (e->call("CrearDatos", args).to_bool()) ++added;
        } else if (kind == "accounts") {
          // Defaults for absent columns: empty code and title, nivel "0", analitica false and nif
          // "-1".
          std::vector<Variant> args = {Variant(""), Variant(""), Variant("0"), Variant(false), Variant("-1")};
          for (std::size_t c = 0; c < cells.size(); ++c) {
            const int t = target[c];
            // Empty nivel, analitica or nif cells keep those defaults; an empty code or title is
            // passed as empty text.
            if (cells[c].empty() && t >= 2) continue;
            args[static_cast<std::size_t>(t)] = t == 3 ? Variant(truth(cells[c])) : Variant(cells[c]);
          }
          // The title is kept for the second call below.
          const std::string title = args[1].to_text();
          if (!e->call("CrearCuenta", args).to_bool()) {
            refused = "the server did not create the account (see its messages)";
          } else if (update) {
            // With --update, a second CrearCuenta call with only the code, the title and "-1"
            // gives an existing account the file's title, as the usage text describes.
            e->call("CrearCuenta", {args[0], Variant(title), Variant("-1")});
          }
        } else {
          // Each cell, empty ones included, is set as text on a fresh InmoClass record by property
          // index, and the record goes to CrearInmovilizado as an object.
          RecordRef asset = make_record(RecordClass::Inmo);
          for (std::size_t c = 0; c < cells.size(); ++c)
            asset->set(static_cast<std::size_t>(target[c]), Variant(cells[c]));
          if (!e->call("CrearInmovilizado", {Variant(ObjectRef(asset))}).to_bool())
            refused = "the server did not create the asset";
        }
      } catch (const AutomationError& err) {
        // Server errors become the row's refusal message along with their number; other exception
        // types are not caught here.
        refused = err.description() + " (error " + std::to_string(err.number()) + ")";
      }
    }
    // The first refused row ends the import with status 1; rows already loaded are not undone.
    if (!refused.empty()) {
      progress.end();
      std::fprintf(stderr, "brivane import: line %d: %s\n", number, refused.c_str());
      std::fprintf(stderr, "brivane import: %zu rows loaded before it\n", loaded);
      return 1;
    }
    ++loaded;
    progress.step(loaded);
  }
  // Only parties separate added from existing rows: loaded - added is the number of rows
  // CrearDatos answered false.
  if (kind == "parties") {
    std::printf("%zu rows loaded: %zu third parties added, %zu already there (%s)\n", loaded, added,
                loaded - added, update ? "rewritten" : "kept as they were; --update rewrites them");
  } else {
    std::printf("%zu rows loaded\n", loaded);
  }
  return 0;
}

}  // namespace brivane::tool

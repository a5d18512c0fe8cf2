// brivane post: posts entries read from a JSON or CSV file into a company,
// through the link object as a client program does.
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "commands.h"
#include "company_arg.h"
#include "entry_file.h"
#include "platform/automation_error.h"

namespace brivane::tool {
namespace {

// Errors that GrabarAsiento raises after every record of the entry was
// written (or all but the ones it names): the entry is in the books.
bool raised_after_writing(std::uint32_t n) {
  // Each code matches both in its bare form and offset by kErrorBase, so the same error is
  // recognised whichever way the server numbers it.
  for (std::uint32_t p : {50007u, 50008u, 50011u, 55000u, 50010u}) {
    if (n == p || n == kErrorBase + p) return true;
  }
  return false;
}

// The arguments of one add call, by parameter name; left-out parameters
// are missing (their defaults apply).
std::vector<Variant> arguments_of(const Enlace& e, const FileLine& l) {
  // The member is looked up as a method in the link's type information; an unknown member name
  // becomes a runtime_error.
  const MemberInfo* m = e.type_info().find(l.member, InvokeKind::Method);
  if (m == nullptr) throw std::runtime_error("no member " + l.member);
  // The vector covers every declared parameter and each slot starts as missing, so values land in
  // declaration order whatever order the file uses, and omitted parameters keep their defaults.
  std::vector<Variant> args(m->params.size(), Variant::missing());
  for (const auto& [name, value] : l.values) {
    const int i = m->param_index(name);
    // A key that is not a parameter of the member is an error naming both, which stops this entry
    // before anything is invoked for that line.
    if (i < 0) throw std::runtime_error(l.member + " has no parameter \"" + name + "\"");
    args[static_cast<std::size_t>(i)] = value;
  }
  // The required-parameter check runs only after all given values are placed, so a parameter is
  // flagged only when the file left it out.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].is_missing() && !m->params[i].optional) {
      throw std::runtime_error(l.member + " needs \"" + m->params[i].name + "\"");
    }
  }
  return args;
}

void progress(std::size_t done, std::size_t total) {
  const int width = 40;
  // The bar is 40 characters wide and filled in proportion: for 50 of 120 entries, 50 * 40 / 120
  // gives 16 '#' and 24 blanks. A total of 0 shows a full bar.
  const int filled = total ? static_cast<int>(done * width / total) : width;
  std::fprintf(stderr, "\r[%s%s] %zu/%zu entries", std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), done, total);
  // The bar is redrawn in place with '\r'; once it is complete a newline ends it so later stderr
  // output starts on a fresh line.
  if (done == total) std::fputc('\n', stderr);
}

}  // namespace

// Reads the whole entry file, opens the company, and for each entry sets Fecha and Número, adds
// its lines through the named Añadir members and calls GrabarAsiento, stopping with status 1 at
// the first failure.
int cmd_post(int argc, char** argv) {
  const char* usage =
      "usage: brivane post COMPANY FILE [--quiet]\n\n"
      "Posts the entries of FILE into the company, one GrabarAsiento per entry, and\n"
      "stops at the first entry that fails, naming its line and the server's error;\n"
      "the entries posted before it stay posted.\n"
      "COMPANY is a descriptor path, a descriptor name in the data folder or a company\n"
      "code. FILE is JSON (an array of entries) or CSV (one line per entry line):\n\n"
      "  JSON  [{\"Fecha\": \"15/01/26\", \"Número\": \"\",\n"
      "          \"Apuntes\": [{\"Cuenta\": \"4300001\", \"Descripción\": \"Factura 1\",\n"
      "                       \"TIPO\": 1, \"Importe\": 121, \"Diario\": \"1\"}, ...],\n"
      "          \"IVA\": [{\"CuentaClienteProveedor\": \"4300001\", ...}],\n"
      "          \"Cartera\": [...], \"Analitica\": [...]}, ...]\n"
      "  CSV   Entrada,Clase,Fecha,Número,Cuenta,Descripción,TIPO,Importe,Diario,...\n"
      "        (Clase A entry line, I VAT line, C portfolio item, N analytic line;\n"
      "         consecutive lines with the same Entrada are one entry)\n\n"
      "Line keys and columns are the parameter names of AñadirApunte, AñadirIVA,\n"
      "AñadirCartera and AñadirAnalitica. An empty or missing Número draws the\n"
      "company's next entry number.\n"
      "  --quiet   no progress bar\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::vector<std::string> positional;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Only arguments that start with "--" are rejected as unknown options; a single-dash argument
    // is taken as a positional.
    if (a == "--quiet") quiet = true;
    else if (a.size() > 1 && a[0] == '-' && a[1] == '-') return usage_error("post", ("unknown option " + a).c_str());
    else positional.push_back(a);
  }
  if (positional.size() != 2) return usage_error("post", "needs COMPANY and FILE");

  std::vector<FileEntry> entries;
  try {
    // The file is read and checked in full before the company is opened, so a bad file posts
    // nothing at all.
    entries = read_entry_file(positional[1]);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "brivane post: %s: %s; nothing posted\n", positional[1].c_str(), ex.what());
    return 1;
  }
  auto e = open_company("post", positional[0]);
  if (!e) return 1;

  // The bar is shown only when --quiet is absent, stderr is a terminal and there is more than one
  // entry.
  const bool bar = !quiet && isatty(2) && entries.size() > 1;
  std::size_t posted = 0, lines = 0;
  std::string first_number, last_number;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const FileEntry& fe = entries[i];
    // posting separates failures while the entry is being built from those raised by GrabarAsiento
    // itself, because only the latter may leave the entry in the books.
    bool posting = false;
    try {
      e->let("Fecha", {Variant(fe.fecha)});
      e->let("Número", {Variant(fe.numero)});
      for (const FileLine& l : fe.lines) {
        // arguments_of throws std::runtime_error, which the second catch handles as an entry that
        // was not posted.
        std::vector<Variant> args = arguments_of(*e, l);
        e->invoke(l.member, InvokeKind::Method, args);
      }
      posting = true;
      e->call("GrabarAsiento");
    } catch (const AutomationError& err) {
      if (bar) std::fputc('\n', stderr);
      // Número is read back after the failure so that an entry posted in spite of the error can be
      // reported with the number it got.
      const std::string number = e->get("Número").to_text();
      // Only an error raised by GrabarAsiento with one of the known codes counts the entry as
      // posted; any other error leaves the entry unposted.
      if (posting && raised_after_writing(err.number())) {
        std::fprintf(stderr,
                     "brivane post: entry %zu (line %d, number %s) was posted, but the server "
                     "reports: %s (error %u)\n",
                     i + 1, fe.line, number.c_str(), err.description().c_str(), err.number());
        ++posted;
      } else {
        // limpiar_asiento is called only when the failure came before GrabarAsiento, to drop the
        // lines already added for this entry; a failed GrabarAsiento is not followed by it.
        if (!posting) limpiar_asiento(e->state());
        std::fprintf(stderr, "brivane post: entry %zu (line %d) not posted: %s (error %u)\n", i + 1,
                     fe.line, err.description().c_str(), err.number());
      }
      std::fprintf(stderr, "brivane post: stopped; %zu entries posted before it stay posted\n",
                   posted);
      // Processing stops at the first failing entry; the entries before it are not undone.
      return 1;
    } catch (const std::exception& ex) {
      if (bar) std::fputc('\n', stderr);
      // A non-automation failure, such as an unknown parameter, clears the partly built entry
      // before stopping.
      limpiar_asiento(e->state());
      std::fprintf(stderr, "brivane post: entry %zu (line %d) not posted: %s\n", i + 1, fe.line,
                   ex.what());
      std::fprintf(stderr, "brivane post: stopped; %zu entries posted before it stay posted\n",
                   posted);
      return 1;
    }
    ++posted;
    lines += fe.lines.size();
    // Número is read after GrabarAsiento, so an entry given an empty number reports the number
    // that posting drew for it.
    last_number = e->get("Número").to_text();
    // first_number is set from the first posted entry whose number reads back non-empty, and
    // last_number follows every posted entry.
    if (first_number.empty()) first_number = last_number;
    // The bar is redrawn every 50 entries and once after the last, not after every entry.
    if (bar && (i + 1 == entries.size() || (i + 1) % 50 == 0)) progress(i + 1, entries.size());
  }
  std::printf("posted %zu entries (%zu lines)", posted, lines);
  // The number range is printed only when at least one entry was posted; an empty file gives
  // "posted 0 entries (0 lines)".
  if (posted) std::printf(", numbers %s to %s", first_number.c_str(), last_number.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace brivane::tool

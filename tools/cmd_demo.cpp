// brivane demo: shows what the server does on a reference installation laid
// down in a temporary folder. The demo's settings live in that folder too
// (XDG_CONFIG_HOME and XDG_DATA_HOME point into it), so nothing of the
// user's own settings or folders is read or written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "commands.h"
#include "link/store_failures.h"
#include "text_columns.h"
#include "companies/company_open.h"
#include "companies/dates.h"
#include "entries/books_check.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/installation.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/table_reader.h"

namespace brivane::tool {
namespace {


// A stored date (yymmdd, as the table reader gives it) as dd/mm/yy.
std::string dmy(const std::string& stored) {
  // The stored yymmdd is reordered from its positions: characters 4-5 as day, 2-3 as month, 0-1 as
  // year; any text that is not six characters long is returned unchanged.
  const std::string v = fecha_visible(stored);
  if (v.size() != 6) return v;
  return v.substr(4, 2) + "/" + v.substr(2, 2) + "/" + v.substr(0, 2);
}


// The example's subaccounts, laid into the chart through the record layer
// as the package's chart editor would (this server's account operations
// are not part of it yet). 6290001 takes cost-centre lines.
struct DemoAccount {
  const char* code;
  const char* title;
  bool analytic;
};
// Eight subaccounts; only 6290001 is marked analytic, which is the account the cost-centre entry
// below splits.
constexpr DemoAccount kAccounts[] = {
    {"4000001", "Proveedor Ejemplo S.A.", false}, {"4300001", "Cliente Ejemplo S.L.", false},
    {"4720001", "IVA soportado 21%", false},      {"4770001", "IVA repercutido 21%", false},
    {"5720001", "Banco Ejemplo c/c", false},      {"6000001", "Compras de mercaderías", false},
    {"6290001", "Otros servicios", true},         {"7000001", "Ventas de mercaderías", false},
};

void add_accounts(LinkState& s) {
  comprobar_empresa(s);
  // Opens the company's tables directly, not through the link; they are closed again once every
  // account is added.
  abrir_tablas_empresa(s);
  for (const DemoAccount& a : kAccounts) {
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
    // The record slots are prepared before each account so its fields are filled for a new record;
    // fields are addressed by logical number through position_of.
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{t.def.position_of(1)})) = a.code;
    *value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{t.def.position_of(2)})) = utf8_to_cp1252(a.title);
    value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{t.def.position_of(3)}))->assign(1, '0');
    // The analytic flag is stored as the one character '1' or '0'.
    value_or_raise(Campo(TableNo{tabla::kPlan}, FieldNo{t.def.position_of(6)}))->assign(1, a.analytic ? '1' : '0');
    // value_or_raise turns a failed insert into an AutomationError, which ends the demo through
    // cmd_demo's catch.
    value_or_raise(AltaRegistro(TableNo{tabla::kPlan}));
    std::printf("  %s  %s%s\n", a.code, a.title, a.analytic ? "  (takes cost-centre lines)" : "");
  }
  cerrar_tablas(s, false);
}

using Args = std::vector<Variant>;

// One entry through the link object, as a client program posts it.
std::string post(Enlace& e, const std::string& fecha, const char* what,
                 const std::vector<Args>& apuntes, const std::vector<Args>& iva = {},
                 const std::vector<Args>& cartera = {}, const std::vector<Args>& analitica = {}) {
  e.let("Fecha", {Variant(fecha)});
  e.let("Número", {Variant("")});  // draws the company's next number
  for (const Args& a : apuntes) e.call("AñadirApunte", a);
  for (const Args& a : iva) e.call("AñadirIVA", a);
  for (const Args& a : cartera) e.call("AñadirCartera", a);
  for (const Args& a : analitica) e.call("AñadirAnalitica", a);
  // The counts and the drawn number are read before GrabarAsiento, so they describe the entry as
  // it was built.
  const std::int32_t lines = e.get("ContadorApuntes").to_int32();
  const std::int32_t vat = e.get("ContadorIva").to_int32();
  const std::int32_t due = e.get("ContadorCartera").to_int32();
  const std::int32_t cc = e.get("ContadorAnalitica").to_int32();
  const std::string number = e.get("Número").to_text();
  e.call("GrabarAsiento");
  std::printf("  %s %s  %-48s %d lines", number.c_str(), fecha.c_str(), what, lines);
  if (vat) std::printf(", %d VAT", vat);
  if (due) std::printf(", %d due", due);
  if (cc) std::printf(", %d cost-centre", cc);
  std::printf("\n");
  return number;
}

// The demo passes tipo 1 for a debit line and 2 for a credit line, with "1" always as the fifth
// argument.
Args apunte(const char* cuenta, const char* texto, int tipo, double importe) {
  return {Variant(cuenta), Variant(texto), Variant(static_cast<std::int32_t>(tipo)), Variant(importe),
          Variant("1")};
}

// The journal as the table reader gives it.
void show_journal(const std::string& folder, const std::string& code) {
  TableReader r;
  // The file name is appended straight to folder, so the company folder is expected to end in a
  // separator.
  raise_if_failed(r.Open(folder + "EXTRA" + code + ".BVD"));
  raise_if_failed(r.SortBy("Asiento"));
  raise_if_failed(r.MoveFirst());
  std::printf("  %-8s %-6s %-7s %-30s %10s %10s %s\n", "FECHA", "ASTO", "CUENTA", "DESCRIPCION",
              "DEBE", "HABER", "CC-NUM");
  double debe = 0, haber = 0;
  for (; !value_or_raise(r.AtEnd()); raise_if_failed(r.MoveNext())) {
    const double v = value_or_raise(r.GetField(6)).to_double();
    const bool debit = trim_blanks(value_or_raise(r.GetField(5)).to_text()) == "1";
    (debit ? debe : haber) += std::fabs(v);
    std::printf("  %-8s %-6s %-7s %s %10s %10s %s\n", dmy(value_or_raise(r.GetField(1)).to_text()).c_str(),
                trim_blanks(value_or_raise(r.GetField(3)).to_text()).c_str(), trim_blanks(value_or_raise(r.GetField(2)).to_text()).c_str(),
                column(trim_blanks(value_or_raise(r.GetField(4)).to_text()), 30).c_str(), debit ? money(v).c_str() : "",
                debit ? "" : money(-v).c_str(), trim_blanks(value_or_raise(r.GetField(18)).to_text()).c_str());
  }
  // For the four demo entries both totals come to 3,325.00: debits 1,210 + 500 + 105 + 1,210 + 300
  // and credits 1,000 + 210 + 605 + 1,210 + 300.
  std::printf("  %-54s %10s %10s\n", "", money(debe).c_str(), money(haber).c_str());
  raise_if_failed(r.Close());
}

void show_vat_book(const std::string& folder, const std::string& code) {
  TableReader r;
  raise_if_failed(r.Open(folder + "IVA01" + code + ".BVD"));
  raise_if_failed(r.MoveFirst());
  std::printf("  %-10s %-7s %-24s %-6s %-4s %10s %8s %10s\n", "ORDEN", "CUENTA", "NOMBRE",
              "FACT.", "TIPO", "BASE", "CUOTA", "TOTAL");
  for (; !value_or_raise(r.AtEnd()); raise_if_failed(r.MoveNext())) {
    std::printf("  %-10s %-7s %s %-6s %-4s %10s %8s %10s\n", trim_blanks(value_or_raise(r.GetField(12)).to_text()).c_str(),
                trim_blanks(value_or_raise(r.GetField(1)).to_text()).c_str(), column(trim_blanks(value_or_raise(r.GetField(2)).to_text()), 24).c_str(),
                trim_blanks(value_or_raise(r.GetField(5)).to_text()).c_str(), trim_blanks(value_or_raise(r.GetField(7)).to_text()).c_str(),
                money(value_or_raise(r.GetField(6)).to_double()).c_str(), money(value_or_raise(r.GetField(17)).to_double()).c_str(),
                money(value_or_raise(r.GetField(15)).to_double()).c_str());
  }
  raise_if_failed(r.Close());
}

void show_portfolio(const std::string& folder, const std::string& code) {
  TableReader r;
  raise_if_failed(r.Open(folder + "EFECT" + code + ".BVD"));
  raise_if_failed(r.MoveFirst());
  for (; !value_or_raise(r.AtEnd()); raise_if_failed(r.MoveNext())) {
    std::printf("  due %s  %-7s %s %10s  (entry %s)\n", dmy(value_or_raise(r.GetField(1)).to_text()).c_str(),
                trim_blanks(value_or_raise(r.GetField(2)).to_text()).c_str(), column(trim_blanks(value_or_raise(r.GetField(3)).to_text()), 24).c_str(),
                money(value_or_raise(r.GetField(6)).to_double()).c_str(), trim_blanks(value_or_raise(r.GetField(9)).to_text()).c_str());
  }
  raise_if_failed(r.Close());
}

// The accounts with movement, with the periods that have any, read as a
// client reads them (LeerPlan, PlanDebe, PlanHaber).
void show_accounts(Enlace& e) {
  static const char* const kPeriod[15] = {"APERTURA", "ENERO",   "FEBRERO", "MARZO",   "ABRIL",
                                          "MAYO",     "JUNIO",   "JULIO",   "AGOSTO",  "SEPTIEMBRE",
                                          "OCTUBRE",  "NOVIEMBRE", "DICIEMBRE", "REGULARIZ", "CIERRE"};
  e.call("LeerPlan", {Variant("*")});
  const std::int32_t n = e.get("ContadorPlan").to_int32();
  auto amount = [&](const char* side, std::int32_t i, int p) {
    return e.call(side, {Variant(i), Variant(static_cast<std::int32_t>(p))}).to_double();
  };
  // A first pass records every period in which any account moved and every account that moved; the
  // second pass prints only those columns and rows.
  std::vector<int> periods;
  std::vector<std::int32_t> moved;
  for (std::int32_t i = 1; i <= n; ++i) {
    bool any = false;
    for (int p = 0; p < 15; ++p) {
      // A period counts when either total is non-zero; each check costs up to two server calls.
      if (amount("PlanDebe", i, p) != 0 || amount("PlanHaber", i, p) != 0) {
        any = true;
        if (std::find(periods.begin(), periods.end(), p) == periods.end()) periods.push_back(p);
      }
    }
    if (any) moved.push_back(i);
  }
  // Periods are collected in the order they are first found, so they are sorted to print in period
  // order.
  std::sort(periods.begin(), periods.end());
  std::printf("  %-8s %-26s", "CUENTA", "TITULO");
  for (int p : periods) {
    std::printf(" %12s %12s", (std::string(kPeriod[p]) + " D").c_str(),
                (std::string(kPeriod[p]) + " H").c_str());
  }
  std::printf("\n");
  for (std::int32_t i : moved) {
    ObjectRef a = e.call("PLAN", {Variant(i)}).to_object();
    std::string title = trim_blanks(a->get("titulo").to_text());
    std::printf("  %-8s %s", trim_blanks(a->get("Cuenta").to_text()).c_str(), column(title, 26).c_str());
    for (int p : periods) {
      std::printf(" %12s %12s", money(amount("PlanDebe", i, p)).c_str(),
                  money(-amount("PlanHaber", i, p)).c_str());
    }
    std::printf("\n");
  }
  std::printf("  %zu of the chart's %d accounts have movements\n", moved.size(), n);
}

}  // namespace

int cmd_demo(int argc, char** argv) {
  const char* usage =
      "usage: brivane demo [--keep]\n\n"
      "Creates a temporary folder, lays down a reference installation there, creates and\n"
      "opens a company through the link object as a client would, and shows its state.\n"
      "Nothing outside the temporary folder is touched. --keep leaves the folder in place.\n";
  if (wants_help(argc, argv, usage)) return 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") keep = true;
    else return usage_error("demo", "unknown argument");
  }
  // mkdtemp replaces the XXXXXX in place with a unique suffix, so tmpl afterwards holds the
  // created folder's path.
  char tmpl[] = "/tmp/brivane-demo-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("brivane demo: cannot create a temporary folder");
    return 1;
  }
  const std::filesystem::path root = tmpl;
  // Both variables are set before the installation and the link read any setting, so every
  // settings file lands in the temporary folder.
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  set_message_echo(false);
  int rc = 0;
  try {
    std::printf("Brivane automation server %s\n\n", BRIVANE_VERSION_TEXT);
    InstallReport r;
    raise_if_failed(install_reference((root / "programa").string(), (root / "datos").string(), &r));
    std::printf("Reference installation in %s: %zu files\n", root.c_str(), r.files.size());
    std::printf("  program folder %s\n  data folder    %s\n\n", r.program_dir.c_str(),
                r.data_dir.c_str());

    auto e = create_enlace();
    std::printf("A new link object: VERSION %s, Usuario %s, %d companies, ContadorPlan %d\n",
                e->call("VERSION").to_text().c_str(), e->get("Usuario").to_text().c_str(),
                e->get("Empresas").to_object()->get("Count").to_int32(),
                e->get("ContadorPlan").to_int32());

    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char year[8];
    // tm_year counts from 1900, so adding 1900 and taking the remainder by 100 gives the two-digit
    // year used for the company and every posting date.
    std::snprintf(year, sizeof year, "%02d", (tm.tm_year + 1900) % 100);
    // CrearEmpresa returns the new descriptor's path, which AbrirEmpresa then opens.
    const std::string path =
        e->call("CrearEmpresa", {Variant("Demostracion"), Variant(year), Variant("12300")}).to_text();
    std::printf("CrearEmpresa(\"Demostracion\", \"%s\", \"12300\") -> %s\n", year, path.c_str());
    e->call("AbrirEmpresa", {Variant(path), Variant("")});
    std::printf("AbrirEmpresa: company %s, fiscal year %s opening in month %s, levels %s\n",
                e->call("NumeroEmpresa").to_text().c_str(), e->call("año").to_text().c_str(),
                e->call("MesInicioEjercicio").to_text().c_str(),
                e->get("Config", {Variant("NIVEL")}).to_text().c_str());
    e->let("Fecha", {Variant(std::string("31/12/") + year)});
    std::printf("Fecha = 31/12/%s -> stored, reads back %s\n", year, e->get("Fecha").to_text().c_str());
    e->let("Config", {Variant("NIF"), Variant("B12345678")});
    std::printf("Config(\"NIF\") = %s\n", trim_blanks(e->get("Config", {Variant("NIF")}).to_text()).c_str());
    // LeerConfig returns a collection; only its Count is shown.
    auto config = e->get("LeerConfig").to_object();
    std::printf("LeerConfig: %d configuration values\n\n", config->get("Count").to_int32());

    std::printf("The example's subaccounts:\n");
    // The accounts go in through the record layer after the company is open on the link, and
    // before any posting uses them.
    add_accounts(e->state());

    const std::string yy = year;
    auto date = [&](const char* dm) { return std::string(dm) + "/" + yy; };
    std::printf("\nPosting four entries through the link object (Fecha, Número = \"\" draws the next\n"
                "number, AñadirApunte / AñadirIVA / AñadirCartera / AñadirAnalitica, GrabarAsiento):\n");
    // The sale debits the customer 1,210.00 and credits sales 1,000.00 and VAT 210.00, so the
    // entry balances; its VAT record carries base 1,000 and total 1,210, and one due item of 1,210
    // falls thirty days later.
    post(*e, date("15/01"), "sale V-1: 1,000.00 + 21% VAT, due in 30 days",
         {apunte("4300001", "Factura V-1 Cliente Ejemplo", 1, 1210),
          apunte("7000001", "Factura V-1 Cliente Ejemplo", 2, 1000),
          apunte("4770001", "IVA factura V-1", 2, 210)},
         {{Variant("4300001"), Variant("4770001"), Variant("V-1"), Variant(date("15/01")),
           Variant("01"), Variant("1"), Variant(1000.0), Variant(1210.0), Variant("0"),
           Variant("Cliente Ejemplo S.L."), Variant("B12345678")}},
         {{Variant(date("14/02")), Variant("4300001"), Variant("C"), Variant("Vencimiento V-1"),
           Variant(1210.0)}});
    // The purchase mirrors the sale: 500.00 + 105.00 on the debit side against 605.00 owed to the
    // supplier, with one VAT record and one due item.
    post(*e, date("20/01"), "purchase P-77: 500.00 + 21% VAT, due in 30 days",
         {apunte("6000001", "Factura P-77 Proveedor Ejemplo", 1, 500),
          apunte("4720001", "IVA factura P-77", 1, 105),
          apunte("4000001", "Factura P-77 Proveedor Ejemplo", 2, 605)},
         {{Variant("4000001"), Variant("4720001"), Variant("P-77"), Variant(date("20/01")),
           Variant("01"), Variant("2"), Variant(500.0), Variant(605.0), Variant("0"),
           Variant("Proveedor Ejemplo S.A."), Variant("A87654321")}},
         {{Variant(date("19/02")), Variant("4000001"), Variant("P"), Variant("Vencimiento P-77"),
           Variant(605.0)}});
    post(*e, date("14/02"), "the bank collects invoice V-1",
         {apunte("5720001", "Cobro factura V-1", 1, 1210),
          apunte("4300001", "Cobro factura V-1", 2, 1210)});
    // The two cost-centre lines, 180.00 and 120.00, add up to the 300.00 line of 6290001, the
    // account marked as taking cost-centre lines.
    post(*e, date("28/02"), "an expense split over two cost centres",
         {apunte("6290001", "Campaña y gestoría febrero", 1, 300),
          apunte("5720001", "Pago gastos febrero", 2, 300)},
         {}, {},
         {{Variant("6290001"), Variant("CC01"), Variant("Campaña"), Variant(1), Variant(180.0),
           Variant("1")},
          {Variant("6290001"), Variant("CC02"), Variant("Gestoría"), Variant(1), Variant(120.0),
           Variant("1")}});

    const std::string folder = e->state().carpeta_empresa;
    const std::string code = e->state().codigo_empresa;
    std::printf("\nThe journal (EXTRA%s.BVD; the books store credit lines and credit totals with\n"
                "a minus sign, shown here without it):\n", code.c_str());
    show_journal(folder, code);
    std::printf("\nThe VAT book (IVA01%s.BVD):\n", code.c_str());
    show_vat_book(folder, code);
    std::printf("\nThe portfolio (EFECT%s.BVD):\n", code.c_str());
    show_portfolio(folder, code);
    std::printf("\nAccounts and their period totals, kept current by each posting\n"
                "(summary accounts 4, 43, 430 ... carry their subaccounts' lines):\n");
    show_accounts(*e);

    // The books check opens the tables directly and closes them before CerrarEmpresa.
    comprobar_empresa(e->state());
    abrir_tablas_empresa(e->state());
    const std::vector<std::string> problems = comprobar_libros(e->state().archivo_empresa);
    cerrar_tablas(e->state(), false);
    if (problems.empty()) {
      std::printf("\nBooks check: every period total of every account and cost centre equals the\n"
                  "sum of its lines, and the company's debit and credit totals (CARGOSA %s,\n"
                  "ABONOSA %s) equal the sums of the debit and credit lines.\n",
                  trim_blanks(e->get("Config", {Variant("CARGOSA")}).to_text()).c_str(),
                  trim_blanks(e->get("Config", {Variant("ABONOSA")}).to_text()).c_str());
    } else {
      std::printf("\nBooks check found %zu disagreements:\n", problems.size());
      for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
      // Disagreements make the demo's exit status 1, but the remaining steps still run.
      rc = 1;
    }
    e->call("CerrarEmpresa");

    // After CerrarEmpresa, LeerPlan is expected to raise, and the error is shown; if it does not
    // raise, nothing is printed.
    try {
      e->call("LeerPlan", {Variant("4*")});
    } catch (const AutomationError& err) {
      std::printf("\nAfter CerrarEmpresa, LeerPlan(\"4*\") raises 0x%08X \"%s\"\n", err.number(),
                  err.description().c_str());
    }
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane demo: %s (error %u)\n", err.description().c_str(), err.number());
    rc = 1;
  }
  if (keep) {
    std::printf("\nThe demo's folder is kept: %s\n", root.c_str());
  } else {
    std::error_code ec;
    // Errors while removing the folder are held in ec and ignored, so they never change the exit
    // status.
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}

}  // namespace brivane::tool

// The company table set on a real installation: period totals moved by the
// balance upkeep, the analytic counter drawn by two processes.
#include <gtest/gtest.h>

#include <memory>

#include "support/error_of.h"
#include "support/stored_fields.h"
#include "support/temp_root.h"
#include "support/two_processes.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "link/link_lifecycle.h"
#include "link/link_state.h"
#include "companies/analytic_counter.h"
#include "companies/company_open.h"
#include "companies/descriptor.h"
#include "platform/message_log.h"
#include "platform/numbered_files.h"
#include "store/balance_upkeep.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

// The next registration number of a VAT series, or the failure's text.
std::string siguiente_iva(std::string_view serie) {
  std::string numero;
  const Status status = SiguienteRegistroIva(serie, numero);
  return status.ok() ? numero : status.ToString();
}

namespace fs = std::filesystem;

class CompanyTables : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<testing_support::TempRoot>("company_tables");
    root_ = temp_->path();
    raise_if_failed(install_reference((root_ / "prog").string(), (root_ / "datos").string()));
    std::string pw = "/C /A:13 /N:12000";
    abrir_empresa_local(s_, "Saldos", pw);
    std::string none;
    abrir_empresa_local(s_, pw, none);
    comprobar_empresa(s_);
    raise_if_failed(AbrirTablasEmpresa(s_.company_place(), 1));
  }
  void TearDown() override {
    cerrar_tablas(s_, true);
    temp_.reset();
    set_message_echo(true);
  }

  // Adds account `code` to table 1.
  std::int32_t add_account(const std::string& code, const std::string& title) {
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = code;
    value_or_raise(Campo(TableNo{1}, FieldNo{1}))->resize(static_cast<std::size_t>(t.def.field(FieldNo{1}).bytes), ' ');
    *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = title;
    value_or_raise(Campo(TableNo{1}, FieldNo{2}))->resize(static_cast<std::size_t>(t.def.field(FieldNo{2}).bytes), ' ');
    return value_or_raise(AltaRegistro(TableNo{tabla::kPlan}));
  }

  std::int32_t find(const std::string& code) {
    std::string k = code;
    k.resize(static_cast<std::size_t>(value_or_raise(Tabla(TableNo{1}))->def.field(FieldNo{1}).bytes), ' ');
    server_state().index_command = "S\\1\\1\\" + k;
    return execute_index_command() == 0 ? server_state().index_record : 0;
  }

  double period(std::int32_t r, int field, int rep) {
    return testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{value_or_raise(Tabla(TableNo{1}))->def.position_of(field) + rep});
  }

  // Sets the slots of table 2 to a journal line.
  void line(const std::string& date, char side, double amount, const std::string& journal) {
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kApuntes}));
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{2}, FieldNo{1})) = date;
    value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(5)}))->replace(0, 1, 1, side);
    *value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(6)})) = std::to_string(amount);
    std::string& j = *value_or_raise(Campo(TableNo{2}, FieldNo{t.def.position_of(8)}));
    j.replace(0, journal.size(), journal);
  }

  void set_account_slot(const std::string& code) {
    *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = code;
    value_or_raise(Campo(TableNo{1}, FieldNo{1}))->resize(static_cast<std::size_t>(value_or_raise(Tabla(TableNo{1}))->def.field(FieldNo{1}).bytes), ' ');
  }

  std::unique_ptr<testing_support::TempRoot> temp_;
  fs::path root_;
  LinkState s_;
};

TEST_F(CompanyTables, DebitLineMovesAccountSummariesAndCompanyTotals) {
  ASSERT_EQ(s_.codigo_empresa, "01");
  const std::int32_t r572 = add_account("572", "Bancos");
  ASSERT_GT(r572, 0);
  ASSERT_EQ(find("5"), 0);
  ASSERT_EQ(find("57"), 0);

  line("B30315", '1', 100.0, "  ");
  set_account_slot("572");
  ASSERT_TRUE(ActualizarSaldoCuenta(+1, s_.archivo_empresa).ok());

  const std::int32_t r5 = find("5"), r57 = find("57");
  ASSERT_GT(r5, 0);
  ASSERT_GT(r57, 0);
  for (std::int32_t r : {r572, r5, r57}) {
    EXPECT_EQ(period(r, 12, 3), 100.0) << r;
    EXPECT_EQ(period(r, 13, 3), 0.0) << r;
    EXPECT_EQ(period(r, 12, 2), 0.0) << r;
  }
  raise_if_failed(LeerRegistro(TableNo{tabla::kPlan}, RecordNo{r57}));
  EXPECT_EQ(value_or_raise(Campo(TableNo{1}, FieldNo{2}))->substr(0, 24), "*** MAYOR SIN T\xCDTULO ***");
  EXPECT_EQ(value_or_raise(Campo(TableNo{1}, FieldNo{3}))->substr(0, 1), "2");
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "CARGOSA"), "100");
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "MES"), "03");

  // Cancelling takes the same 100 off the same four places.
  line("B30315", '1', 100.0, "  ");
  set_account_slot("572");
  ASSERT_TRUE(ActualizarSaldoCuenta(-1, s_.archivo_empresa).ok());
  for (std::int32_t r : {r572, r5, r57}) EXPECT_EQ(period(r, 12, 3), 0.0) << r;
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "CARGOSA"), "0");
}

TEST_F(CompanyTables, PeriodOfJournalAndOddMonthsAndSides) {
  const std::int32_t r = add_account("430", "Clientes");
  struct Case {
    const char* date;
    char side;
    const char* journal;
    int field;
    int rep;
  } cases[] = {
      {"B30315", '2', "C ", 13, 14},  // closing journal, whatever the date
      {"B31315", '2', "  ", 13, 0},   // month 13 reads as the opening period
      {"B30115", '1', "A ", 12, 0},
      {"B30115", '1', "B ", 12, 13},
  };
  for (const auto& c : cases) {
    line(c.date, c.side, 10.0, c.journal);
    set_account_slot("430");
    ASSERT_TRUE(ActualizarSaldoCuenta(+1, s_.archivo_empresa).ok());
    EXPECT_EQ(period(r, c.field, c.rep), 10.0) << c.date << " " << c.journal;
    line(c.date, c.side, 10.0, c.journal);
    set_account_slot("430");
    ASSERT_TRUE(ActualizarSaldoCuenta(-1, s_.archivo_empresa).ok());
  }
  // A side other than 1 or 2 moves nothing.
  line("B30315", '3', 10.0, "  ");
  set_account_slot("430");
  ASSERT_TRUE(ActualizarSaldoCuenta(+1, s_.archivo_empresa).ok());
  for (int rep = 0; rep < 15; ++rep) EXPECT_EQ(period(r, 12, rep) + period(r, 13, rep), 0.0);
  // An account that is not in the chart moves only the company totals.
  line("B30315", '1', 7.0, "  ");
  set_account_slot("999");
  ASSERT_TRUE(ActualizarSaldoCuenta(+1, s_.archivo_empresa).ok());
  EXPECT_EQ(find("999"), 0);
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "CARGOSA"), "7");
}

TEST_F(CompanyTables, CostCentreIsCreatedWithItsTitle) {
  ListaRegistros list;
  ASSERT_TRUE(AsegurarCentroCoste("CC01", list).ok());
  ASSERT_GT(list[0], 0);
  raise_if_failed(LeerRegistro(TableNo{tabla::kCostes}, RecordNo{list[0]}));
  EXPECT_EQ(value_or_raise(Campo(TableNo{8}, FieldNo{2}))->substr(0, 16), "Mayor sin t\xEDtulo");
  EXPECT_EQ(value_or_raise(Campo(TableNo{8}, FieldNo{3}))->substr(0, 1), "0");
  ListaRegistros again;
  ASSERT_TRUE(AsegurarCentroCoste("CC01", again).ok());
  EXPECT_EQ(again[0], list[0]);
}

// Two processes that both found an account missing both add it; each then
// keeps the record with the lowest number and cancels its own later one,
// so the totals of both go to one record.
TEST_F(CompanyTables, AnAccountAddedTwiceKeepsTheFirstRecord) {
  const std::int32_t first = add_account("4309999", "PRIMERA");
  const std::int32_t second = add_account("4309999", "SEGUNDA");  // the other process's add
  ASSERT_GT(second, first);
  std::string key = "4309999";
  key.resize(static_cast<std::size_t>(value_or_raise(Tabla(TableNo{1}))->def.field(FieldNo{1}).bytes), ' ');
  const auto primero = [&](std::int32_t r) {
    std::int32_t usar = -1;
    const Status status = PrimeroConClave(TableNo{tabla::kPlan}, key, RecordNo{r}, usar);
    EXPECT_TRUE(status.ok()) << status.ToString();
    return usar;
  };
  EXPECT_EQ(primero(first), first);  // the first one stays
  EXPECT_EQ(primero(second), first);
  raise_if_failed(LeerRegistroCrudo(TableNo{tabla::kPlan}, RecordNo{second}));
  EXPECT_TRUE(RegistroAnulado(value_or_raise(BytesCampo(TableNo{tabla::kPlan}, FieldNo{1}))));
  EXPECT_EQ(find("4309999"), first);
  server_state().index_command = "N\\1";  // the cancelled record left the index
  const std::int16_t next = execute_index_command();
  EXPECT_TRUE(next != 0 || server_state().index_record != second);
  EXPECT_EQ(primero(0), 0);  // nothing added: nothing done
}

// Another process may move a total of a new account as soon as its keys
// can be found, before the record itself is written: the record then keeps
// that total (as a plain add would overwrite it with zero).
TEST_F(CompanyTables, ANewAccountKeepsATotalMovedBeforeItWasWritten) {
  const std::int32_t next = value_or_raise(RegistrosTabla(TableNo{tabla::kPlan})) + 1;
  const std::vector<FieldNo> totals = PosicionesTotales(value_or_raise(Tabla(TableNo{tabla::kPlan}))->def);
  ASSERT_EQ(totals.size(), 30u);
  const FieldNo march_debit = totals[3];
  TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
  const std::uint64_t at = static_cast<std::uint64_t>(next - 1) * t.def.record_length +
                           t.def.field(march_debit).offset;
  const double moved = 123.25;
  server_state().numbered_files.write_at(t.numero_archivo, at, &moved, sizeof moved);

  prepare_slots(t.def, t.slots);
  *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = "4309998";
  value_or_raise(Campo(TableNo{1}, FieldNo{1}))->resize(static_cast<std::size_t>(t.def.field(FieldNo{1}).bytes), ' ');
  *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = "NUEVA";
  value_or_raise(Campo(TableNo{1}, FieldNo{2}))->resize(static_cast<std::size_t>(t.def.field(FieldNo{2}).bytes), ' ');
  for (FieldNo p : totals) *value_or_raise(Campo(TableNo{1}, p)) = "0";
  ASSERT_EQ(value_or_raise(AltaRegistroConservando(TableNo{tabla::kPlan}, totals)), next);
  EXPECT_EQ(testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{next}, march_debit), moved);
  EXPECT_EQ(testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{next}, FieldNo{totals[4]}), 0.0);
  raise_if_failed(LeerRegistro(TableNo{tabla::kPlan}, RecordNo{next}));
  EXPECT_EQ(value_or_raise(Campo(TableNo{1}, FieldNo{2}))->substr(0, 5), "NUEVA");
  EXPECT_EQ(find("4309998"), next);
}

TEST_F(CompanyTables, CurrencyTableAndVatCounter) {
  const auto& m = server_state().monedas;
  EXPECT_EQ(m.codigos[0], "EUR");
  EXPECT_EQ(siguiente_iva("   "), "0000000001");
}

TEST_F(CompanyTables, ASubsetOfTheSetLeavesTheOthersClosed) {
  // An operation's epilogue closes every file; the next one opens only
  // the chart. A short-lived file may now hold the journal's old file
  // number: the journal must read as closed, not as that file.
  const std::int32_t accounts = value_or_raise(RegistrosTabla(TableNo{tabla::kPlan}));
  cerrar_tablas(s_, false);
  comprobar_empresa(s_);
  const int only_chart[] = {tabla::kPlan};
  raise_if_failed(AbrirTablasEmpresa(s_.company_place(), 1, only_chart));
  NumberedFiles& files = server_state().numbered_files;
  const int f = files.free_number();
  EXPECT_EQ(f, tabla::kApuntes);  // the lowest free number is the journal's
  files.open(f, s_.archivo_empresa, OpenMode{FileAccess::Read, FileShare::Shared});
  EXPECT_TRUE(TablaAbierta(TableNo{tabla::kPlan}));
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{tabla::kPlan})), accounts);
  for (int n : {tabla::kApuntes, tabla::kDatos, tabla::kAnalitica}) {
    EXPECT_FALSE(TablaAbierta(TableNo{n})) << n;
    EXPECT_EQ(Tabla(TableNo{n}).status.number(), 52u) << n;
  }
  files.close(f);
  // The whole set again: every table is there.
  raise_if_failed(AbrirTablasEmpresa(s_.company_place(), 1));
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10}) EXPECT_TRUE(TablaAbierta(TableNo{n})) << n;
}

// A place with the company's folder but no code names no company: every
// table of the set refuses to open, no record file or index is made
// anywhere under the installation (a code-less "PLANC.BVD" beside the
// company's files, say), and locks are not taken for a company.
TEST_F(CompanyTables, AClosedPlaceOpensNoTableOfTheSet) {
  auto company_files = [&] {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".BVD" || ext == ".BVC") out.insert(entry.path().string());
    }
    return out;
  };
  cerrar_tablas(s_, false);
  const std::set<std::string> before = company_files();
  clear_message_log();
  raise_if_failed(AbrirTablasEmpresa(CompanyPlace{.folder = s_.carpeta_empresa, .code = ""}, 1));
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10}) EXPECT_FALSE(TablaAbierta(TableNo{n})) << n;
  EXPECT_EQ(message_log().size(), 9u);
  EXPECT_FALSE(server_state().tablas.empresa_abierta);
  EXPECT_EQ(company_files(), before);
  // The link object's own place opens the whole set again.
  raise_if_failed(AbrirTablasEmpresa(s_.company_place(), 1));
  for (int n : {1, 2, 3, 4, 5, 6, 8, 9, 10}) EXPECT_TRUE(TablaAbierta(TableNo{n})) << n;
  EXPECT_TRUE(server_state().tablas.empresa_abierta);
}

TEST_F(CompanyTables, AnalyticCounterSkipsNumbersAlreadyInTheBooks) {
  escribir_valor_config(s_.archivo_empresa, "CONTADORANALITICA", "000041");
  EXPECT_EQ(SiguienteAnalitico(s_.archivo_empresa), "000042");
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "CONTADORANALITICA"), "000042");

  // Another program has written analytic entries up to 000057.
  TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kAnalitica}));
  const int p18 = t.def.position_of(18);
  for (int n = 43; n <= 57; ++n) {
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{tabla::kAnalitica}, FieldNo{p18})) = "0000" + std::to_string(n);
    ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kAnalitica})), 0);
  }
  EXPECT_EQ(SiguienteAnalitico(s_.archivo_empresa), "000058");
  EXPECT_EQ(leer_valor_config(s_.archivo_empresa, "CONTADORANALITICA"), "000058");
}

TEST_F(CompanyTables, VatBookCounterFollowsItsSeries) {
  TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kIva}));
  const int p10 = t.def.position_of(10), p12 = t.def.position_of(12);
  ASSERT_GT(p10, 0);
  ASSERT_GT(p12, 0);
  const std::string serie = std::string("A").append(static_cast<std::size_t>(t.def.field(FieldNo{p10}).bytes) - 1, ' ');
  prepare_slots(t.def, t.slots);
  *value_or_raise(Campo(TableNo{tabla::kIva}, FieldNo{p10})) = serie;
  *value_or_raise(Campo(TableNo{tabla::kIva}, FieldNo{p12})) = "41";
  ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kIva})), 0);
  EXPECT_EQ(siguiente_iva(serie), "0000000042");
  // A series with no registration of its own starts at 1.
  const std::string otra = std::string("B").append(serie.size() - 1, ' ');
  EXPECT_EQ(siguiente_iva(otra), "0000000001");
}

TEST_F(CompanyTables, TwoProcessesDrawDistinctAnalyticNumbers) {
  const std::string path = s_.archivo_empresa;
  const std::vector<std::string> drawn = testing_support::draw_in_two_processes(
      root_ / "numbers", 500, [&] { return SiguienteAnalitico(path); });
  ASSERT_EQ(drawn.size(), 1000u);
  for (const std::string& n : drawn) EXPECT_EQ(n.size(), 6u);
  EXPECT_EQ(std::set<std::string>(drawn.begin(), drawn.end()).size(), 1000u);
  EXPECT_EQ(leer_valor_config(path, "CONTADORANALITICA"), "001000");
}

}  // namespace
}  // namespace brivane

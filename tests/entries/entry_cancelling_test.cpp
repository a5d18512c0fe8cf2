// Cancelling posted entries: the records of the entry gone, every total
// back where it was, and an entry read, cancelled and posted again written
// exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "link/record_classes.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;
// Short aliases for the table numbers that live, totals and the field checks below take.
constexpr int kE = tabla::kApuntes, kP = tabla::kPlan, kV = tabla::kIva, kC = tabla::kCartera,
              kN = tabla::kAnalitica, kCC = tabla::kCostes;

class EntryCancelling : public PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    // Every test in this fixture posts lines to account 6000001.
    cuenta("6000001", "1");
  }

  // The live records of table n, each as its slots (tables open).
  static std::vector<Slots> live(int n) {
    std::vector<Slots> out;
    // Records are numbered from 1 up to RegistrosTabla. Any failed count, read or table lookup
    // goes through value_or_raise or raise_if_failed rather than being skipped. Callers must have
    // the tables open.
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{n})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      const auto& b = value_or_raise(Tabla(TableNo{n}))->buffer;
      // A record that RegistroAnulado reports from its raw buffer is left out, so cancelled
      // records do not count as live.
      if (!RegistroAnulado(std::string_view(b.data(), b.size()))) out.push_back(value_or_raise(Tabla(TableNo{n}))->slots);
    }
    return out;
  }

  // Every period total of every account and cost centre that is not all
  // zero, by code (summary accounts a posting created stay, with zeros).
  std::map<std::string, std::vector<double>> totals() {
    abrir();
    std::map<std::string, std::vector<double>> out;
    for (int n : {kP, kCC}) {
      for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{n})); ++r) {
        raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
        // Keys join the table number and the record's field-1 code, so accounts and cost centres
        // cannot collide. A code found twice appends to the same vector.
        std::vector<double>& t = out[std::to_string(n) + ":" + f(n, value_or_raise(Tabla(TableNo{n}))->slots, 1)];
        // Fields 12 and 13 with 15 repeats each give 30 values per record.
        for (int field : {12, 13})
          for (int rep = 0; rep < 15; ++rep) t.push_back(periodo(n, r, field, rep));
        // All-zero totals are dropped, so a record a posting left at zero compares equal to a
        // record that was never there.
        if (std::all_of(t.begin(), t.end(), [](double v) { return v == 0; })) {
          out.erase(std::to_string(n) + ":" + f(n, value_or_raise(Tabla(TableNo{n}))->slots, 1));
        }
      }
    }
    cerrar();
    return out;
  }

  // A rich entry: sides, journals, a VAT line, a portfolio item, analytic
  // lines.
  void rich_entry(const std::string& referencia = "F-1") {
    // Type 1 lines add up to 121 + 40 = 161 and type 2 lines to 100 + 21 + 40 = 161, so the entry
    // balances. The analytic lines add up to 25 + 15 = 40, the amount of the 6000001 line.
    line_with_reference("4300001", 1, 121, referencia);
    apunte("7000001", 2, 100, "2");
    apunte("4770000", 2, 21);
    apunte("6000001", 1, 40);
    apunte("5720001", 2, 40, "A");
    iva(referencia, "01", 100, 121);
    e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4300001"), Variant("CARTERA"), Variant(""),
                               Variant(121.0)});
    analitica("6000001", "CC01", 25);
    analitica("6000001", "CC02", 15);
  }
  void line_with_reference(const std::string& cuenta, int tipo, double importe, const std::string& referencia) {
    // Punteo 0 and Canal "000" are passed only to reach the eighth argument, Referencia.
    e_->call("AñadirApunte", {Variant(cuenta), Variant("Linea"), Variant(static_cast<std::uint8_t>(tipo)),
                              Variant(importe), Variant("1"), Variant(std::int16_t{0}), Variant("000"),
                              Variant(referencia)});
  }
  std::int16_t anular(const std::string& fecha, const std::string& numero) {
    Variant f(fecha), n(numero);
    // Returns AnularAsiento's result as int16. The tests expect 0 both after a cancellation and
    // when nothing matches.
    return e_->call("AnularAsiento", {f, n}).to_int16();
  }
};

TEST_F(EntryCancelling, EveryRecordGoesAndEveryTotalComesBack) {
  // Another entry stays untouched throughout.
  s().numero_trabajo = "000001";
  apunte("5720001", 1, 7);
  apunte("4300001", 2, 7);
  ASSERT_EQ(numero(grabar()), 0u);
  const auto before = totals();

  s().numero_trabajo = "000007";
  rich_entry();
  ASSERT_EQ(numero(grabar()), 0u);
  ASSERT_NE(totals(), before);

  // After cancelling, the entry is left in progress. Only the two lines of entry 000001 stay live,
  // and the VAT, portfolio and analytic tables are empty.
  EXPECT_EQ(anular("15/03/13", "000007"), 0);
  EXPECT_TRUE(s().asiento_en_curso);
  EXPECT_EQ(totals(), before);
  abrir();
  EXPECT_EQ(live(kE).size(), 2u);
  EXPECT_EQ(live(kV).size(), 0u);
  EXPECT_EQ(live(kC).size(), 0u);
  EXPECT_EQ(live(kN).size(), 0u);
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  cerrar();

  // Nothing left to cancel: nothing moves, nothing raised.
  EXPECT_EQ(anular("15/03/13", "000007"), 0);
  EXPECT_EQ(totals(), before);
}

TEST_F(EntryCancelling, ReadCancelledAndPostedAgainIsWrittenAsItWas) {
  // In another currency too: amounts, slot and rate come back.
  for (const char* currency : {"", "USD"}) {
    SCOPED_TRACE(currency);
    set_moneda_trabajo(currency);
    set_cambio_trabajo(currency[0] ? 0.5 : 0.0);
    rich_entry();
    ASSERT_EQ(numero(grabar()), 0u);
    abrir();
    const auto lines = live(kE), vat = live(kV), items = live(kC), analytic = live(kN);
    cerrar();
    const auto posted = totals();

    // The working currency is cleared before reading, so the reposted entry's currency and rate
    // can only come from what LeerAsiento loaded.
    set_moneda_trabajo("");
    e_->call("LeerAsiento", {Variant("15/03/13"), Variant("000007")});
    anular("15/03/13", "000007");
    ASSERT_EQ(numero(grabar()), 0u);
    EXPECT_EQ(totals(), posted);

    abrir();
    const auto again = live(kE), vat_again = live(kV), items_again = live(kC), analytic_again = live(kN);
    ASSERT_EQ(again.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Only these fields are compared; fields left out of these lists are not checked.
      for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 22}) {
        EXPECT_EQ(f(kE, again[i], k), f(kE, lines[i], k)) << "line " << i << " field " << k;
      }
    }
    ASSERT_EQ(vat_again.size(), vat.size());
    for (int k : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17, 21, 22, 24, 31, 33, 36, 38}) {
      EXPECT_EQ(f(kV, vat_again[0], k), f(kV, vat[0], k)) << "VAT field " << k;
    }
    ASSERT_EQ(items_again.size(), items.size());
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(f(kC, items_again[0], k), f(kC, items[0], k)) << "item field " << k;
    ASSERT_EQ(analytic_again.size(), analytic.size());
    for (std::size_t i = 0; i < analytic.size(); ++i) {
      for (int k : {1, 2, 3, 4, 5, 6, 19}) EXPECT_EQ(f(kN, analytic_again[i], k), f(kN, analytic[i], k));
    }
    EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
    cerrar();
    // The reposted entry is cancelled and the builder cleared, so the next currency reuses the
    // same date and number from a clean start.
    anular("15/03/13", "000007");
    limpiar_asiento(s());
  }
}

TEST_F(EntryCancelling, ByReferenceBalancesAndTakesTheVatBookAndPortfolio) {
  rich_entry("FAC-00001");
  ASSERT_EQ(numero(grabar()), 0u);
  const Variant blank("   ");
  // A blank reference gives false, while a reference found nowhere gives true.
  EXPECT_FALSE(e_->call("AnularApuntePorReferencia", {blank}).to_bool());
  EXPECT_TRUE(e_->call("AnularApuntePorReferencia", {Variant("NADA-QUE-VER")}).to_bool());

  // Only the first line carries the reference: it does not balance.
  EXPECT_FALSE(e_->call("AnularApuntePorReferencia", {Variant("FAC-00001")}).to_bool());
  abrir();
  EXPECT_EQ(live(kE).size(), 4u);
  EXPECT_EQ(live(kC).size(), 0u);  // the portfolio of the entry goes whatever IncluirIva says
  cerrar();

  // Two balanced lines of one reference.
  s().numero_trabajo = "000008";
  apunte("5720001", 1, 100, "1", "", "", "000", "Descripcion");
  line_with_reference("4300001", 2, 100, "COBRO-9");
  line_with_reference("5720001", 1, 100, "COBRO-9");
  ASSERT_EQ(numero(grabar()), 0u);
  EXPECT_TRUE(e_->call("AnularApuntePorReferencia", {Variant("COBRO-9")}).to_bool());
  abrir();
  EXPECT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  cerrar();
}

TEST_F(EntryCancelling, ByRecordCancelsOnceAndKeepsAnalyticWhenAsked) {
  rich_entry();
  ASSERT_EQ(numero(grabar()), 0u);
  const auto posted = totals();
  std::int32_t zero = 0;
  // Record 0 gives false and leaves every total unchanged.
  EXPECT_FALSE(e_->call("AnularApuntePorRegistro", {Variant(zero)}).to_bool());
  EXPECT_EQ(totals(), posted);

  // Line 4 is the analytic account's line: without its analytic records.
  EXPECT_FALSE(e_->call("AnularApuntePorRegistro", {Variant(std::int32_t{4}), Variant(false)}).to_bool());
  abrir();
  EXPECT_EQ(live(kE).size(), 4u);
  EXPECT_EQ(live(kN).size(), 2u);
  cerrar();
  const auto once = totals();
  // Cancelling it again, or a record past the end, moves nothing.
  e_->call("AnularApuntePorRegistro", {Variant(std::int32_t{4})});
  e_->call("AnularApuntePorRegistro", {Variant(std::int32_t{99})});
  EXPECT_EQ(totals(), once);
}

TEST_F(EntryCancelling, RandomPostingsAndCancellationsKeepTheBooks) {
  // A fixed seed repeats the same 60 entries on every run. Entries need not balance, since types
  // run from 1 to 4 at random. Amounts run from 0.01 to 999.99, and about one entry in three uses
  // journal "B".
  std::mt19937 rng(4422);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  const char* accounts[] = {"4300001", "5720001", "6000001", "7000001", "572", "43"};
  std::vector<std::string> posted;
  for (int entry = 1; entry <= 60; ++entry) {
    char number[24];
    std::snprintf(number, sizeof number, "%06d", entry);
    s().numero_trabajo = number;
    for (int i = 0, n = 1 + pick(4); i < n; ++i) {
      const std::string account = accounts[pick(6)];
      const double amount = (1 + pick(99999)) / 100.0;
      apunte(account, 1 + pick(4), amount, pick(3) == 0 ? "B" : "1");
      // Each 6000001 line gets an analytic line of the same amount, in CC1 or CC2.
      if (account == "6000001") analitica(account, pick(2) ? "CC1" : "CC2", amount);
    }
    ASSERT_EQ(numero(grabar()), 0u);
    posted.push_back(number);
    // About one entry in three is followed by cancelling a random posted number. It may have been
    // cancelled before, which also tests cancelling nothing.
    if (pick(3) == 0) {
      const std::string victim = posted[static_cast<std::size_t>(pick(static_cast<int>(posted.size())))];
      anular("15/03/13", victim);
      limpiar_asiento(s());
    }
  }
  abrir();
  const std::vector<std::string> problems = comprobar_libros(s().archivo_empresa);
  // Each problem comprobar_libros reports becomes its own failure.
  for (const std::string& p : problems) ADD_FAILURE() << p;
  cerrar();
}

}  // namespace
}  // namespace brivane

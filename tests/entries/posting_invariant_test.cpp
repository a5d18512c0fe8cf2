// After any batch of postings the books agree with their lines: every
// account's fifteen period totals (with its sub-accounts' lines for a
// summary account), every cost centre's, and the company's debit and
// credit totals. A random batch of 200 entries with a fixed seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>

#include "companies/descriptor.h"
#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "support/stored_fields.h"
#include "support/two_processes.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;

class PostingInvariant : public PostingFixture {};

TEST_F(PostingInvariant, RandomBatchKeepsEveryTotalEqualToItsLines) {
  // Leaf accounts, summary-length codes ("43", "572") and analytic accounts.
  cuenta("6000001", "1");
  cuenta("6000002", "1");
  const char* accounts[] = {"4300001", "4300002", "5720001", "6000001", "6000002",
                            "7000001", "572",     "43",      "4000001", "6290001"};
  const char* journals[] = {"1", "A", "b", "C", "x", "", "5", "10"};
  const char* centres[] = {"CC1", "CC2", "CC10", "C"};

  std::mt19937 rng(20130315);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  int lines_written = 0;
  for (int entry = 1; entry <= 200; ++entry) {
    char date[48];
    std::snprintf(date, sizeof date, "%02d/%02d/13", 1 + pick(28), 1 + pick(12));
    e_->let("Fecha", {Variant(date)});
    char number[24];
    std::snprintf(number, sizeof number, "%06d", entry);
    s().numero_trabajo = number;
    const int count = 1 + pick(4);
    for (int i = 0; i < count; ++i) {
      const std::string account = accounts[pick(10)];
      const double amount = (1 + pick(999999)) / 100.0;
      apunte(account, 1 + pick(4), amount, journals[pick(8)]);
      ++lines_written;
      if (account.rfind("60000", 0) == 0 && pick(2) == 0) {
        // One or two analytic lines sharing the line's amount (a first part
        // below the whole, so the second always has the line to go to).
        if (pick(2) == 0) {
          analitica(account, centres[pick(4)], amount);
        } else {
          const double part = static_cast<double>(pick(static_cast<int>(amount * 100))) / 100.0;
          analitica(account, centres[pick(4)], part);
          analitica(account, centres[pick(4)], amount - part);
        }
      }
    }
    std::optional<AutomationError> e = grabar();
    ASSERT_FALSE(e) << "entry " << entry << ": " << e->description();
  }

  abrir();
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes})), lines_written);
  EXPECT_GT(value_or_raise(RegistrosTabla(TableNo{tabla::kAnalitica})), 0);
  const std::vector<std::string> problems = comprobar_libros(s().archivo_empresa);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 10; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " disagreements, first ones:\n" << shown;
}

// Two processes posting into one company at the same time: every entry
// gets its own number, every line is written once, and the totals they
// both move (shared summary accounts, the company's totals) still equal
// the lines. Both processes start on an empty journal and chart, where
// opening a table finds the record file empty and recreates its index:
// the other process's first line or account must not be lost by it.
TEST_F(PostingInvariant, TwoProcessesPostingAtOnceKeepTheBooksInAgreement) {
  const char* accounts[] = {"4300001", "4300002", "5720001", "7000001", "4000001"};
  constexpr int kEach = 120;
  int drawn = 0;
  std::mt19937 rng(static_cast<unsigned>(::getpid()));
  const std::vector<std::string> numbers = testing_support::draw_in_two_processes(
      root_ / "concurrent", kEach, [&]() -> std::string {
        rng.seed(static_cast<unsigned>(::getpid()) * 1000u + static_cast<unsigned>(drawn++));
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        char date[48];
        std::snprintf(date, sizeof date, "%02d/%02d/13", 1 + pick(28), 1 + pick(12));
        e_->let("Fecha", {Variant(date)});
        e_->let("Número", {Variant("")});
        const double amount = (1 + pick(99999)) / 100.0;
        apunte(accounts[pick(5)], 1, amount);
        apunte(accounts[pick(5)], 2, amount);
        const std::string number = s().numero_trabajo;
        if (std::optional<AutomationError> e = grabar()) return "failed: " + e->description();
        return number;
      });
  ASSERT_EQ(numbers.size(), 2u * kEach);
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), numbers.size());
  for (const std::string& n : numbers) EXPECT_EQ(n.find("failed"), std::string::npos) << n;

  abrir();
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes})), 4 * kEach);
  const std::vector<std::string> problems = comprobar_libros(s().archivo_empresa);
  std::string shown;
  for (std::size_t i = 0; i < problems.size() && i < 10; ++i) shown += problems[i] + "\n";
  EXPECT_TRUE(problems.empty()) << problems.size() << " disagreements, first ones:\n" << shown;
}

// The check itself catches totals that disagree with the lines: a period
// total changed behind the books' back, the company's debit total, and a
// line cancelled without taking it off the totals.
TEST_F(PostingInvariant, CheckReportsTotalsThatDisagree) {
  cuenta("6000001", "1");
  apunte("6000001", 1, 100);
  apunte("4300001", 2, 100);
  analitica("6000001", "CC1", 100);
  ASSERT_FALSE(grabar());
  abrir();
  ASSERT_TRUE(comprobar_libros(s().archivo_empresa).empty());
  const int p12 = value_or_raise(Tabla(TableNo{tabla::kPlan}))->def.position_of(12);

  const std::int32_t r = buscar(tabla::kPlan, "6000001");
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{p12 + 3}, "99").ok());
  auto problems = comprobar_libros(s().archivo_empresa);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("'6000001' debit period 3"), std::string::npos) << problems[0];
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kPlan}, RecordNo{r}, FieldNo{p12 + 3}, "100").ok());

  const std::int32_t c = buscar(tabla::kCostes, "CC1");
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kCostes}, RecordNo{c}, FieldNo{p12 + 3}, "1").ok());
  problems = comprobar_libros(s().archivo_empresa);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("table 8 code 'CC1'"), std::string::npos) << problems[0];
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kCostes}, RecordNo{c}, FieldNo{p12 + 3}, "100").ok());

  escribir_valor_config(s().archivo_empresa, "CARGOSA", "50");
  problems = comprobar_libros(s().archivo_empresa);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].rfind("CARGOSA", 0), 0u) << problems[0];
  escribir_valor_config(s().archivo_empresa, "CARGOSA", "100");
  ASSERT_TRUE(comprobar_libros(s().archivo_empresa).empty());

  // Cancelling the credit line without the upkeep: the account, its
  // summary accounts and ABONOSA now disagree.
  raise_if_failed(AnularRegistro(TableNo{tabla::kApuntes}, RecordNo{2}));
  problems = comprobar_libros(s().archivo_empresa);
  EXPECT_GE(problems.size(), 2u);
  bool abonos = false;
  for (const auto& p : problems) abonos = abonos || p.rfind("ABONOSA", 0) == 0;
  EXPECT_TRUE(abonos);
}

// The repair sets every disagreeing total to its lines: an account's and a
// cost centre's period total changed behind the books' back, and a line
// cancelled without the upkeep (its account, summary accounts and ABONOSA).
// Afterwards the check is clean and a second repair changes nothing.
TEST_F(PostingInvariant, RepairSetsEveryTotalToItsLines) {
  cuenta("6000001", "1");
  apunte("6000001", 1, 100);
  apunte("5720001", 2, 100);
  analitica("6000001", "CC1", 100);
  ASSERT_FALSE(grabar());
  apunte("6000001", 1, 30);
  apunte("5720001", 2, 30);
  ASSERT_FALSE(grabar());
  abrir();
  const int p12 = value_or_raise(Tabla(TableNo{tabla::kPlan}))->def.position_of(12);
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kPlan}, RecordNo{buscar(tabla::kPlan, "6000001")}, FieldNo{p12 + 3}, "7").ok());
  ASSERT_TRUE(GrabarCampo(TableNo{tabla::kCostes}, RecordNo{buscar(tabla::kCostes, "CC1")}, FieldNo{p12 + 3}, "1").ok());
  raise_if_failed(AnularRegistro(TableNo{tabla::kApuntes}, RecordNo{4}));
  const std::size_t damaged = comprobar_libros(s().archivo_empresa).size();
  ASSERT_GE(damaged, 4u);

  const std::vector<std::string> repaired = repair_totals(s().archivo_empresa);
  EXPECT_EQ(repaired.size(), damaged);
  for (const auto& p : comprobar_libros(s().archivo_empresa)) ADD_FAILURE() << "left after the repair: " << p;
  EXPECT_DOUBLE_EQ(testing_support::stored_number(TableNo{tabla::kPlan}, RecordNo{buscar(tabla::kPlan, "6000001")}, FieldNo{p12 + 3}), 130.0);
  EXPECT_DOUBLE_EQ(testing_support::stored_number(TableNo{tabla::kCostes}, RecordNo{buscar(tabla::kCostes, "CC1")}, FieldNo{p12 + 3}), 100.0);
  EXPECT_TRUE(repair_totals(s().archivo_empresa).empty());
}

}  // namespace
}  // namespace brivane

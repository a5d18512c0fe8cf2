// The account extract through the link object: LeerExtracto and
// LeerExtractoEx on the local books of a small posted fixture whose running
// balances are worked out by hand below, and on the web road against the
// fake service (the exact request and the decoding of the reply).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "entries/posting_fixture.h"
#include "link/errors.h"
#include "link/record_classes.h"
#include "platform/message_log.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;

constexpr std::uint32_t k50003 = kErrorBase + 50003;
constexpr std::uint32_t k50013 = kErrorBase + 50013;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out(1);
  for (char c : text) {
    if (c == sep) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The fixture's books (fiscal year 2013). Lines of 4300001, by date:
//   10/01/13  entry 1  debit   100      balance 100
//   15/02/13  entry 2  debit    50.25   balance 150.25
//   05/03/13  entry 3  debit   999      cancelled: never listed
//   15/03/13  entry 4  credit   80      balance  70.25
//   30/04/13  entry 6  debit    20 USD at 0.5 = 10 in base currency: 80.25
// 4300002: 20/04/13 entry 5 debit 30; 4100001: 20/04/13 entry 5 credit 30.
// Cost centre CC1: 10/05/13 entry 7, 40 on 6000001 (an analytic account).
class Extract : public testing_support::PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    cuenta("6000001", "1");
    post("10/01/13", "000001", {{"4300001", 1, 100}, {"7000001", 2, 100}});
    post("15/02/13", "000002", {{"4300001", 1, 50.25}, {"7000001", 2, 50.25}});
    post("05/03/13", "000003", {{"4300001", 1, 999}, {"7000001", 2, 999}});
    post("15/03/13", "000004", {{"5720001", 1, 80}, {"4300001", 2, 80}});
    post("20/04/13", "000005", {{"4300002", 1, 30}, {"4100001", 2, 30}});
    set_moneda_trabajo("USD");
    set_cambio_trabajo(0.5);
    post("30/04/13", "000006", {{"4300001", 1, 20}, {"7000001", 2, 20}});
    set_moneda_trabajo("");
    set_cambio_trabajo(0);
    e_->let("Fecha", {Variant("10/05/13")});
    s().numero_trabajo = "000007";
    apunte("6000001", 1, 40);
    apunte("5720001", 2, 40);
    analitica("6000001", "CC1", 40);
    ASSERT_EQ(numero(grabar()), 0u);
    ASSERT_EQ(e_->call("AnularAsiento", {Variant("05/03/13"), Variant("000003")}).to_int16(), 0);
  }

  struct Line {
    const char* account;
    int side;
    double amount;
  };
  void post(const char* date, const char* number, std::vector<Line> lines) {
    e_->let("Fecha", {Variant(date)});
    s().numero_trabajo = number;
    for (const Line& l : lines) apunte(l.account, l.side, l.amount);
    ASSERT_EQ(numero(grabar()), 0u) << date;
  }

  bool extracto(const std::string& cuenta, const std::string& desde = "",
                const std::string& hasta = "", std::int32_t archivo = 2) {
    return e_->call("LeerExtracto", {Variant(cuenta), Variant(desde), Variant(hasta), Variant(archivo)})
        .to_bool();
  }
  std::string extracto_ex(const std::string& cuenta, const std::string& desde = "",
                          const std::string& hasta = "") {
    return e_->call("LeerExtractoEx", {Variant(cuenta), Variant(desde), Variant(hasta)}).to_text();
  }
  std::int32_t count() { return e_->get("ContadorExtracto").to_int32(); }
  ObjectRef line(std::int32_t i) { return e_->call("Extracto", {Variant(i)}).to_object(); }
  // Account (trimmed) and Saldo of every listed line.
  std::vector<std::pair<std::string, double>> listed() {
    std::vector<std::pair<std::string, double>> out;
    for (std::int32_t i = 1; i <= count(); ++i)
      out.emplace_back(rtrim(line(i)->get("Cuenta").to_text()), line(i)->get("Saldo").to_double());
    return out;
  }
};

using Listed = std::vector<std::pair<std::string, double>>;

TEST_F(Extract, OneAccountInDateOrderWithRunningBalanceAndEveryField) {
  ASSERT_TRUE(extracto("4300001"));
  // The cancelled line of 05/03/13 is left out.
  EXPECT_EQ(listed(), (Listed{{"4300001", 100}, {"4300001", 150.25}, {"4300001", 70.25},
                              {"4300001", 80.25}}));
  ObjectRef debit = line(2), credit = line(3), usd = line(4);
  EXPECT_EQ(debit->get("Fecha").to_text(), "15/02/13");
  EXPECT_EQ(debit->get("Asiento").to_text(), "000002");
  EXPECT_EQ(rtrim(debit->get("Descripción").to_text()), "Linea");
  EXPECT_EQ(debit->get("TIPO").to_int32(), 1);
  EXPECT_EQ(debit->get("Importe").to_double(), 50.25);
  EXPECT_EQ(debit->get("Debe").to_double(), 50.25);
  EXPECT_EQ(debit->get("Haber").to_double(), 0.0);
  EXPECT_EQ(debit->get("Diario").to_text(), "1");
  EXPECT_EQ(debit->get("Canal").to_text(), "000");
  EXPECT_EQ(credit->get("TIPO").to_int32(), 2);
  EXPECT_EQ(credit->get("Importe").to_double(), -80.0);
  EXPECT_EQ(credit->get("Debe").to_double(), 0.0);
  EXPECT_EQ(credit->get("Haber").to_double(), 80.0);
  // Amounts in another currency: the balance runs in base currency, the
  // currency's own figures come along.
  EXPECT_EQ(usd->get("Importe").to_double(), 10.0);
  EXPECT_EQ(usd->get("ValorEnMoneda").to_double(), 20.0);
  EXPECT_EQ(usd->get("CambioMoneda").to_double(), 0.5);
  EXPECT_EQ(usd->get("Moneda").to_text(), "2");
  // REGISTRO is the line's record number: distinct and rising with posting.
  EXPECT_GT(debit->get("REGISTRO").to_int32(), line(1)->get("REGISTRO").to_int32());
  EXPECT_GT(credit->get("REGISTRO").to_int32(), debit->get("REGISTRO").to_int32());
  EXPECT_DOUBLE_EQ(s().extract_balance, 80.25);
  // A second call starts again from 0.
  ASSERT_TRUE(extracto("4300001"));
  EXPECT_EQ(listed().back().second, 80.25);
}

TEST_F(Extract, DateRangeEdgesInEveryDateFormAndOpeningBalance) {
  struct Case {
    const char* desde;
    const char* hasta;
    Listed expected;
  };
  const Case cases[] = {
      // Both edges are inclusive; the first Saldo carries every earlier line.
      {"15/02/13", "15/03/13", {{"4300001", 150.25}, {"4300001", 70.25}}},
      {"130215", "15/03/2013", {{"4300001", 150.25}, {"4300001", 70.25}}},
      {"16/02/13", "14/03/13", {}},
      {"", "10/01/13", {{"4300001", 100}}},
      {"30/04/13", "", {{"4300001", 80.25}}},
      {"01/05/13", "", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extracto("4300001", c.desde, c.hasta), !c.expected.empty()) << c.desde;
    EXPECT_EQ(listed(), c.expected) << c.desde << " - " << c.hasta;
  }
}

TEST_F(Extract, AccountWithoutLinesEmptiesTheResults) {
  ASSERT_TRUE(extracto("4300001"));
  EXPECT_FALSE(extracto("4300099"));
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(extracto_ex("4300099"), "");
}

TEST_F(Extract, WildcardsListEveryMatchingAccountInCodeOrder) {
  struct Case {
    const char* pattern;
    Listed expected;
  };
  const Case cases[] = {
      {"43*", {{"4300001", 100}, {"4300001", 150.25}, {"4300001", 70.25}, {"4300001", 80.25},
               {"4300002", 110.25}}},
      // 4100001 comes first in code order; the balance runs on.
      {"4?0*", {{"4100001", -30}, {"4300001", 70}, {"4300001", 120.25}, {"4300001", 40.25},
                {"4300001", 50.25}, {"4300002", 80.25}}},
      {"4300002*", {{"4300002", 30}}},
      {"9*", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extracto(c.pattern), !c.expected.empty()) << c.pattern;
    EXPECT_EQ(listed(), c.expected) << c.pattern;
  }
  // A pattern and a range together: each account's opening balance joins
  // the running balance before its first listed line.
  ASSERT_TRUE(extracto("43*", "16/03/13", ""));
  EXPECT_EQ(listed(), (Listed{{"4300001", 80.25}, {"4300002", 110.25}}));
}

TEST_F(Extract, CostCentreLinesOnTable10) {
  ASSERT_TRUE(extracto("CC1", "", "", 10));
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(rtrim(line(1)->get("Cuenta").to_text()), "CC1");
  EXPECT_EQ(line(1)->get("Fecha").to_text(), "10/05/13");
  EXPECT_EQ(line(1)->get("Saldo").to_double(), line(1)->get("Importe").to_double());
  EXPECT_EQ(std::abs(line(1)->get("Importe").to_double()), 40.0);
  // Patterns walk the cost centres.
  ASSERT_TRUE(extracto("CC*", "", "", 10));
  EXPECT_EQ(count(), 1);
  // The journal line of the same account is on table 2, not 10.
  EXPECT_FALSE(extracto("CC1"));
}

TEST_F(Extract, BadDatesAndTablesRaiseBeforeAnythingIsListed) {
  ASSERT_TRUE(extracto("4300001"));
  EXPECT_EQ(error_of([&] { extracto("4300001", "32/01/13"); }), k50003);
  // A length no date form has used to become an empty date that listed
  // nothing without a word.
  EXPECT_EQ(error_of([&] { extracto("4300001", "", "1/05/13"); }), k50003);
  EXPECT_EQ(error_of([&] { extracto_ex("4300001", "", "1/05/13"); }), k50003);
  // A date outside the fiscal year.
  EXPECT_EQ(error_of([&] { extracto("4300001", "10/01/14"); }), k50003);
  // A table of no lines.
  EXPECT_EQ(error_of([&] { extracto("4300001", "", "", 1); }), 5u);
  // Nothing was touched.
  EXPECT_EQ(count(), 4);
}

TEST_F(Extract, ExListingColumnsAndItsOwnBalance) {
  ASSERT_TRUE(extracto("4300001"));
  const std::int32_t second = line(2)->get("REGISTRO").to_int32();
  const std::int32_t third = line(3)->get("REGISTRO").to_int32();
  const double link_balance = s().extract_balance;

  const std::string text = extracto_ex("4300001", "15/02/13", "15/03/13");
  // The balance covers the lines from the start date on only.
  const std::string blanks20(20, ' ');
  const std::string description = "Linea" + std::string(35, ' ');
  const std::string expected =
      " " + std::to_string(second) + "\t4300001   \tB30215\t000002\t" + description +
      "\t50.25\t0\t 50.25\t0\t1\t000\t" + blanks20 + "\r" +
      " " + std::to_string(third) + "\t4300001   \tB30315\t000004\t" + description +
      "\t0\t-80\t-29.75\t0\t1\t000\t" + blanks20 + "\r";
  EXPECT_EQ(text, expected);
  // The link object's results and balance are left alone.
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(s().extract_balance, link_balance);

  // A pattern: the balance runs on across accounts.
  const std::vector<std::string> lines = split(extracto_ex("43*"), '\r');
  ASSERT_EQ(lines.size(), 6u);  // five lines and the empty rest
  const std::vector<std::string> last = split(lines[4], '\t');
  ASSERT_EQ(last.size(), 12u);
  EXPECT_EQ(last[1], "4300002   ");
  EXPECT_EQ(last[7], " 110.25");
}

// The web road: a logged-in link object against the fake service.
class ExtractWeb : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"extract_web"};
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  LinkState& s = e->state();

  void SetUp() override {
    set_message_echo(false);
    server_state().digitos_moneda = 2;
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.empresa_web = "Demo";
    web.clear_requests();
  }
  void TearDown() override { set_message_echo(true); }

  std::string item(const char* name) {
    auto r = web.last_command("BUSCAR");
    if (!r) return "(no BUSCAR)";
    return r->element(name).value_or("(none)");
  }
};

const char* const kReply =
    "1\t2\t3\t4\t5\t6\t7\t8\t14\t22\n"
    "A30115\t4300001\t000012\tFactura\t1\t121.5\t0\t1\t000\tF-1\n"
    "\n"
    "A30116\t4300001\t000013\tCobro\t2\t-100.25\t1\t1\t001\tR-1\n";

TEST_F(ExtractWeb, LeerExtractoSendsOneSearchAndDecodesTheReply) {
  web.answer_commands({{"BUSCAR", kReply}});
  ASSERT_TRUE(e->call("LeerExtracto", {Variant("43*"), Variant("01/01/13"), Variant("31/01/13"),
                                       Variant(std::int32_t{2})})
                  .to_bool());
  EXPECT_EQ(item("FILTER"), escapar_xml("CUENTA=43* AND FECHA=>01/01/13 AND FECHA<=31/01/13"));
  EXPECT_EQ(item("ARCHIVO"), "2");
  ASSERT_EQ(e->get("ContadorExtracto").to_int32(), 2);
  ObjectRef b = e->call("Extracto", {Variant(2)}).to_object();
  EXPECT_EQ(b->get("Fecha").to_text(), "A30116");  // as sent
  EXPECT_EQ(b->get("Haber").to_double(), 100.25);
  EXPECT_DOUBLE_EQ(b->get("Saldo").to_double(), 21.25);  // from the first line sent

  // No dates: the account term alone. Analytic lines go to table 10.
  e->call("LeerExtracto", {Variant("CC1"), Variant(""), Variant(""), Variant(std::int32_t{10})});
  EXPECT_EQ(item("FILTER"), "CUENTA=CC1");
  EXPECT_EQ(item("ARCHIVO"), "10");

  // An error reply raises 50013 and leaves the results.
  web.answer_commands({{"BUSCAR", "error: no existe"}});
  EXPECT_EQ(error_of([&] { e->call("LeerExtracto", {Variant("4300001")}); }), k50013);
  EXPECT_EQ(e->get("ContadorExtracto").to_int32(), 2);
}

TEST_F(ExtractWeb, LeerExtractoExWritesTheTwelveColumnsWithCrLf) {
  web.answer_commands({{"BUSCAR", kReply}});
  const std::string text =
      e->call("LeerExtractoEx", {Variant("4300001"), Variant(""), Variant("31/01/13")}).to_text();
  EXPECT_EQ(item("FILTER"), escapar_xml("CUENTA=4300001 AND FECHA<=31/01/13"));
  EXPECT_EQ(item("ARCHIVO"), "EXTRA");
  // The ordinal is the line's place in the reply; the empty line keeps its.
  EXPECT_EQ(text,
            " 1\t4300001\tA30115\t000012\tFactura\t121.5\t0\t 121.5\t0\t1\t000\tF-1\r\n"
            " 3\t4300001\tA30116\t000013\tCobro\t0\t-100.25\t 21.25\t1\t1\t001\tR-1\r\n");
  EXPECT_EQ(e->get("ContadorExtracto").to_int32(), 0);

  // An amount that is not a number.
  web.answer_commands({{"BUSCAR", "2\t6\n4300001\tmucho\n"}});
  EXPECT_EQ(error_of([&] { e->call("LeerExtractoEx", {Variant("4300001")}); }), 13u);
  web.answer_commands({{"BUSCAR", "ERROR sin permiso"}});
  EXPECT_EQ(error_of([&] { e->call("LeerExtractoEx", {Variant("4300001")}); }), k50013);
}

}  // namespace
}  // namespace brivane

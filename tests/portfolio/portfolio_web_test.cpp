// The portfolio on the web road against the fake service: the exact
// request of each operation and the decoding of the replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "automation/enlace.h"
#include "link/errors.h"
#include "platform/message_log.h"
#include "portfolio/portfolio_web.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/fake_web_service.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;

// The error every portfolio operation here raises when the service's reply starts with "error" in
// any letter case ("ERROR:", "Error:", "error"). The cash-basis operations also raise it while the
// web link is active.
constexpr std::uint32_t k50013 = kErrorBase + 50013;

// Each test gets a link object logged in to its own fake service, with a company code and web
// company set, so every portfolio call goes down the web road.
class PortfolioWeb : public ::testing::Test {
 protected:
  testing_support::FakeWebService web;
  std::shared_ptr<Enlace> e = create_enlace();
  // The reference binds to the state of e, so e must stay declared above it: members are
  // initialised in declaration order.
  LinkState& s = e->state();

  void SetUp() override {
    set_message_echo(false);
    // The login is expected to give back an empty string; anything else stops the test before it
    // sends a request.
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.empresa_web = "Demo";
    // Drops the login's requests, so last_command and requests() see only what the test itself
    // sent.
    web.clear_requests();
  }
  void TearDown() override { set_message_echo(true); }

  // Gives the named element of the last request for a command, or a marker text when there was no
  // such request or element. A failed expectation then shows what was missing instead of
  // dereferencing an empty result.
  std::string item(const char* command, const char* name) {
    auto r = web.last_command(command);
    if (!r) return std::string("(no ") + command + ")";
    return r->element(name).value_or("(none)");
  }
};

// The header names the fields in an order of its own, with one field the
// items do not take.
const char* const kReply =
    "9\t8\t7\t6\t5\t4\t3\t2\t1\r\n"
    "000007\tB30315\tX \t100.5\tCA\tNotas\tCliente\t4300001\tB30401\r\n"
    "\n"
    "000008\tB30316\t\t-20\tBANCO1\t\tProveedor\t4000001\tB30420\n";

// The reply header maps column numbers to cells. In the first item, column 9 gives Asiento 000007,
// column 7 gives Marca "X " (kept unpadded and untrimmed), column 6 gives Importe 100.5 and column
// 1 gives FechaVencimiento B30401. The blank line is skipped, and both "\r\n" and "\n" end an
// item.
TEST_F(PortfolioWeb, LeerCarteraSendsTheFilterAndDecodesTheItems) {
  web.answer_commands({{"BUSCAR", kReply}});
  // The arguments are cartera, first due date, last due date, account and entry. Each one becomes
  // one filter term, joined with AND in that order.
  ObjectRef items = e->call("LeerCartera", {Variant("CA"), Variant("01/04/13"),
                                            Variant("30/04/13"), Variant("4300001"),
                                            Variant("000007")})
                        .to_object();
  // The filter travels XML-escaped because its comparisons hold ">" and "<".
  EXPECT_EQ(item("BUSCAR", "FILTER"),
            escapar_xml("CARTERA/BANCO=CA AND FECHA VENCIMIENTO => 01/04/13 AND "
                        "FECHA VENCIMIENTO =< 30/04/13 AND CUENTA=4300001 AND "
                        "ASIENTO CONTABLE=000007"));
  EXPECT_EQ(item("BUSCAR", "ARCHIVO"), "EFECT");
  ASSERT_EQ(items->get("Count").to_int32(), 2);
  ObjectRef a = items->call("Item", {Variant(1)}).to_object();
  EXPECT_EQ(a->get("cartera").to_text(), "CA");
  EXPECT_EQ(a->get("Cuenta").to_text(), "4300001");
  EXPECT_EQ(a->get("FechaVencimiento").to_text(), "B30401");
  EXPECT_EQ(a->get("NOTAS").to_text(), "Notas");
  EXPECT_EQ(a->get("Importe").to_double(), 100.5);
  EXPECT_EQ(a->get("Marca").to_text(), "X ");
  EXPECT_EQ(a->get("Fecha").to_text(), "B30315");
  EXPECT_EQ(a->get("Asiento").to_text(), "000007");
  ObjectRef b = items->call("Item", {Variant(2)}).to_object();
  EXPECT_EQ(b->get("Importe").to_double(), -20);
  EXPECT_EQ(b->get("Asiento").to_text(), "000008");

  // Some criteria only: their terms alone, in the fixed order.
  e->call("LeerCartera", {Variant(""), Variant(""), Variant("30/04/13"), Variant("43*")});
  EXPECT_EQ(item("BUSCAR", "FILTER"),
            escapar_xml("FECHA VENCIMIENTO =< 30/04/13 AND CUENTA=43*"));
  // With no arguments at all, the filter element is sent empty rather than left out.
  e->call("LeerCartera");
  EXPECT_EQ(item("BUSCAR", "FILTER"), "");
}

// A header with no items raises nothing (0). A data line with fewer cells than the header has
// columns raises 9. A column 6 cell that does not parse as a number raises 13.
TEST_F(PortfolioWeb, FaultyRepliesRaise) {
  struct Case {
    const char* reply;
    std::uint32_t error;
  };
  const Case cases[] = {
      {"ERROR: no hay empresa", k50013},
      {"error minúsculas", k50013},
      {"1\t2\t5\t6\n", 0},                               // a header, no items
      {"1\t2\t5\t6\t9\nB30401\t4300001\tCA\n", 9},       // a line short of cells
      {"1\t2\t5\t6\nB30401\t4300001\tCA\tmucho\n", 13},  // an amount that is no number
  };
  for (const Case& k : cases) {
    web.answer_commands({{"BUSCAR", k.reply}});
    // The reply is streamed after a failure, so it shows which case broke.
    EXPECT_EQ(error_of([&] { e->call("LeerCartera"); }), k.error) << k.reply;
  }
}

TEST_F(PortfolioWeb, MarcarCarteraSendsTheMarkAsOneFieldTerm) {
  web.answer_commands({{"FILTERUPDATE", "3"}});
  // The count is read from the reply text: "3" gives 3.
  EXPECT_EQ(e->call("MarcarCartera", {Variant("X"), Variant("CA")}).to_int32(), 3);
  EXPECT_EQ(item("FILTERUPDATE", "FILTER"), "CARTERA/BANCO=CA");
  // Column 7 is the same Marca column the search reply decodes. Each field term ends in a tab.
  EXPECT_EQ(item("FILTERUPDATE", "CAMPOS"), "7=X\t");
  EXPECT_EQ(item("FILTERUPDATE", "ARCHIVO"), "EFECT");

  // "=" in a mark is sent as "-"; "-1" sends no field at all.
  web.answer_commands({{"FILTERUPDATE", "hecho"}});
  // A reply that is not a number, such as "hecho", counts as 0.
  EXPECT_EQ(e->call("MarcarCartera", {Variant("A=B")}).to_int32(), 0);
  // The "=" inside the mark becomes "-", so the term keeps a single "=".
  EXPECT_EQ(item("FILTERUPDATE", "CAMPOS"), "7=A-B\t");
  e->call("MarcarCartera", {Variant("-1")});
  EXPECT_EQ(item("FILTERUPDATE", "CAMPOS"), "");

  web.answer_commands({{"FILTERUPDATE", "ERROR denegado"}});
  EXPECT_EQ(error_of([&] { e->call("MarcarCartera", {Variant("X")}); }), k50013);
}

TEST_F(PortfolioWeb, AnularCarteraSendsTheFilterAndReturnsTheServicesCount) {
  web.answer_commands({{"FILTERBORRAR", "2 registros"}});
  // Only the fifth argument, the entry, is given, so the filter holds that one term.
  EXPECT_EQ(e->call("AnularCartera", {Variant(""), Variant(""), Variant(""), Variant(""),
                                      Variant("000012")})
                .to_int32(),
            2);
  EXPECT_EQ(item("FILTERBORRAR", "FILTER"), "ASIENTO CONTABLE=000012");
  EXPECT_EQ(item("FILTERBORRAR", "ARCHIVO"), "EFECT");
  // Unlike MarcarCartera, the delete request carries no CAMPOS element at all.
  EXPECT_FALSE(web.last_command("FILTERBORRAR")->element("CAMPOS").has_value());

  web.answer_commands({{"FILTERBORRAR", "Error: filtro"}});
  EXPECT_EQ(error_of([&] { e->call("AnularCartera"); }), k50013);
}

// The cash-basis settlement has no web road: with the link active it
// refuses rather than work on local files that are not the client's books.
TEST_F(PortfolioWeb, CashBasisOperationsRefuseTheWebLink) {
  EXPECT_EQ(error_of([&] {
              e->call("CobroFacturaCriterioCaja",
                      {Variant("4300001"), Variant("F-1"), Variant(10.0), Variant("5700000"),
                       Variant(std::int32_t{0}), Variant(""), Variant(std::int32_t{0}),
                       Variant("Caja")});
            }),
            k50013);
  EXPECT_EQ(error_of([&] {
              // TotalPendiente is a property with arguments, so it is read through get rather than
              // call.
              e->get("TotalPendiente", {Variant("4300001"), Variant("F-1"), Variant("")});
            }),
            k50013);
  EXPECT_EQ(error_of([&] {
              e->call("AñadirIvaCriterioCaja", {Variant("4300001"), Variant("F-1"), Variant(1.0),
                                                Variant(std::int32_t{0}), Variant("Caja")});
            }),
            k50013);
  // All three refusals happen before any request reaches the service.
  EXPECT_TRUE(web.requests().empty());
}

}  // namespace
}  // namespace brivane

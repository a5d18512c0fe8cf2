// The web roads against the fake service: the exact request each operation
// sends, the decoding of the replies into the result collections, and the
// error numbers of error replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "entries/entry_builder.h"
#include "entries/entry_reading_web.h"
#include "entries/posting_web.h"
#include "link/errors.h"
#include "link/record_classes.h"
#include "platform/message_log.h"
#include "queries/chart_reply.h"
#include "store/server_state.h"
#include "support/error_of.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"
#include "vat/vat_types_web.h"
#include "web/entry_document.h"
#include "web/web_builders.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::FakeWebService;

// The error number raised when the service answers with an error reply.
constexpr std::uint32_t k50013 = kErrorBase + 50013;

// s is a reference into enlace. That holds because enlace is declared before it and so is
// constructed first.
class WebRoads : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"web_roads"};
  FakeWebService web;
  Enlace enlace;
  LinkState& s = enlace.state();

  // The message log is silenced and emptied so tests can count messages. The currency digits are
  // fixed at 2. The recorded requests are cleared after login and company setup, so each test sees
  // only its own requests.
  void SetUp() override {
    set_message_echo(false);
    clear_message_log();
    server_state().digitos_moneda = 2;  // as an installation sets "icurrdigits"
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
    s.codigo_empresa = "01";
    s.archivo_empresa = "Demo";
    s.empresa_web = "Demo";
    web.clear_requests();
  }
  void TearDown() override { set_message_echo(true); }

  // A missing request yields a placeholder text naming the command, so a failed find prints what
  // was absent.
  std::string document(const std::string& command) {
    auto r = web.last_command(command);
    return r ? r->documento() : "(no " + command + " request)";
  }
  // Items are numbered from 1 here, as the calls below show, and are cast to RecordObject for
  // property access.
  const RecordObject& item(ResultSet set, std::int32_t i) {
    return static_cast<const RecordObject&>(*s.collection(set).item(i).to_object());
  }
};

// The BUSCAR document must equal one built directly from the FILTER and ARCHIVO items. The
// builders therefore hand raw items to documento_peticion_campos, which escapes them once: "a&b"
// becomes "a&#38;b", not "a&#38;#38;b".
TEST_F(WebRoads, BuildersSendTheirItemsInOrderEscapedOnce) {
  web.answer_commands({{"BUSCAR", "1"}, {"UPDATE", "OK"}, {"FILTERUPDATE", "OK"},
                       {"FILTERBORRAR", "OK"}});
  EXPECT_EQ(BuscarWebTexto(s, "DESCRIPCION=Pago: enero", "EXTRA"), "1");
  EXPECT_EQ(document("BUSCAR"), documento_peticion_campos(s, "BUSCAR",
                                                          {"FILTER:DESCRIPCION=Pago: enero",
                                                           "ARCHIVO=EXTRA"}));
  EXPECT_NE(document("BUSCAR").find("<FILTER>DESCRIPCION=Pago: enero</FILTER>\r\n"
                                    "<ARCHIVO>EXTRA</ARCHIVO>"),
            std::string::npos);
  ActualizarWeb(s, "CUENTA=430", "1");
  EXPECT_NE(document("UPDATE").find("<CAMPOS>CUENTA=430</CAMPOS>\r\n<ARCHIVO>1</ARCHIVO>"),
            std::string::npos);
  ActualizarFiltroWeb(s, "CUENTA=430", "NOTAS=a&b", "EFECT");
  EXPECT_NE(document("FILTERUPDATE")
                .find("<FILTER>CUENTA=430</FILTER>\r\n<CAMPOS>NOTAS=a&#38;b</CAMPOS>\r\n"
                      "<ARCHIVO>EFECT</ARCHIVO>"),
            std::string::npos)
      << document("FILTERUPDATE");
  BorrarFiltroWeb(s, "CUENTA=430", "EFECT");
  EXPECT_NE(document("FILTERBORRAR").find("<FILTER>CUENTA=430</FILTER>\r\n<ARCHIVO>EFECT</ARCHIVO>"),
            std::string::npos);
}

// The letter case of "Error:" does not matter. The raised description is the whole reply.
TEST_F(WebRoads, BuilderErrorRepliesInAnyCaseRaise50013WithTheReply) {
  web.answer_commands({{"UPDATE", "Error: cuenta bloqueada"}});
  try {
    ActualizarWeb(s, "CUENTA=430", "1");
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), k50013);
    EXPECT_EQ(e.description(), "Error: cuenta bloqueada");
  }
}

// The header maps the field numbers in each line to columns. Field 5 picks the side: type 1 puts
// 121.5 in Debe, and type 2 puts the magnitude of -100.25 in Haber. The running balance starts
// from extract_balance: 0 + 121.5 - 100.25 = 21.25. The trailing line end adds no record, so the
// count is 2.
TEST_F(WebRoads, BuscarWebFillsTheExtractWithRunningBalance) {
  web.answer_commands({{"BUSCAR",
                        "1\t2\t3\t4\t5\t6\t7\t8\t14\t22\t19\r\n"
                        "A60115\t4300001\t000012\tFactura\t1\t121.5\t1\tB\t000\tF-1\tC01\r\n"
                        "\n"
                        "A60116\t4300001\t000013\tCobro\t2\t-100.25\t0\t1\t001\tR-1\tC02\r\n"}});
  s.extract_balance = 0;
  ASSERT_TRUE(BuscarWeb(s, "CUENTA=4300001", "2"));
  ASSERT_EQ(s.count(ResultSet::Extracto), 2);
  namespace x = rec::extracto;
  const RecordObject& a = item(ResultSet::Extracto, 1);
  EXPECT_EQ(a.text(x::Fecha), "A60115");
  EXPECT_EQ(a.text(x::Cuenta), "4300001");
  EXPECT_EQ(a.text(x::Asiento), "000012");
  EXPECT_EQ(a.at(x::Debe).to_double(), 121.5);
  EXPECT_EQ(a.at(x::Haber).to_double(), 0.0);
  EXPECT_EQ(a.text(x::Diario), "B");
  EXPECT_EQ(a.text(x::Referencia), "F-1");  // no CR kept at the end of the line
  EXPECT_EQ(a.at(x::REGISTRO).to_int32(), 0);
  const RecordObject& b = item(ResultSet::Extracto, 2);
  EXPECT_EQ(b.at(x::Debe).to_double(), 0.0);
  EXPECT_EQ(b.at(x::Haber).to_double(), 100.25);
  EXPECT_DOUBLE_EQ(b.at(x::Saldo).to_double(), 21.25);
  // Analytic lines: the account is field 19.
  s.extract_balance = 0;
  // Searching ARCHIVO "10" reads the account from field 19, so "C01" comes back as Cuenta.
  ASSERT_TRUE(BuscarWeb(s, "CUENTA=C01", "10"));
  EXPECT_EQ(item(ResultSet::Extracto, 1).text(x::Cuenta), "C01");
}

// The header has 33 columns: fields 1, 2, 3 and 12, then 14 unnumbered columns for the following
// debit periods, then field 13 and 14 more for the credit periods.
std::string plan_header() {
  std::string h = "1\t2\t3\t12";
  for (int i = 0; i < 14; ++i) h += "\t";
  h += "\t13";
  for (int i = 0; i < 14; ++i) h += "\t";
  return h;
}
// Holds code, title and level 3, then debits base to base+14 and credits -base to -(base+14).
// std::to_string gives six decimals, so base 1 writes "1.000000".
std::string plan_line(const std::string& code, double base) {
  std::string l = code + "\tTitulo " + code + "\t3";
  for (int p = 0; p < 15; ++p) l += "\t" + std::to_string(base + p);
  for (int p = 0; p < 15; ++p) l += "\t" + std::to_string(-base - p);
  return l;
}

// LeerPlan("43*", "3") joins the mask and the level into one FILTER and reads ARCHIVO 1. Periods
// count from 0: for code 4300001 at base 200, period 14 reads 214, and the first line's credit
// period 12 reads -100 - 12 = -112.
TEST_F(WebRoads, LeerPlanSendsItsFilterAndDecodesPeriods) {
  web.answer_commands({{"BUSCAR", plan_header() + "\r\n" + plan_line("430", 100) + "\r\n" +
                                      plan_line("4300001", 200) + "\r\n"}});
  EXPECT_TRUE(enlace.call("LeerPlan", {Variant("43*"), Variant("3")}).to_bool());
  EXPECT_NE(document("BUSCAR").find("<FILTER>CUENTA=43* AND NIVEL=3</FILTER>\r\n"
                                    "<ARCHIVO>1</ARCHIVO>"),
            std::string::npos);
  ASSERT_EQ(s.count(ResultSet::Plan), 2);
  EXPECT_EQ(item(ResultSet::Plan, 2).text(rec::plan::Cuenta), "4300001");
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(2), Variant(0)}).to_double(), 200);
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(2), Variant(14)}).to_double(), 214);
  EXPECT_EQ(enlace.call("PlanHaber", {Variant(1), Variant(12)}).to_double(), -112);
  EXPECT_EQ(item(ResultSet::Plan, 1).at(rec::plan::DebeDiciembre).to_double(), 112);

  // LeerPlanEx: a range, and a budget table with months after field 12.
  enlace.call("LeerPlanEx", {Variant(1), Variant("4"), Variant(""), Variant(""), Variant("49")});
  EXPECT_NE(document("BUSCAR").find("<FILTER>CUENTA&#62;=4 AND CUENTA&#60;=49</FILTER>"), std::string::npos);
  // This reply uses bare LF line ends. With ARCHIVO 6 and base 0, periods 0 to 12 read their
  // values (0, 1, 12). Debit period 13 reads 0 although the line holds 13, and credit period 1
  // reads 0 rather than -1.
  web.answer_commands({{"BUSCAR", plan_header() + "\n" + plan_line("600", 0) + "\n"}});
  EXPECT_TRUE(enlace.call("LeerPlanEx", {Variant(6), Variant("600")}).to_bool());
  EXPECT_NE(document("BUSCAR").find("<ARCHIVO>6</ARCHIVO>"), std::string::npos);
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(1), Variant(0)}).to_double(), 0);
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(1), Variant(1)}).to_double(), 1);
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(1), Variant(12)}).to_double(), 12);
  EXPECT_EQ(enlace.call("PlanDebe", {Variant(1), Variant(13)}).to_double(), 0);
  EXPECT_EQ(enlace.call("PlanHaber", {Variant(1), Variant(1)}).to_double(), 0);
}

// Decoding goes straight into a Collection, without a request.
TEST_F(WebRoads, PlanReplyFaults) {
  Collection out;
  const std::string good = plan_line("430", 1);
  std::string empty_amount = plan_line("431", 1);
  // The 9 characters replaced are the tab plus "1.000000", which empties the first debit cell of
  // the second line.
  empty_amount.replace(empty_amount.find("\t1.000000"), 9, "\t");
  // The empty amount raises 13 after the good line before it was added.
  EXPECT_EQ(error_of([&] { decode_plan_reply(out, plan_header() + "\n" + good + "\n" + empty_amount, 1); }),
            13u);
  EXPECT_EQ(out.count(), 1);  // the line before stays
  out.clear();
  // A line with only four cells against the 33-column header raises 9.
  EXPECT_EQ(error_of([&] { decode_plan_reply(out, plan_header() + "\n430\tx\t3\t1", 1); }), 9u);
  // Field 100 in the header raises 9, as columnas_respuesta does.
  EXPECT_EQ(error_of([&] { decode_plan_reply(out, "1\t2\t100\n", 1); }), 9u);
  // An empty reply yields zero lines and no error.
  EXPECT_EQ(decode_plan_reply(out, "", 1), 0u);
  web.answer_commands({{"BUSCAR", "ERROR no hay"}});
  EXPECT_EQ(error_of([&] { enlace.call("LeerPlan", {Variant("4")}); }), k50013);
}

// The chart decoder reads its amounts on its own (no strtod): every cell
// must give exactly the value leading_number() gives, the cells it refuses
// included.
TEST(PlanReplyAmounts, ReadAsLeadingNumberReadsThem) {
  // The cells cover signs, a leading space, trailing junk, d and D exponents, overflow, underflow,
  // a subnormal limit, long digit runs and values near rounding ties.
  const std::vector<std::string> cells = {
      "1", "-2.5", "+3", " 7", "12abc", ".5", "5.", "-.25", "1e3", "1E+2", "2d2", "3D-1",
      "4e", "4e+", "0.1", "1e400", "-1e400", "1e-400", "2.2250738585072014e-308",
      "123456789012345678901234567890", "1.2.3", "0.30000000000000004", "-0",
      "9007199254740993", std::string(70, '9') + ".5", "1" + std::string(80, '0') + "e-80"};
  // A line has 30 amount cells, 15 debit and 15 credit, and unused cells are filled with "0".
  ASSERT_LE(cells.size(), 30u);
  std::string line = "430\tx\t3";
  for (std::size_t c = 0; c < 30; ++c) line += "\t" + (c < cells.size() ? cells[c] : std::string("0"));
  Collection out;
  ASSERT_EQ(decode_plan_reply(out, plan_header() + "\n" + line, 1), 1u);
  const auto& r = static_cast<const RecordObject&>(*out.item(1).to_object());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    // -99 only marks the start. leading_number must overwrite it for the comparison to mean
    // anything.
    double expected = -99;
    ASSERT_TRUE(leading_number(cells[c], expected)) << cells[c];
    // The first 15 cells land in consecutive properties from DebeApertura, and the rest from
    // HaberApertura.
    const std::size_t property = c < 15 ? rec::plan::DebeApertura + c : rec::plan::HaberApertura + c - 15;
    const double got = r.at(property).to_double();
    // memcmp compares bits, so -0 against 0 or any last-bit difference fails.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << cells[c] << ": " << got << " vs " << expected;
  }
  // Each refused text, placed in the first debit cell, makes the decoder raise 13.
  for (const std::string bad : {"", "-", ".", "abc", "+.", " e5"}) {
    std::string refused = "430\tx\t3\t" + bad;
    for (int c = 1; c < 30; ++c) refused += "\t0";
    EXPECT_EQ(error_of([&] { decode_plan_reply(out, plan_header() + "\n" + refused, 1); }), 13u) << bad;
  }
}

// "51 General con recargo 21+5.2=26.2" gives code 51, the description up to "=", cuota 21, recargo
// 5.2 and total 26.2. With no "=" every rate is 0. A non-ASCII code such as "ñ1" stays whole.
TEST(WebVatTypes, TextsOfTheServiceList) {
  struct Case {
    const char* text;
    const char* code;
    const char* descripcion;
    double cuota, recargo, total;
  } cases[] = {
      {"01 General 21=21", "01", "General 21", 21, 0, 21},
      {"51 General con recargo 21+5.2=26.2", "51", "General con recargo 21+5.2", 21, 5.2, 26.2},
      {"A5 Reducido=10", "A5", "Reducido", 10, 0, 10},
      {"02 Sin tasa", "02", "Sin tasa", 0, 0, 0},
      {"0", "0", "", 0, 0, 0},
      {"", "", "", 0, 0, 0},
      {"ñ1 X=4", "ñ1", "X", 4, 0, 4},
  };
  for (const Case& c : cases) {
    const WebVatType t = parse_web_vat_type(c.text);
    EXPECT_EQ(t.code, c.code) << c.text;
    EXPECT_EQ(t.descripcion, c.descripcion) << c.text;
    EXPECT_EQ(t.cuota, c.cuota) << c.text;
    EXPECT_EQ(t.recargo, c.recargo) << c.text;
    EXPECT_EQ(t.total_rate, c.total) << c.text;
  }
}

// The types are in service order. Tiposiva counts positions from 1 in this order.
constexpr const char* kTypes =
    "<TIPOIVA><T>01 General 21=21</T><T>02 Reducido 10=10</T>"
    "<T>51 General con recargo 21+5.2=26.2</T></TIPOIVA>";

// Position 3 is type 51. Position 4 is past the list and raises 9. An empty position gives an
// empty TIPO, and an error reply raises 50013.
TEST_F(WebRoads, TiposivaTakesAPositionOfTheList) {
  web.answer_commands({{"LEERTIPOSIVA", kTypes}});
  ObjectRef t = enlace.call("Tiposiva", {Variant("3")}).to_object();
  EXPECT_EQ(t->get("TIPO").to_text(), "51");
  EXPECT_EQ(t->get("Descripción").to_text(), "General con recargo 21+5.2");
  EXPECT_EQ(t->get("Cuota").to_double(), 21);
  EXPECT_EQ(t->get("Recargo").to_double(), 5.2);
  EXPECT_EQ(error_of([&] { enlace.call("Tiposiva", {Variant("4")}); }), 9u);
  EXPECT_EQ(enlace.call("Tiposiva", {Variant("")}).to_object()->get("TIPO").to_text(), "");
  web.answer_commands({{"LEERTIPOSIVA", "ERROR sin sesion"}});
  EXPECT_EQ(error_of([&] { enlace.call("Tiposiva", {Variant("1")}); }), k50013);
}

// The same ApunteArgs is reused, so the second line keeps the first line's description and
// reference. The VAT rate "21.0" is matched to type 01 by its total rate.
void add_entry(LinkState& s) {
  ApunteArgs a;
  a.cuenta = "4300001";
  a.descripcion = "Factura \"F-1\"";
  a.tipo = 3;
  a.importe = 121.01;
  a.diario = "b";
  a.canal = "N";
  a.referencia = "F-1";
  anadir_apunte(s, a);
  a.cuenta = "7000001";
  a.tipo = 4;
  a.importe = 100;
  a.diario = "Z";
  a.canal = "002";
  a.notas = "nota";
  anadir_apunte(s, a);
  IvaArgs v;
  v.cuenta_cliente_proveedor = "4300001";
  v.cuenta_iva = "4770001";
  v.factura = "F-1";
  v.fecha_factura = "15/01/26";
  v.tipo_iva = "21.0";  // a rate: the type is found by its total
  v.srtc = "1";
  v.base = 100;
  v.total = 121.01;
  v.titulo = "Cliente";
  anadir_iva(s, v);
  CarteraArgs c;
  c.fecha_vencimiento = "15/02/26";
  c.cuenta = "4300001";
  c.cartera = "1";
  c.notas = "vto";
  c.importe = 121.01;
  anadir_cartera(s, c);
  anadir_analitica(s, AnaliticaArgs{.cuenta_contable = "7000001", .cuenta_analitica = "C01",
                                    .descripcion = "venta", .importe = 100});
}

// The expected document shows the conversions. Type 3 becomes TIPO 1 and type 4 becomes TIPO 2,
// each with a negated amount. Journal "b" becomes "B" and "Z" becomes "1". Channel "N" takes
// canal_trabajo 7 as "007". CUOTA 21.01 is TOTAL 121.01 minus BASE 100.
TEST_F(WebRoads, GrabarAsientoSendsTheWholeEntryAndEmptiesTheBuilder) {
  web.answer_commands({{"LEERTIPOSIVA", kTypes}, {"GRABARASIENTO", "OK"}});
  s.fecha_trabajo = "A60115";
  s.numero_trabajo = "000012";
  s.canal_trabajo = 7;
  add_entry(s);
  EXPECT_EQ(enlace.call("GrabarAsiento", {}).to_int32(), 0);
  EXPECT_EQ(
      document("GRABARASIENTO"),
      "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<GRABARASIENTO>\r\n"
      "<ID>SESION1</ID><EMPRESA>Demo</EMPRESA>\r\n<ASIENTOS>\r\n"
      "<ASIENTO NUMERO='000012' FECHA='15/01/06'>\r\n"
      "<APUNTES>\r\n"
      " <APUNTE CUENTA=\"4300001\" DESCRIPCION=\"Factura &quot;F-1&quot;\" REFERENCIA=\"F-1\" "
      "CANAL=\"007\" IMPORTE=\"-121.01\" TIPO=\"1\" NOTAS=\"\"  DIARIO=\"B\" />\r\n"
      " <APUNTE CUENTA=\"7000001\" DESCRIPCION=\"Factura &quot;F-1&quot;\" REFERENCIA=\"F-1\" "
      "CANAL=\"002\" IMPORTE=\"-100\" TIPO=\"2\" NOTAS=\"nota\"  DIARIO=\"1\" />\r\n"
      " <APUNTE CUENTA=\"\" DESCRIPCION=\"\" REFERENCIA=\"\" CANAL=\"\" IMPORTE=\"\" TIPO=\"\" "
      "NOTAS=\"\"  DIARIO=\"\" />\r\n"
      "</APUNTES>\r\n"
      "<IVAS>\r\n"
      " <IVA CUENTA=\"4300001\" FACTURA=\"F-1\" FECHA_FRA=\"15/01/26\" BASE=\"100\" TIPO=\"01\" "
      "CUOTA=\"21.01\" TOTAL=\"121.01\" ORDEN=\"\" TITULO=\"Cliente\" CTA_IVA=\"4770001\" />\r\n"
      "</IVAS>\r\n"
      "<CARTERAS>\r\n"
      " <CARTERA CUENTA=\"4300001\" CA=\"1\" NOTAS=\"vto\" FECHA_VTO=\"15/02/26\" TOTAL=\"121.01\" "
      "TITULO=\"\" />\r\n"
      "</CARTERAS>\r\n"
      "<ANALITICA>\r\n"
      " <ANALI CUENTA=\"7000001\" CODANALI=\"C01\" DESCRIPCION=\"venta\" IMPORTE=\"100\" "
      "TITULO=\"\" />\r\n"
      "</ANALITICA>\r\n"
      "</ASIENTO>\r\n</ASIENTOS>\r\n</GRABARASIENTO>");
  // After a successful save the builder is empty and no entry is in progress.
  EXPECT_EQ(s.count(ResultSet::Apuntes), 0);
  EXPECT_FALSE(s.asiento_en_curso);
  // Nothing in progress: nothing is sent.
  web.clear_requests();
  // With nothing in progress, GrabarAsiento returns 0 without sending a request.
  EXPECT_EQ(enlace.call("GrabarAsiento", {}).to_int32(), 0);
  EXPECT_TRUE(web.requests().empty());
}

TEST_F(WebRoads, VatAmountFromTheTypeWhenTotalIsZeroOrBaseIsZero) {
  web.answer_commands({{"LEERTIPOSIVA", kTypes}});
  IvaArgs v;
  v.cuenta_cliente_proveedor = "4300001";
  v.tipo_iva = "01";
  v.base = 100;
  v.total = 0;
  anadir_iva(s, v);
  v.tipo_iva = "51";
  v.base = 0;
  v.total = 126.2;
  anadir_iva(s, v);
  const EntryDocument e = entry_document_of_builder(s);
  ASSERT_EQ(e.ivas.size(), 2u);
  EXPECT_EQ(e.ivas[0][5], "21");
  EXPECT_EQ(e.ivas[1][3], "0");       // Base as the line has it
  EXPECT_EQ(e.ivas[1][5], "21");      // base 100 derived from 126.2 at 26.2 %
  EXPECT_EQ(e.ivas[1][4], "51");
}

// LEERTIPOSIVA is answered because VAT types are resolved against the service list before the
// document is built.
TEST_F(WebRoads, GrabarAsientoFailures) {
  web.answer_commands({{"LEERTIPOSIVA", kTypes}, {"GRABARASIENTO", "error: descuadre"}});
  s.fecha_trabajo = "A60115";
  s.numero_trabajo = "1";
  add_entry(s);
  try {
    enlace.call("GrabarAsiento", {});
    FAIL();
  } catch (const AutomationError& e) {
    // A save error reply raises kErrorBase + 50007, not 50013.
    EXPECT_EQ(e.number(), kErrorBase + 50007);
    EXPECT_EQ(e.description(), "error: descuadre");
  }
  EXPECT_EQ(s.count(ResultSet::Apuntes), 0);  // emptied before the document went

  // A type the service does not list: 50011 before anything changes.
  add_entry(s);
  IvaArgs v;
  v.cuenta_cliente_proveedor = "4300001";
  v.tipo_iva = "07";
  anadir_iva(s, v);
  web.clear_requests();
  try {
    enlace.call("GrabarAsiento", {});
    FAIL();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 50011u);
    EXPECT_EQ(e.description(), "Se ha pasado al servidor OLE un tipo de Iva que no existe: 07");
  }
  EXPECT_FALSE(web.last_command("GRABARASIENTO"));
  EXPECT_EQ(s.count(ResultSet::Iva), 2);
  EXPECT_TRUE(s.asiento_en_curso);
  EXPECT_EQ(item(ResultSet::Apuntes, 1).at(rec::apunte::TIPO).to_int32(), 3);  // line untouched
}

// The reply holds an unrelated OTRO element before C, an ASIENTO header, and four lists inside L
// whose item element names differ.
constexpr const char* kEntryReply =
    "<?xml version=\"1.0\"?>\r\n<R>\r\n"
    " <OTRO><X/></OTRO>\r\n"
    " <C><ASIENTO NUMERO=\"000012\" FECHA=\"15/01/26\"/>\r\n"
    "  <L><APUNTES>"
    "<A CUENTA=\"4300001\" DESCRIPCION=\"Factura\" TIPO=\"1\" IMPORTE=\"121.5\" DIARIO=\"1\" "
    "CANAL=\"000\" REFERENCIA=\"F-1\"/>"
    "<A CUENTA=\"7000001\" DESCRIPCION=\"Venta\" TIPO=\"2\" IMPORTE=\"100\" DIARIO=\"1\"/>"
    "</APUNTES>"
    "<APUNTESIVA><I CUENTA=\"4300001\" CTA_IVA=\"4770001\" FACTURA=\"F-1\" FECHA_FRA=\"15/01/26\" "
    "TIPO=\"01\" SRTC=\"1\" BASE=\"100\" TOTAL=\"121\" TITULO=\"Cliente\" NIF=\"B1\" ORDEN=\"7\"/>"
    "</APUNTESIVA>"
    "<APUNTESCARTERA><K FECHA_VTO=\"15/02/26\" CUENTA=\"4300001\" CA=\"1\" NOTAS=\"n\" "
    "TOTAL=\"121\"/></APUNTESCARTERA>"
    "<APUNTESANALI><N CUENTA=\"7000001\" CODANALI=\"C01\" DESCRIPCION=\"d\" TIPO=\"2\" "
    "IMPORTE=\"100\" DIARIO=\"1\"/></APUNTESANALI></L>\r\n"
    " </C>\r\n</R>";

// The request carries FECHA then ASIENTO. Each list fills its result set. A missing CANAL reads as
// empty, ORDEN fills NumeroOrden, and SII_Codigo comes out as "0000" although the reply has no
// such attribute. The entry's number and a working date are stored, and the entry is in progress.
TEST_F(WebRoads, LeerAsientoSendsDateAndNumberAndFillsTheBuilder) {
  web.answer_commands({{"LEERASIENTO", kEntryReply}});
  enlace.call("LeerAsiento", {Variant("15/01/26"), Variant("000012")});
  EXPECT_NE(document("LEERASIENTO").find("<FECHA>15/01/26</FECHA>\r\n<ASIENTO>000012</ASIENTO>"),
            std::string::npos)
      << document("LEERASIENTO");
  ASSERT_EQ(s.count(ResultSet::Apuntes), 2);
  EXPECT_EQ(s.count(ResultSet::Iva), 1);
  EXPECT_EQ(s.count(ResultSet::Cartera), 1);
  EXPECT_EQ(s.count(ResultSet::Analitica), 1);
  EXPECT_EQ(item(ResultSet::Apuntes, 1).at(rec::apunte::Importe).to_double(), 121.5);
  EXPECT_EQ(item(ResultSet::Apuntes, 2).text(rec::apunte::Canal), "");
  EXPECT_EQ(item(ResultSet::Iva, 1).text(rec::iva::NumeroOrden), "7");
  EXPECT_EQ(item(ResultSet::Iva, 1).text(rec::iva::SII_Codigo), "0000");
  EXPECT_EQ(item(ResultSet::Analitica, 1).at(rec::analitica::CuentaAnalitica).to_text(), "C01");
  EXPECT_EQ(s.numero_trabajo, "000012");
  EXPECT_EQ(s.fecha_trabajo, "C60115");
  EXPECT_TRUE(s.asiento_en_curso);

  // Navigation: the position item after the working date and number.
  web.answer_commands({{"LEERASIENTO", "<R/>"}});
  enlace.call("LeerProximoAsiento", {});
  EXPECT_NE(document("LEERASIENTO").find("<FECHA>15/01/26</FECHA>\r\n<ASIENTO>000012</ASIENTO>\r\n"
                                         "<POSICION>PROXIMO</POSICION>"),
            std::string::npos);
  EXPECT_EQ(s.count(ResultSet::Apuntes), 0);
  enlace.call("LeerPrimerAsiento", {});
  EXPECT_NE(document("LEERASIENTO").find("<FECHA></FECHA>\r\n<ASIENTO></ASIENTO>\r\n"
                                         "<POSICION>PRIMERO</POSICION>"),
            std::string::npos);
  web.answer_commands({{"LEERASIENTO", "ERROR: no hay asientos"}});
  EXPECT_EQ(error_of([&] { enlace.call("LeerUltimoAsiento", {}); }), k50013);
}

// A reply that is not XML adds nothing and logs one message without raising. An empty IMPORTE
// raises 13, and TIPO 300 raises 6.
TEST_F(WebRoads, EntryReplyFaults) {
  leer_respuesta_asiento(s, "no es xml");
  EXPECT_EQ(s.count(ResultSet::Apuntes), 0);
  EXPECT_EQ(message_log().size(), 1u);
  EXPECT_EQ(error_of([&] {
              leer_respuesta_asiento(
                  s, "<R><C><ASIENTO/><L><APUNTES><A CUENTA=\"1\" IMPORTE=\"\"/></APUNTES></L></C></R>");
            }),
            13u);
  EXPECT_EQ(error_of([&] {
              leer_respuesta_asiento(
                  s, "<R><C><ASIENTO/><L><APUNTES><A TIPO=\"300\" IMPORTE=\"1\"/></APUNTES></L></C></R>");
            }),
            6u);
}

// A cancelled entry returns 0. The reference is sent as "REFERENCIA=" plus the text, colon
// included. On an error reply, cancelling by reference raises kErrorBase + 50010, while the other
// two cancellations raise 50013.
TEST_F(WebRoads, CancellingSendsItsItemsAndRaisesItsNumbers) {
  web.answer_commands({{"ANULARASIENTO", "OK"}});
  EXPECT_EQ(enlace.call("AnularAsiento", {Variant("15/01/26"), Variant("000012")}).to_int32(), 0);
  EXPECT_NE(document("ANULARASIENTO").find("<FECHA>15/01/26</FECHA>\r\n<ASIENTO>000012</ASIENTO>"),
            std::string::npos);
  EXPECT_TRUE(enlace.call("AnularApuntePorReferencia", {Variant("F-1: a")}).to_bool());
  EXPECT_NE(document("ANULARASIENTO").find("<REFERENCIA>REFERENCIA=F-1: a</REFERENCIA>"),
            std::string::npos);
  web.answer_commands({{"ANULARASIENTO", "ERROR: bloqueado"}});
  EXPECT_EQ(error_of([&] { enlace.call("AnularAsiento", {Variant("15/01/26"), Variant("1")}); }),
            k50013);
  EXPECT_EQ(error_of([&] { enlace.call("AnularApuntePorReferencia", {Variant("F-1")}); }),
            kErrorBase + 50010);
  EXPECT_EQ(error_of([&] { enlace.call("AnularApuntePorRegistro", {Variant(5)}); }), k50013);
}

}  // namespace
}  // namespace brivane

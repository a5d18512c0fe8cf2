// The request documents, byte for byte, and the two senders against the
// fake service: what the service reads back is exactly what was built.

#include <gtest/gtest.h>

#include "link/errors.h"
#include "support/error_of.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"
#include "web/soap_client.h"
#include "web/web_login.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

using testing_support::error_of;
using testing_support::FakeReply;
using testing_support::FakeRequest;
using testing_support::FakeWebService;

// Every request document starts with this declaration line and its CRLF, so the expected documents
// below begin with it.
constexpr const char* kDecl = "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n";

// Ampersand, angle brackets and every code from 127 up become decimal references. Characters in
// the Windows-1252 table use that byte value, so € gives 128. Other characters use their code
// point. Quotes and tab pass through.
TEST(EscaparXml, EscapesAmpersandAnglesAndEveryCodeAbove126) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"A&B<C>", "A&#38;B&#60;C&#62;"},
      {"año", "a&#241;o"},
      {"&#38;", "&#38;#38;"},               // escaped again, never taken as a reference
      {"precio 5€", "precio 5&#128;"},      // the Windows-1252 code, not the code point
      {"x\x7fy", "x&#127;y"},
      {"ÑÑ<<", "&#209;&#209;&#60;&#60;"},   // every occurrence
      {"日", "&#26085;"},                   // outside Windows-1252: its code point
      {"a\"b'c\td", "a\"b'c\td"},           // unchanged: not special in element text
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escapar_xml(c.in), c.out) << c.in;
}

// Only the session id is set, to "S1", so the ID element of each document is known and the other
// elements depend on what each test adds.
struct Session {
  LinkState s;
  Session() { s.id_sesion = "S1"; }
};

// With no folder, company or value, the document holds only the text after the command tag and the
// ID, with no CRLF inside the command element.
TEST(DocumentoPeticion, EmptyRequestIsTheDeclarationAndTheCommandWithItsIdOnly) {
  Session x;
  EXPECT_EQ(documento_peticion(x.s, "LEEREMPRESAS", "", "", ""),
            std::string(kDecl) + "<LEEREMPRESAS><ID>S1</ID></LEEREMPRESAS>");
}

// The order is: escaped text, ID, CARPETA, EMPRESA, VALOR, with a CRLF after each of the last
// three. A non-empty fifth argument replaces archivo_empresa in EMPRESA.
TEST(DocumentoPeticion, FolderCompanyAndValueFollowTheIdEachWithCrlf) {
  Session x;
  x.s.carpeta = "Despacho";
  x.s.archivo_empresa = "Nueva S.L.";
  EXPECT_EQ(documento_peticion(x.s, "GETTOTAL", "AÑO", "cl&ve", ""),
            std::string(kDecl) +
                "<GETTOTAL>A&#209;O<ID>S1</ID><CARPETA>Despacho</CARPETA>\r\n"
                "<EMPRESA>Nueva S.L.</EMPRESA>\r\n<VALOR>cl&#38;ve</VALOR>\r\n</GETTOTAL>");
  // A company given explicitly wins over the open one.
  EXPECT_NE(documento_peticion(x.s, "X", "", "", "Otra").find("<EMPRESA>Otra</EMPRESA>"),
            std::string::npos);
}

// The value is escaped before it is wrapped, so the injected tags arrive as text inside VALOR and
// no second EMPRESA appears.
TEST(DocumentoPeticion, NoValueCanCloseItsElementOrAddOneOfItsOwn) {
  Session x;
  const std::string doc = documento_peticion(
      x.s, "EMPRESAEXISTS", "E", "x</VALOR><EMPRESA>otra</EMPRESA><VALOR>", "E");
  EXPECT_EQ(doc.find("<EMPRESA>otra"), std::string::npos);
  EXPECT_NE(doc.find("<VALOR>x&#60;/VALOR&#62;&#60;EMPRESA&#62;otra"), std::string::npos);
}

// ID and EMPRESA each take their own line. An item splits at whichever of ':' or '=' comes first:
// "FILTER:CUENTA=430" gives FILTER holding "CUENTA=430". An empty item is skipped.
TEST(DocumentoPeticionCampos, ItemsBecomeElementsSplitAtTheirFirstSeparator) {
  Session x;
  x.s.archivo_empresa = "E1";
  EXPECT_EQ(documento_peticion_campos(x.s, "BUSCAR", {"FILTER:CUENTA=430", "", "ARCHIVO=1"}),
            std::string(kDecl) +
                "<BUSCAR>\r\n<ID>S1</ID>\r\n<EMPRESA>E1</EMPRESA>\r\n"
                "<FILTER>CUENTA=430</FILTER>\r\n<ARCHIVO>1</ARCHIVO>\r\n</BUSCAR>");
  // "=" before ":" makes "=" the separator; the value keeps what follows.
  EXPECT_NE(documento_peticion_campos(x.s, "C", {"VALOR=a:b"}).find("<VALOR>a:b</VALOR>"),
            std::string::npos);
  // A value holding its separator again arrives whole.
  EXPECT_NE(documento_peticion_campos(x.s, "C", {"CAMPOS:DESCRIPCION=Pago: fra 3"})
                .find("<CAMPOS>DESCRIPCION=Pago: fra 3</CAMPOS>"),
            std::string::npos);
  // Items are escaped.
  EXPECT_NE(documento_peticion_campos(x.s, "C", {"ASIENTO:a<b&ñ"})
                .find("<ASIENTO>a&#60;b&#38;&#241;</ASIENTO>"),
            std::string::npos);
  // An item with neither separator raises error 9.
  EXPECT_EQ(error_of([&] { documento_peticion_campos(x.s, "C", {"SINSEPARADOR"}); }), 9u);
}

// The header's field numbers index the result, whose value is the column. Here "3\t1\t17\tx" maps
// field 3 to column 0, 1 to 1 and 17 to 2. An unlisted field reads 0, and 100 or a negative field
// raises 9.
TEST(ColumnasRespuesta, MapsFieldNumbersToColumns) {
  const auto c = columnas_respuesta("3\t1\t17\tx");
  EXPECT_EQ(c[3], 0);
  EXPECT_EQ(c[1], 1);
  EXPECT_EQ(c[17], 2);
  EXPECT_EQ(c[0], 3);  // a field without a number names entry 0
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(error_of([] { columnas_respuesta("1\t100"); }), 9u);
  EXPECT_EQ(error_of([] { columnas_respuesta("-1"); }), 9u);
}

// Members are built in declaration order, so root exists before the fake service and the state.
class Senders : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"web_requests"};
  FakeWebService web;
  LinkState s;

  void SetUp() override {
    // An empty return is the successful login. Every Senders test starts logged in against the
    // fake service.
    ASSERT_EQ(iniciar_sesion_web(s, "u", "p", web.base_url()), "");
  }
};

// The fake service rebuilds the document from the SOAP body, and it must equal
// documento_peticion's output for the same state and arguments. The texto argument travels empty,
// and CR bytes appear in the body as &#13; references.
TEST_F(Senders, TheServiceReadsBackTheDocumentByteForByte) {
  s.carpeta = "C1";
  s.archivo_empresa = "Empresa & Cía";
  web.answer_commands({{"GETTOTAL", "13"}});
  EXPECT_EQ(enviar_peticion(s, "GETTOTAL", "AÑO", "v"), "13");
  auto r = web.last_command("GETTOTAL");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->documento(), documento_peticion(s, "GETTOTAL", "AÑO", "v", ""));
  EXPECT_NE(r->documento().find("</CARPETA>\r\n<EMPRESA>"), std::string::npos);
  EXPECT_EQ(r->args.at("texto"), "");
  EXPECT_EQ(r->header("SOAPAction"), "\"urn:brivane-enlace/QVWebService\"");
  EXPECT_EQ(r->header("Content-Type"), "text/xml; charset=utf-8");
  // The carriage returns travel as references, so no parser can drop them.
  EXPECT_NE(r->body.find("&#13;"), std::string::npos);
}

// The reply keeps its CRLFs, markup and non-ASCII text unchanged through both senders.
TEST_F(Senders, RepliesComeBackExactlyIncludingLineEndsAndMarkup) {
  const std::string reply = "1\t2\r\n<Empresas>&amp;</Empresas>\r\nÑ";
  web.answer_commands({{"BUSCAR", reply}});
  EXPECT_EQ(enviar_peticion(s, "BUSCAR", ""), reply);
  EXPECT_EQ(enviar_peticion_campos(s, "BUSCAR", {"ARCHIVO=1"}), reply);
}

// A reply starting with "error" in any letter case makes enviar_peticion_campos raise kErrorBase +
// 50013, with the reply as its description.
TEST_F(Senders, CamposRaisesOnAnErrorReplyInAnyCase) {
  web.answer_commands({{"GETGUID", "error: no existe"}});
  try {
    enviar_peticion_campos(s, "GETGUID", {"ASIENTO:1"});
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kErrorBase + 50013);
    EXPECT_EQ(e.description(), "error: no existe");
  }
}

// For a SOAP fault, enviar_peticion returns a text starting "ERROR:" that holds the fault text.
// enviar_peticion_campos instead raises kSoapErrorNumber from SoapClient.
TEST_F(Senders, TransportFailuresAreErrorRepliesOfEnviarPeticionAndErrorsOfCampos) {
  web.on_request([](const FakeRequest&) { return FakeReply::fault("disco lleno"); });
  const std::string reply = enviar_peticion(s, "LEEREMPRESAS", "");
  EXPECT_EQ(reply.rfind("ERROR:", 0), 0u) << reply;
  EXPECT_NE(reply.find("disco lleno"), std::string::npos);
  try {
    enviar_peticion_campos(s, "GETGUID", {"ASIENTO:1"});
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kSoapErrorNumber);
    EXPECT_EQ(e.source(), "SoapClient");
  }
}

// A fresh LinkState has no client, and the reply is still an "ERROR:" text, not an exception.
TEST(EnviarPeticion, WithoutLoginTheUninitialisedClientGivesAnErrorReply) {
  LinkState s;
  const std::string reply = enviar_peticion(s, "LEEREMPRESAS", "");
  EXPECT_EQ(reply.rfind("ERROR:", 0), 0u) << reply;
}

}  // namespace
}  // namespace brivane

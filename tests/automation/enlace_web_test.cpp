// The link object on the web road, against the fake service: login, user
// and folders, the company operations and the entry identifiers, reached
// by name as a client reaches them.

#include <gtest/gtest.h>

#include "automation/enlace.h"
#include "link/errors.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "store/settings.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"

namespace brivane {
namespace {

using testing_support::FakeReply;
using testing_support::FakeRequest;
using testing_support::FakeWebService;
using testing_support::log_in;

// What an AutomationError carries that the tests compare; number 0 with empty texts means the call
// raised nothing.
struct Raised {
  std::uint32_t number = 0;
  std::string source, description;
};

// Runs f and returns the raised error's number, source and description, or a default Raised when f
// returns normally; exceptions other than AutomationError are not caught.
template <typename F>
Raised raised(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return {e.number(), e.source(), e.description()};
  }
  return {};
}

// Texts of a Collection's items in order; a value holding no Collection gives an empty vector, so
// a missing list and an empty one compare the same.
std::vector<std::string> texts_of(const Variant& v) {
  std::vector<std::string> out;
  auto c = std::dynamic_pointer_cast<Collection>(v.to_object());
  if (!c) return out;
  for (const Variant& item : c->items()) out.push_back(item.to_text());
  return out;
}

// Link errors are offsets from kErrorBase, so base(50013) is kErrorBase + 50013; the cases that
// compare raw numbers such as 50900, 50200 or 9 do not use it.
constexpr std::uint32_t base(std::uint32_t n) { return kErrorBase + n; }

class EnlaceWeb : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"enlace_web"};
  FakeWebService web;
  // Each test gets its own temporary root, fake service and link object, built in this declaration
  // order.
  std::shared_ptr<Enlace> e = create_enlace();
  // Direct access to the link's state, used to check what Login stored and to plant a company
  // before a call.
  LinkState& s() { return e->state(); }

  // Logs in and opens company "Nueva" whose code is 03, year 13, opening
  // month 07.
  void open_company() {
    log_in(*e, web);
    // The replies an opening needs: existence, the stored password (empty), company code 03, year
    // 13 and opening month 07.
    web.answer_requests({{"EMPRESAEXISTS", "SI"},
                         {"GETTOTAL PASSWORD1", ""},
                         {"GETTOTAL Comun", "03"},
                         {"GETTOTAL A&#209;O", "13"},
                         {"GETTOTAL APERTURA", "07"}});
    e->call("AbrirEmpresa", {Variant("Nueva"), Variant("pw")});
    // The login and opening requests are dropped so each test inspects only the requests of its
    // own calls.
    web.clear_requests();
  }
};

// ---- Login, Usuario -----------------------------------------------------------

TEST_F(EnlaceWeb, LoginStoresTheReplyAndListsTheServicesCompanies) {
  // The reply is six tab-separated fields read back below as session id, a field not checked here,
  // user type, user number, folder and web company.
  web.login_reply = "SES-9\tx\t01\t12\tDespacho\tEmpresaLogin";
  // The empty <E></E> is skipped and &amp; is decoded, so two names are listed.
  web.answer_commands({{"LEEREMPRESAS", "<Empresas><E>Uno</E><E></E><E>Dos &amp; Tres</E></Empresas>"}});
  e->call("Login", {Variant("ana"), Variant("secreta"), Variant(web.base_url() + "/")});
  EXPECT_TRUE(s().modo_web);
  EXPECT_EQ(s().id_sesion, "SES-9");
  EXPECT_EQ(s().tipo_usuario, "01");
  EXPECT_EQ(e->get("Usuario").to_text(), "12");
  EXPECT_EQ(e->get("Carpeta").to_text(), "Despacho");
  EXPECT_EQ(s().empresa_web, "EmpresaLogin");
  EXPECT_EQ(texts_of(e->get("Empresas")), (std::vector<std::string>{"Uno", "Dos & Tres"}));

  // Exactly two requests: the ID operation with user and password, then LEEREMPRESAS carrying the
  // new session id and folder.
  const auto reqs = web.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].operation, "ID");
  EXPECT_EQ(reqs[0].args.at("usuario"), "ana");
  EXPECT_EQ(reqs[0].args.at("password"), "secreta");
  EXPECT_EQ(reqs[1].command(), "LEEREMPRESAS");
  EXPECT_EQ(reqs[1].element("ID"), "SES-9");
  EXPECT_EQ(reqs[1].element("CARPETA"), "Despacho");
}

TEST_F(EnlaceWeb, RefusedLoginsLeaveTheObjectLocal) {
  // Each refused reply with the error it raises; a null source or description is not compared.
  // User type 02 gives base(50013), an ERROR: reply gives plain 50900 with the reply as text, and
  // a reply of fewer than six fields gives 9.
  struct Case {
    const char* reply;
    std::uint32_t number;
    const char* source;
    const char* description;
  } cases[] = {
      {"SES\t\t02\t07\t\t", base(50013), "Quirvana OLE Server",
       "Solo administradores o usuarios limitados (tipo 01) pueden acceder al web service"},
      {"ERROR: usuario o clave incorrectos", 50900, "", "ERROR: usuario o clave incorrectos"},
      {"SES\t\t00\t07", 9, nullptr, nullptr},  // fewer than six fields
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    web.login_reply = c.reply;
    const Raised r = raised([&] { log_in(*e, web); });
    EXPECT_EQ(r.number, c.number) << r.description;
    if (c.source) {
      EXPECT_EQ(r.source, c.source);
    }
    if (c.description) {
      EXPECT_EQ(r.description, c.description);
    }
    // After every refusal the object stays local: no web mode, no session id, and Usuario keeps
    // its default "99".
    EXPECT_FALSE(s().modo_web);
    EXPECT_EQ(s().id_sesion, "");
    EXPECT_EQ(e->get("Usuario").to_text(), "99");
  }
}

// A second log_in aimed at another service still uses the first: web's login reply gives the new
// session, its WSDL is fetched once, and the other service gets no request.
TEST_F(EnlaceWeb, ALaterLoginKeepsTheFirstService) {
  log_in(*e, web);
  FakeWebService other;
  web.login_reply = "SES2\t\t00\t08\t\t";
  log_in(*e, other);
  EXPECT_EQ(s().id_sesion, "SES2");
  EXPECT_EQ(web.wsdl_fetches(), 1);
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(EnlaceWeb, LoginClosesALocalCompanySoNoRequestNamesItsDescriptor) {
  // A local company is planted in the state to show that Login forgets it.
  s().codigo_empresa = "01";
  s().archivo_empresa = "/datos/EMP01.BVT";
  s().carpeta_empresa = "/datos/";
  log_in(*e, web);
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "");
  // element tests false when the request carries no such element, so LEEREMPRESAS named no
  // company.
  EXPECT_FALSE(web.last_command("LEEREMPRESAS")->element("EMPRESA"));
}

TEST_F(EnlaceWeb, UsuarioIsWrittenWithAtLeastTwoDigits) {
  EXPECT_EQ(e->get("Usuario").to_text(), "99");
  // Digits are kept with at least two, padded with a zero; no digits gives "00", and a leading
  // blank and trailing non-digits are dropped, so " 5x" gives "05".
  for (auto [in, out] : {std::pair{"7", "07"}, {"123", "123"}, {"abc", "00"}, {" 5x", "05"}}) {
    e->let("Usuario", {Variant(in)});
    EXPECT_EQ(e->get("Usuario").to_text(), out) << in;
  }
}

// ---- Carpeta, LeerCarpetas ------------------------------------------------------

TEST_F(EnlaceWeb, FoldersNeedTheWebLinkAndNameTheServicesHost) {
  // Without a web link the folder getter, its setter and LeerCarpetas each raise base(50015).
  for (auto call : std::vector<std::function<void()>>{
           [&] { e->get("Carpeta"); }, [&] { e->let("Carpeta", {Variant("X")}); },
           [&] { e->call("LeerCarpetas"); }}) {
    const Raised r = raised(call);
    EXPECT_EQ(r.number, base(50015));
    EXPECT_EQ(r.description, "Esta opción solo está disponible con enlace a localhost");
  }
  // With a URLWEB setting the message names the host of that URL instead of localhost.
  GuardarAjuste("URLWEB", "https://contabilidad.example:9443/");
  EXPECT_EQ(raised([&] { e->call("LeerCarpetas"); }).description,
            "Esta opción solo está disponible con enlace a contabilidad.example");
}

TEST_F(EnlaceWeb, AnAdministratorListsAndSelectsFolders) {
  log_in(*e, web);
  // A company name is set in the state so the folders request can be checked to carry it.
  s().archivo_empresa = "Nueva";
  web.answer_commands({{"LEERCARPETASQUIRVANA2", "Central,Sucursal Norte,Otra"}});
  EXPECT_EQ(texts_of(e->call("LeerCarpetas")),
            (std::vector<std::string>{"Central", "Sucursal Norte", "Otra"}));
  EXPECT_EQ(web.last_command("LEERCARPETASQUIRVANA2")->element("EMPRESA"), "Nueva");

  web.clear_requests();
  // The folder matches "Sucursal Norte" in any case but is stored as written; the company is
  // forgotten and the new folder's companies are listed again.
  e->let("Carpeta", {Variant("sucursal norte")});
  EXPECT_EQ(e->get("Carpeta").to_text(), "sucursal norte");
  EXPECT_EQ(s().archivo_empresa, "");
  // The company is forgotten before the folders are read, and the
  // companies are listed again, in the new folder.
  EXPECT_FALSE(web.last_command("LEERCARPETASQUIRVANA2")->element("EMPRESA"));
  EXPECT_EQ(web.last_command("LEEREMPRESAS")->element("CARPETA"), "sucursal norte");

  // A name not in the folder list leaves the folder as it was and raises nothing.
  e->let("Carpeta", {Variant("Ninguna")});
  EXPECT_EQ(e->get("Carpeta").to_text(), "sucursal norte");

  // An ERROR: reply is raised as base(50013) with the reply text as description.
  web.answer_commands({{"LEERCARPETASQUIRVANA2", "ERROR: sin permiso"}});
  const Raised r = raised([&] { e->call("LeerCarpetas"); });
  EXPECT_EQ(r.number, base(50013));
  EXPECT_EQ(r.description, "ERROR: sin permiso");
}

TEST_F(EnlaceWeb, ALimitedUserSeesOnlyItsFolderAndCannotChangeIt) {
  // User type 01 with folder "Propia": LeerCarpetas answers from the login reply without a
  // request, and changing the folder raises base(50016).
  web.login_reply = "SES\t\t01\t07\tPropia\t";
  log_in(*e, web);
  web.clear_requests();
  EXPECT_EQ(texts_of(e->call("LeerCarpetas")), (std::vector<std::string>{"Propia"}));
  EXPECT_TRUE(web.requests().empty());
  const Raised r = raised([&] { e->let("Carpeta", {Variant("Otra")}); });
  EXPECT_EQ(r.number, base(50016));
  EXPECT_EQ(r.description, "Esta opción solo está disponible para administradores");
}

// ---- Companies ------------------------------------------------------------------

TEST_F(EnlaceWeb, AbrirEmpresaTakesTheCompanyFromTheService) {
  log_in(*e, web);
  web.answer_requests({{"EMPRESAEXISTS", "SI"},
                       {"GETTOTAL PASSWORD1", ""},
                       {"GETTOTAL Comun", "03"},
                       {"GETTOTAL A&#209;O", "13"},
                       {"GETTOTAL APERTURA", "07"}});
  // The name holds & and an accented letter, which go out as numeric character references.
  e->call("AbrirEmpresa", {Variant("Nueva & Cía"), Variant("pw")});
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "03");
  EXPECT_EQ(e->call("MesInicioEjercicio").to_text(), "07");
  // With year 13 and opening month 07, month 6 falls in the following calendar year, so "14".
  EXPECT_EQ(e->call("año", {Variant(std::int16_t{6})}).to_text(), "14");
  EXPECT_EQ(e->call("Empresa").to_text(), "Nueva & Cía");

  const FakeRequest exists = *web.last_command("EMPRESAEXISTS");
  // During the opening the name goes as both text and EMPRESA, and the password as VALOR.
  EXPECT_EQ(exists.text(), "Nueva &#38; C&#237;a");
  EXPECT_EQ(exists.element("VALOR"), "pw");
  EXPECT_EQ(exists.element("EMPRESA"), "Nueva &#38; C&#237;a");
  const FakeRequest apertura = *web.last_command("GETTOTAL");
  EXPECT_EQ(apertura.element("VALOR"), "pw");

  // Later requests name the opened company.
  web.answer_commands({{"GETTOTAL", "B12345678"}});
  // After the opening, requests name the company in EMPRESA and no longer carry the password.
  EXPECT_EQ(e->get("Config", {Variant("NIF")}).to_text(), "B12345678");
  EXPECT_EQ(web.last_command("GETTOTAL")->element("EMPRESA"), "Nueva &#38; C&#237;a");
  EXPECT_FALSE(web.last_command("GETTOTAL")->element("VALOR"));
}

// Each case gives replies up to the failing step: NO or an ERROR: reply on existence or code gives
// base(50001), the error text appended after CRLF; a stored password not matching gives
// base(50004); an empty code gives base(50002). No company is left open after any of them.
TEST_F(EnlaceWeb, AbrirEmpresaErrorsLeaveNoCompanyOpen) {
  log_in(*e, web);
  struct Case {
    std::map<std::string, std::string> replies;
    std::uint32_t number;
    const char* description;
  } cases[] = {
      {{{"EMPRESAEXISTS", "NO"}}, base(50001), "Empresa Quirvana no existe: \nX"},
      {{{"EMPRESAEXISTS", "ERROR: caído"}}, base(50001),
       "Empresa Quirvana no existe: \r\nX\r\nERROR: caído"},
      {{{"EMPRESAEXISTS", "SI"}, {"GETTOTAL PASSWORD1", "abcd"}}, base(50004),
       "Password Empresa Quirvana no válido: \nX"},
      {{{"EMPRESAEXISTS", "SI"}, {"GETTOTAL PASSWORD1", ""}, {"GETTOTAL Comun", "ERROR: x"}},
       base(50001), "Empresa Quirvana no existe: \r\nX\r\nERROR: x"},
      {{{"EMPRESAEXISTS", "SI"}, {"GETTOTAL PASSWORD1", ""}, {"GETTOTAL Comun", ""},
        {"GETTOTAL", "13"}},
       base(50002), "Número Empresa Quirvana no válido: \nX"},
  };
  for (const Case& c : cases) {
    web.answer_requests(c.replies);
    const Raised r = raised([&] { e->call("AbrirEmpresa", {Variant("X"), Variant("pw")}); });
    EXPECT_EQ(r.number, c.number) << r.description;
    EXPECT_EQ(r.description, c.description);
    EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "");
  }
}

// Stored "ab" accepts "ab", while "ab  x", "ab" followed by blanks and more text, is refused with
// base(50004).
TEST_F(EnlaceWeb, AStoredPasswordMatchesItsBlankPaddedForm) {
  log_in(*e, web);
  // The bare GETTOTAL key answers the remaining GETTOTAL requests of the opening with "01".
  web.answer_requests({{"EMPRESAEXISTS", "SI"}, {"GETTOTAL PASSWORD1", "ab"}, {"GETTOTAL", "01"}});
  e->call("AbrirEmpresa", {Variant("X"), Variant("ab")});
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "01");
  EXPECT_EQ(raised([&] { e->call("AbrirEmpresa", {Variant("X"), Variant("ab  x")}); }).number,
            base(50004));
}

// Without switches CrearEmpresa sends a default switch string carrying the given year as /A:14,
// and returns the service's reply.
TEST_F(EnlaceWeb, CreatingACompanySendsTheSwitches) {
  log_in(*e, web);
  web.answer_commands({{"CREAREMPRESA", "Nueva2"}});
  EXPECT_EQ(e->call("CrearEmpresa", {Variant("Nueva2"), Variant("2014")}).to_text(), "Nueva2");
  const FakeRequest r = *web.last_command("CREAREMPRESA");
  EXPECT_EQ(r.text(), "Nueva2");
  EXPECT_EQ(r.element("VALOR"), "/A:14 /N:12345 /X:0010 /M:1 /P:01 /Z:-1 /I:0");

  // AbrirEmpresa with /C creates through CREAREMPRESA, sending the switches as written, and
  // args[1] is replaced by the service's reply.
  std::vector<Variant> args{Variant("Nueva3"), Variant("/C /A:13")};
  e->invoke("AbrirEmpresa", InvokeKind::Method, args);
  EXPECT_EQ(web.last_command("CREAREMPRESA")->element("VALOR"), "/C /A:13");
  EXPECT_EQ(args[1].to_text(), "Nueva2");  // the service's reply

  // A refused creation raises base(50013) naming the fake service's host instead of the reply
  // text.
  web.answer_commands({{"CREAREMPRESA", "ERROR: cupo agotado"}});
  const Raised r2 = raised([&] { e->call("CrearEmpresa", {Variant("N")}); });
  EXPECT_EQ(r2.number, base(50013));
  EXPECT_EQ(r2.description, "Esta opción no está disponible con enlace a 127.0.0.1");
}

TEST_F(EnlaceWeb, ConfigurationValuesGoThroughGetTotalAndPutTotal) {
  log_in(*e, web);
  // With no company open, Config answers with a message text rather than raising.
  EXPECT_EQ(e->get("Config", {Variant("NIF")}).to_text(), "No hay una empresa abierta");
  open_company();
  web.answer_commands({{"GETTOTAL", "v"}, {"PUTTOTAL", "OK"}});
  // The key goes as the text and the value as VALOR, escaped as numeric character references.
  e->let("Config", {Variant("NIF"), Variant("B1 & <2>")});
  const FakeRequest put = *web.last_command("PUTTOTAL");
  EXPECT_EQ(put.text(), "NIF");
  EXPECT_EQ(put.element("VALOR"), "B1 &#38; &#60;2&#62;");

  // The third argument sets the EMPRESA the PUTTOTAL is for.
  e->call("PUT_TOTAL", {Variant("Global_Dir"), Variant("/g/"), Variant("Otra")});
  EXPECT_EQ(web.last_command("PUTTOTAL")->element("EMPRESA"), "Otra");
  EXPECT_EQ(e->call("GET_TOTAL", {Variant("Global_Dir")}).to_text(), "v");
  // PreviousYearCompany asks GETTOTAL for "Empresa Anterior" and returns the reply as it comes,
  // with no folder added.
  EXPECT_EQ(e->call("PreviousYearCompany").to_text(), "v");
  EXPECT_EQ(web.last_command("GETTOTAL")->text(), "Empresa Anterior");

  const auto lines = texts_of(e->get("LeerConfig"));
  // The web list holds 71 name and value lines, every value being the canned "v".
  ASSERT_EQ(lines.size(), 71u);
  EXPECT_EQ(lines.front(), "Comun_Brivane\tv");
  EXPECT_EQ(lines.back(), "CriteriodeCaja\tv");

  // Error replies to either command make each configuration call raise base(50013).
  web.answer_commands({{"PUTTOTAL", "ERROR: solo lectura"}, {"GETTOTAL", "ERROR: no"}});
  for (auto call : std::vector<std::function<void()>>{
           [&] { e->let("Config", {Variant("NIF"), Variant("x")}); },
           [&] { e->get("Config", {Variant("NIF")}); }, [&] { e->get("LeerConfig"); },
           [&] { e->call("EmpresaAñoAnterior"); }}) {
    EXPECT_EQ(raised(call).number, base(50013));
  }
}

// ---- Entry numbers and identifiers ------------------------------------------------

TEST_F(EnlaceWeb, EntryDatesAndIdentifiersComeFromTheService) {
  log_in(*e, web);
  // Before a company is open, GetFechas raises base(50006) and a Guid write raises plain 50200.
  EXPECT_EQ(raised([&] { e->call("GetFechas", {Variant("1")}); }).number, base(50006));
  EXPECT_EQ(raised([&] { e->let("Guid", {Variant("1"), Variant("g")}); }).number, 50200u);
  open_company();

  // Replies are tab-separated; the empty fields of GETFECHAS are dropped, leaving two dates.
  web.answer_commands({{"GETFECHAS", "131231\t\t140101\t"},
                       {"GETASIENTOS", "000001\t000007"},
                       {"GETGUID", "guid-1"},
                       {"SETGUID", "OK"}});
  EXPECT_EQ(texts_of(e->call("GetFechas", {Variant("000001")})),
            (std::vector<std::string>{"131231", "140101"}));
  EXPECT_EQ(web.last_command("GETFECHAS")->element("ASIENTO"), "000001");
  EXPECT_EQ(texts_of(e->call("GetAsientos", {Variant("g&1")})),
            (std::vector<std::string>{"000001", "000007"}));
  EXPECT_EQ(web.last_command("GETASIENTOS")->element("GUID"), "g&#38;1");
  EXPECT_EQ(e->get("Guid", {Variant("000001")}).to_text(), "guid-1");
  // An empty GUID is still sent through SETGUID, with empty VALOR and the company in EMPRESA.
  e->let("Guid", {Variant("000001"), Variant("")});
  const FakeRequest set = *web.last_command("SETGUID");
  EXPECT_EQ(set.element("ASIENTO"), "000001");
  EXPECT_EQ(set.element("VALOR"), "");
  EXPECT_EQ(set.element("EMPRESA"), "Nueva");

  // An empty entry number reads back as "(Auto)".
  e->let("Número", {Variant("")});
  EXPECT_EQ(e->get("Número").to_text(), "(Auto)");

  // Error replies, in either case of "error", make the reads raise base(50013) with the reply as
  // text, while a failed Guid write raises 50200 with its own message.
  web.answer_commands({{"GETFECHAS", "ERROR: a"}, {"GETASIENTOS", "Error: b"},
                       {"GETGUID", "ERROR: c"}, {"SETGUID", "ERROR: d"}});
  const Raised f = raised([&] { e->call("GetFechas", {Variant("1")}); });
  EXPECT_EQ(f.number, base(50013));
  EXPECT_EQ(f.description, "ERROR: a");
  EXPECT_EQ(raised([&] { e->call("GetAsientos", {Variant("1")}); }).number, base(50013));
  EXPECT_EQ(raised([&] { e->get("Guid", {Variant("1")}); }).number, base(50013));
  const Raised g = raised([&] { e->let("Guid", {Variant("1"), Variant("x")}); });
  EXPECT_EQ(g.number, 50200u);
  EXPECT_EQ(g.description, "Error al crear un GUID");
}

// Closing sends no request, as the list cleared by open_company stays empty, and afterwards
// GetFechas raises base(50006) as with no company open.
TEST_F(EnlaceWeb, CerrarEmpresaForgetsTheWebCompany) {
  open_company();
  e->call("CerrarEmpresa");
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "");
  EXPECT_EQ(raised([&] { e->call("GetFechas", {Variant("1")}); }).number, base(50006));
  EXPECT_TRUE(web.requests().empty());
}

}  // namespace
}  // namespace brivane

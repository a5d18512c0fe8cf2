// The link object of the web-only library: before Login nothing reaches a
// company, after it the web road works as in the full library.

#include <gtest/gtest.h>

#include "automation/enlace.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"

#ifndef BRIVANE_WEB_ONLY
#error "this test is built against the web-only library"
#endif

namespace brivane {
namespace {

using testing_support::FakeWebService;

// Runs f and turns an AutomationError it throws into its number and description; a call that
// returns normally gives {0, ""}, so a zero number means nothing was raised, while other exception
// types are not caught.
std::pair<std::uint32_t, std::string> raised(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return {e.number(), e.description()};
  }
  return {0, ""};
}

// Gives the item count when the value holds a Collection, and -1 for no object or another type, so
// an empty list (0) is told apart from a value that is not a list.
std::int32_t count_of(const Variant& v) {
  auto c = std::dynamic_pointer_cast<Collection>(v.to_object());
  return c ? c->count() : -1;
}

TEST(EnlaceWebOnly, BeforeLoginNothingReachesACompany) {
  testing_support::TempRoot root("enlace_web_only_before");
  auto e = create_enlace();
  // Before Login the companies list is an empty collection, not a missing object.
  EXPECT_EQ(count_of(e->get("Empresas")), 0);
  auto r = raised([&] { e->call("AbrirEmpresa", {Variant("Nueva"), Variant("")}); });
  // With no session yet, opening a company is refused with kErrorBase + 50017, the base-offset
  // form the library raises.
  EXPECT_EQ(r.first, kErrorBase + 50017);
  EXPECT_EQ(r.second, "Debe asignar un nombre de usuario y password antes de proseguir");
  // Creation has only the web road, which nothing has opened yet.
  r = raised([&] { e->call("CrearEmpresa", {Variant("Nueva")}); });
  EXPECT_EQ(r.first, kErrorBase + 50013);
  EXPECT_EQ(r.second, "Esta opción no está disponible con enlace a localhost");
  // Entry queries answer with empty collections instead of errors, Guid reads back empty, and a
  // Guid write is taken without raising.
  EXPECT_EQ(count_of(e->call("GetFechas", {Variant("1")})), 0);
  EXPECT_EQ(count_of(e->call("GetAsientos", {Variant("g")})), 0);
  EXPECT_EQ(e->get("Guid", {Variant("1")}).to_text(), "");
  e->let("Guid", {Variant("1"), Variant("g")});
  // LoadEmpresas raises 438, a plain number not offset by kErrorBase.
  EXPECT_EQ(raised([&] { e->call("LoadEmpresas"); }).first, 438u);
}

TEST(EnlaceWebOnly, AfterLoginTheCompanyOperationsWork) {
  testing_support::TempRoot root("enlace_web_only_after");
  FakeWebService web;
  auto e = create_enlace();
  // Replies are registered before log_in and keyed by command, or by command plus its text as in
  // "GETTOTAL NIF", so the opening and the later calls each find theirs.
  web.answer_requests({{"LEEREMPRESAS", "<Empresas><e>Nueva</e></Empresas>"},
                       {"EMPRESAEXISTS", "SI"},
                       {"GETTOTAL PASSWORD1", ""},
                       {"GETTOTAL Comun", "02"},
                       {"GETTOTAL A&#209;O", "13"},
                       {"GETTOTAL APERTURA", "01"},
                       {"GETTOTAL NIF", "B1"},
                       {"GETFECHAS", "131231"}});
  testing_support::log_in(*e, web);
  // The one company comes from the LEEREMPRESAS reply read at login.
  EXPECT_EQ(count_of(e->get("Empresas")), 1);
  e->call("AbrirEmpresa", {Variant("Nueva"), Variant("")});
  // The company number is the "GETTOTAL Comun" reply, "02".
  EXPECT_EQ(e->call("NumeroEmpresa").to_text(), "02");
  EXPECT_EQ(e->get("Config", {Variant("NIF")}).to_text(), "B1");
  EXPECT_EQ(count_of(e->call("GetFechas", {Variant("1")})), 1);
  // 31/12/13 is accepted because the year reply is 13, and reads back as "131231".
  e->let("Fecha", {Variant("31/12/13")});
  EXPECT_EQ(e->get("Fecha").to_text(), "131231");
}

}  // namespace
}  // namespace brivane

// The two operations of the service without HTTP: login replies, sessions
// and their expiry, folders a user may reach, the failed-login brake, and
// what the answerer is given.

#include <gtest/gtest.h>

#include <filesystem>

#include "service/request_heading.h"
#include "shell_fixture.h"

namespace brivane::testing_support {
namespace {

using service::ServiceReply;

// Splits on every tab and keeps empty fields: "a\t\tb" gives three fields, a trailing tab gives an
// empty last field, and "" gives one empty field.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    if (tab == std::string::npos) return out;
    from = tab + 1;
  }
}

using ServiceLogin = ServiceFixture;

// The reply has six tab-separated fields: identifier, empty, type "01", user, the user's folder
// and an empty company.
TEST_F(ServiceLogin, ReplyCarriesIdentifierTypeUserFolderAndEmptyCompany) {
  const ServiceReply r = core->login("luis", "clave-luis", "10.0.0.1");
  ASSERT_EQ(r.outcome, "ok") << r.result;
  const std::vector<std::string> f = fields(r.result);
  ASSERT_EQ(f.size(), 6u);
  EXPECT_GE(f[0].size(), 22u);  // at least 128 random bits in base64
  EXPECT_EQ(f[1], "");
  EXPECT_EQ(f[2], "01");
  EXPECT_EQ(f[3], "luis");
  EXPECT_EQ(f[4], "Despacho");
  EXPECT_EQ(f[5], "");
  // Every login gets its own identifier.
  EXPECT_NE(log_in("luis", "clave-luis"), f[0]);
}

TEST_F(ServiceLogin, RefusalsSayNothingAboutWhichNamesExist) {
  // The two attempts come from different addresses, so neither adds to the other's failure count.
  const ServiceReply wrong = core->login("ana", "otra", "10.0.0.2");
  const ServiceReply unknown = core->login("nadie", "otra", "10.0.0.3");
  EXPECT_EQ(wrong.result, "ERROR: Usuario o contraseña no válidos");
  EXPECT_EQ(unknown.result, wrong.result);
  EXPECT_EQ(wrong.outcome, "login-refused");
}

TEST_F(ServiceLogin, UserTypeAboveLimitedIsRefusedWithTheClientsMessage) {
  const ServiceReply r = core->login("eva", "clave-eva", "10.0.0.1");
  EXPECT_EQ(r.result,
            "ERROR: Solo administradores o usuarios limitados (tipo 01) pueden acceder al web service");
}

// The core is not recreated, so the users file must be read again at login and on each request for
// the edits to count.
TEST_F(ServiceLogin, UsersFileChangesTakeEffectWithoutARestart) {
  const std::string id = log_in("luis", "clave-luis");
  service::UsersFile f = service::UsersFile::parse(fixture_users_text());
  f.remove("luis");
  write_users(f.text());
  EXPECT_EQ(core->login("luis", "clave-luis", "10.0.0.1").outcome, "login-refused");
  // A removed user's identifier is dead too.
  EXPECT_EQ(core->request(request_doc("QUIEN", id, "Despacho")).outcome, "no-session");
}

// The failure brake traced. Failures one to three are plain refusals, and the fourth blocks the
// address for one second.
TEST_F(ServiceLogin, RepeatedFailuresFromOneAddressAreSlowedDown) {
  const std::string addr = "192.0.2.7";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(core->login("ana", "mala", addr).outcome, "login-refused");
  // The fourth failure blocks the address for a second, the fifth for two.
  EXPECT_EQ(core->login("ana", "mala", addr).outcome, "login-refused");
  // Still inside that second, so the right password is refused before any check.
  ServiceReply blocked = core->login("ana", "clave-ana", addr);
  EXPECT_EQ(blocked.outcome, "throttled");  // even the right password is not checked
  EXPECT_EQ(blocked.result.rfind("ERROR: Demasiados intentos", 0), 0u) << blocked.result;
  EXPECT_EQ(core->login("ana", "clave-ana", "192.0.2.8").outcome, "ok");  // other addresses are not
  // 1001 ms passes the one-second block, and the fifth failure now blocks for two seconds.
  now_ms += 1001;
  EXPECT_EQ(core->login("ana", "mala", addr).outcome, "login-refused");
  now_ms += 1001;
  // Only 1001 of those 2000 ms have passed.
  EXPECT_EQ(core->login("ana", "clave-ana", addr).outcome, "throttled");
  now_ms += 1001;
  // 2002 ms after the fifth failure the block has ended.
  EXPECT_EQ(core->login("ana", "clave-ana", addr).outcome, "ok");
  // A success clears the count.
  EXPECT_EQ(core->login("ana", "mala", addr).outcome, "login-refused");
  // The count restarted after the success, so a single failure does not block the address.
  EXPECT_EQ(core->login("ana", "clave-ana", addr).outcome, "ok");
}

using ServiceSessions = ServiceFixture;

TEST_F(ServiceSessions, EveryRequestNeedsAValidIdentifier) {
  const std::string id = log_in("ana", "clave-ana");
  std::string forged = id;
  // Index 5 is set to 'A' or 'B', whichever differs, so the identifier is still valid base64 but
  // no longer matches.
  forged[5] = forged[5] == 'A' ? 'B' : 'A';
  const struct {
    const char* name;
    std::string doc;
  } cases[] = {
      {"no ID element", "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<QUIEN></QUIEN>"},
      {"empty ID", request_doc("QUIEN", "")},
      {"an altered identifier", request_doc("QUIEN", forged)},
      {"not base64", request_doc("QUIEN", "<<>>")},
      {"an identifier of another key", request_doc("QUIEN", [&] {
         // A Sessions built over the same tables but with a fresh random key issues a well-formed
         // identifier this core must reject. The time argument is in seconds.
         service::Sessions other(service::random_session_key(), *tables, {});
         return other.issue("ana", now_ms / 1000);
       }())},
  };
  for (const auto& c : cases) {
    const ServiceReply r = core->request(c.doc);
    EXPECT_EQ(r.outcome, "no-session") << c.name;
    EXPECT_EQ(r.result, "ERROR: Sesión no válida o caducada; inicie sesión de nuevo") << c.name;
  }
  // No refused request reaches the answerer.
  EXPECT_EQ(answerer.calls(), 0u);
  // A request without a folder gets "user|type|" with an empty last field.
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).result, "ana|00|");
}

// Uses 20 minutes apart keep the identifier alive, so the default idle limit lies between 20 and
// 31 minutes.
TEST_F(ServiceSessions, IdleIdentifierExpiresAndStaysExpired) {
  const std::string id = log_in("ana", "clave-ana");
  for (int i = 0; i < 3; ++i) {  // used every 20 minutes: alive for an hour
    now_ms += 20 * 60 * 1000;
    EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "ok") << i;
  }
  now_ms += 31 * 60 * 1000;
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "no-session");
  // Once expired, a later request does not revive the identifier.
  now_ms += 1000;
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "no-session");
}

TEST_F(ServiceSessions, IdleLimitFollowsThePolicy) {
  make_core({.idle_seconds = 60});
  const std::string id = log_in("ana", "clave-ana");
  // A 59 s gap is within the 60 s limit. The following 61 s gap exceeds it even though the
  // identifier was just used.
  now_ms += 59 * 1000;
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "ok");
  now_ms += 61 * 1000;
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "no-session");
}

TEST_F(ServiceSessions, MaximumAgeHoldsHoweverOftenTheIdentifierIsUsed) {
  make_core({.idle_seconds = 3600, .max_age_seconds = 2 * 3600});
  const std::string id = log_in("ana", "clave-ana");
  // Four uses 30 minutes apart reach exactly two hours and are still accepted. One more minute
  // passes the maximum age, though the idle gap is only a minute.
  for (int i = 0; i < 4; ++i) {
    now_ms += 30 * 60 * 1000;
    EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "ok") << i;
  }
  now_ms += 60 * 1000;
  EXPECT_EQ(core->request(request_doc("QUIEN", id)).outcome, "no-session");
}

TEST_F(ServiceSessions, ASharedKeyLetsAnotherInstanceAcceptTheIdentifier) {
  const std::string id = log_in("ana", "clave-ana");
  service::SharedTables* peer_tables = service::make_shared_tables();
  // Another instance: its own tables, the same key.
  service::Sessions peer(key, *peer_tables, {.accept_peer_sessions = true});
  EXPECT_EQ(peer.check(id, now_ms / 1000).verdict, service::SessionVerdict::Valid);
  EXPECT_EQ(peer.check(id, now_ms / 1000).user, "ana");
  // Without the shared-secret rule an instance takes only what it issued.
  service::Sessions lone(key, *service::make_shared_tables(), {});
  // With the same key but default options, an identifier absent from its own tables is reported as
  // Expired.
  EXPECT_EQ(lone.check(id, now_ms / 1000).verdict, service::SessionVerdict::Expired);
  // An identifier the peer saw expire does not come back there.
  EXPECT_EQ(peer.check(id, now_ms / 1000 + 31 * 60).verdict, service::SessionVerdict::Expired);
  EXPECT_EQ(peer.check(id, now_ms / 1000 + 31 * 60 + 1).verdict, service::SessionVerdict::Expired);
}

using ServiceFolders = ServiceFixture;

TEST_F(ServiceFolders, LimitedUserReachesOnlyItsOwnFolder) {
  const std::string id = log_in("luis", "clave-luis");
  EXPECT_EQ(core->request(request_doc("QUIEN", id, "Despacho")).result, "luis|01|Despacho");
  // Case differs from the users file and is still accepted.
  EXPECT_EQ(core->request(request_doc("QUIEN", id, "DESPACHO")).outcome, "ok");  // case as the client's
  for (const char* other : {"Otra", "Despacho/../Otra", "../outside", "/tmp"}) {
    const ServiceReply r = core->request(request_doc("QUIEN", id, other));
    EXPECT_EQ(r.outcome, "denied") << other;
    EXPECT_EQ(r.result, "ERROR: Acceso denegado a la carpeta") << other;
  }
  // Only the two accepted requests ("Despacho" and "DESPACHO") reach the answerer.
  EXPECT_EQ(answerer.calls(), 1u + 1u);
  // The answerer learns the folder from the users file, never the document.
  EXPECT_EQ(answerer.seen.back().call.folder, "Despacho");
  EXPECT_EQ(answerer.seen.back().call.data_dir, std::filesystem::canonical(data).string());
}

TEST_F(ServiceFolders, AdministratorsFolderMustLeadInsideDataDir) {
  // A link inside the data folder that points outside must be refused, as must a folder that does
  // not exist.
  std::filesystem::create_directory_symlink(outside, data / "Enlace");
  const std::string id = log_in("ana", "clave-ana");
  EXPECT_EQ(core->request(request_doc("QUIEN", id, "Otra")).outcome, "ok");
  for (const char* bad : {"..", "../outside", "/etc", "Enlace", "Otra/../../outside", "NoExiste"}) {
    EXPECT_EQ(core->request(request_doc("QUIEN", id, bad)).outcome, "denied") << bad;
  }
}

TEST_F(ServiceFolders, UsersFolderLeadingOutsideRefusesTheUser) {
  std::filesystem::create_directory_symlink(outside, data / "Fuera");
  service::UsersFile f = service::UsersFile::parse(fixture_users_text());
  service::UserEntry luis = *f.find("luis");
  luis.folder = "Fuera";
  f.put(luis);
  write_users(f.text());
  const ServiceReply r = core->login("luis", "clave-luis", "10.0.0.1");
  EXPECT_EQ(r.outcome, "denied");
  EXPECT_EQ(r.result, "ERROR: La carpeta del usuario no está disponible");
  // The refusal must not reveal where the link points.
  EXPECT_EQ(r.result.find(outside.string()), std::string::npos);
  // Nor can such a folder be written into the file by hand.
  for (const char* bad : {"../outside", "/etc", "a/../../b"}) {
    EXPECT_TRUE(service::invalid_folder(bad)) << bad;
  }
  // A hand-written users line with a folder that climbs out of the data folder makes parsing
  // throw.
  EXPECT_THROW(service::UsersFile::parse("luis\t$argon2id$x\t01\t../outside\n"), std::runtime_error);
}

TEST_F(ServiceFolders, AFolderTurnedIntoALinkAfterLoginIsRefused) {
  const std::string id = log_in("luis", "clave-luis");
  // The folder is swapped for a link after login, so folders must be checked again on each
  // request, before the answerer is called.
  std::filesystem::remove_all(data / "Despacho");
  std::filesystem::create_directory_symlink(outside, data / "Despacho");
  EXPECT_EQ(core->request(request_doc("QUIEN", id, "Despacho")).outcome, "denied");
  EXPECT_EQ(answerer.calls(), 0u);
}

using ServiceAnswers = ServiceFixture;

TEST_F(ServiceAnswers, AnswererFailureBecomesAGenericError) {
  const std::string id = log_in("ana", "clave-ana");
  // A command the answerer fails on becomes a generic message, with no details of the failure.
  const ServiceReply r = core->request(request_doc("FALLA", id));
  EXPECT_EQ(r.result, "ERROR: Error interno del servicio");
  EXPECT_EQ(r.outcome, "error");
}

TEST(RequestHeading, ReadsCommandIdentifierAndFolderAsTheClientWritesThem) {
  const struct {
    std::string doc, command;
    std::optional<std::string> id, folder;
  } cases[] = {
      {"<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<LEEREMPRESAS><ID>abc</ID></LEEREMPRESAS>", "LEEREMPRESAS",
       "abc", std::nullopt},
      // Escaped text before the ID cannot pose as an element.
      {"<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<GETTOTAL>&#60;ID&#62;x<ID>id1</ID><CARPETA>D</CARPETA>\r\n"
       "</GETTOTAL>",
       "GETTOTAL", "id1", "D"},
      {"<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<ALTA>\r\n<ID>i</ID>\r\n<CAMPO>1</CAMPO>\r\n</ALTA>", "ALTA", "i",
       std::nullopt},
      {"no document", "", std::nullopt, std::nullopt},
  };
  // Text without a root element yields an empty command and neither an identifier nor a folder.
  for (const auto& c : cases) {
    const service::RequestHeading d = service::read_request_heading(c.doc);
    EXPECT_EQ(d.command, c.command) << c.doc;
    EXPECT_EQ(d.id, c.id) << c.doc;
    EXPECT_EQ(d.folder, c.folder) << c.doc;
  }
}

}  // namespace
}  // namespace brivane::testing_support

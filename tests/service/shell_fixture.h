// Test helper of the service's tests: a DATA_DIR with two web folders, a
// users file, and the service's parts wired together in this process, with
// a stand-in answerer that records the calls it gets.
//
//   users   ana   "clave-ana"   00  (DATA_DIR itself)
//           luis  "clave-luis"  01  Despacho
//           eva   "clave-eva"   02  Despacho  (a type the service refuses)
//   folders DATA_DIR/Despacho, DATA_DIR/Otra; OUTSIDE (beside DATA_DIR)
//
// The password hashes are made once per test program (Argon2id is slow by
// design).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/login_throttle.h"
#include "service/password_hash.h"
#include "service/service_core.h"
#include "service/sessions.h"
#include "service/shared_tables.h"
#include "service/users_file.h"
#include "support/temp_root.h"

namespace brivane::testing_support {

// The answerer's stand-in: records every call; answers "LEEREMPRESAS" with
// no company, "LEERCARPETASQUIRVANA2" with "Despacho,Otra", "QUIEN" with
// the caller's fields, "FALLA" by throwing (with a path in the message),
// anything else with "OK <command>".
struct RecordingAnswerer {
  struct Seen {
    service::ServiceCall call;
    std::string documento;
  };
  std::mutex mutex;
  std::vector<Seen> seen;

  std::string answer(const service::ServiceCall& c, const std::string& doc);
  service::Answerer function() {
    return [this](const service::ServiceCall& c, const std::string& d) { return answer(c, d); };
  }
  std::size_t calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return seen.size();
  }
};

inline std::string command_of(const std::string& doc) {
  std::size_t at = doc.find("?>");
  at = doc.find('<', at == std::string::npos ? 0 : at + 2);
  const std::size_t end = doc.find_first_of("> ", at);
  return at == std::string::npos ? std::string() : doc.substr(at + 1, end - at - 1);
}

inline std::string RecordingAnswerer::answer(const service::ServiceCall& c, const std::string& doc) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({c, doc});
  }
  const std::string cmd = command_of(doc);
  if (cmd == "LEEREMPRESAS") return "<Empresas></Empresas>";
  if (cmd == "LEERCARPETASQUIRVANA2") return "Despacho,Otra";
  if (cmd == "QUIEN") return c.user + "|" + c.user_type + "|" + c.folder;
  if (cmd == "FALLA") throw std::runtime_error("cannot open /etc/brivane/secret-place/books.dat");
  return "OK " + cmd;
}

// The users file text of the fixture, hashed once.
inline const std::string& fixture_users_text() {
  static const std::string text = [] {
    service::UsersFile f;
    f.put({"ana", service::hash_password("clave-ana"), "00", ""});
    f.put({"luis", service::hash_password("clave-luis"), "01", "Despacho"});
    f.put({"eva", service::hash_password("clave-eva"), "02", "Despacho"});
    return f.text();
  }();
  return text;
}

// A request document as the client's EnviarPeticion builds it.
inline std::string request_doc(const std::string& command, const std::string& id,
                               const std::string& folder = "") {
  std::string d = "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<" + command + "><ID>" + id + "</ID>";
  if (!folder.empty()) d += "<CARPETA>" + folder + "</CARPETA>\r\n";
  return d + "</" + command + ">";
}

class ServiceFixture : public ::testing::Test {
 protected:
  TempRoot root{"service"};
  std::filesystem::path data = root.path() / "books";
  std::filesystem::path outside = root.path() / "outside";
  std::filesystem::path users_path = root.path() / "users";
  service::SharedTables* tables = service::make_shared_tables();
  service::SessionKey key = service::random_session_key();
  std::unique_ptr<service::Sessions> sessions;
  std::unique_ptr<service::LoginThrottle> throttle;
  RecordingAnswerer answerer;
  std::unique_ptr<service::ServiceCore> core;
  std::atomic<std::int64_t> now_ms{1'700'000'000'000};

  ServiceFixture() {
    std::filesystem::create_directories(data / "Despacho");
    std::filesystem::create_directories(data / "Otra");
    std::filesystem::create_directories(outside);
    write_users(fixture_users_text());
    make_core({});
  }

  void make_core(service::SessionPolicy policy) {
    sessions = std::make_unique<service::Sessions>(key, *tables, policy);
    throttle = std::make_unique<service::LoginThrottle>(*tables);
    core = std::make_unique<service::ServiceCore>(data.string(), users_path.string(), *sessions, *throttle,
                                                  answerer.function());
    core->clock_ms = [this] { return now_ms.load(); };
  }

  void write_users(const std::string& text) {
    std::ofstream(users_path) << text;
    // Another time stamp, so that the service sees the change at once.
    std::filesystem::last_write_time(users_path, std::filesystem::last_write_time(users_path) +
                                                     std::chrono::seconds(++users_generation));
  }

  // The identifier of a login that must succeed.
  std::string log_in(const std::string& user, const std::string& password) {
    const service::ServiceReply r = core->login(user, password, "10.0.0.1");
    EXPECT_EQ(r.outcome, "ok") << r.result;
    return r.result.substr(0, r.result.find('\t'));
  }

  int users_generation = 0;
};

}  // namespace brivane::testing_support

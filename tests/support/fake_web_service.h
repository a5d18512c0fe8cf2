// Test helper: a hosted service on 127.0.0.1 that answers the link object's
// two web methods the way a test tells it to.
//
// FakeWebService listens on a free port (port 0, so tests run side by side),
// over plain HTTP or, given a certificate and key, over HTTPS. It serves
//   GET  /qvenlace.asmx?wsdl   a WSDL 1.1 document whose soap:address is
//                              base_url() + "/qvenlace.asmx" (set_wsdl()
//                              replaces it);
//   POST /qvenlace.asmx        the operations "ID" and "QVWebService".
// Every POST is recorded (FakeRequest: operation, its arguments decoded from
// the envelope, the raw body and the headers) before it is answered. The
// answer comes from the test's handler (on_request()); when the handler
// gives none, the service answers
//   "ID"            login_reply (by default an administrator, session
//                   "SESION1", user 07, no folder, no company);
//   "LEEREMPRESAS"  "<Empresas></Empresas>";
//   anything else   "ERROR: the fake service has no answer for <command>".
// FakeReply::text() is a normal reply; FakeReply::fault() a SOAP fault with
// HTTP 500; FakeReply::raw() any status and body, for malformed replies.
//
// log_in() logs a link object in against the service.
//
// Link with the target brivane_fake_web_service (tests/support/CMakeLists.txt).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch.h"
#include "platform/variant.h"

namespace brivane::testing_support {

struct FakeRequest {
  std::string operation;                     // "ID" or "QVWebService"
  std::map<std::string, std::string> args;   // element name -> text, as decoded
  std::string body;                          // the raw envelope
  std::multimap<std::string, std::string> headers;

  // The decoded `documento` of a QVWebService call ("" for others).
  const std::string& documento() const;
  // The command of a QVWebService call: the outer element of its document
  // ("LEEREMPRESAS"); "ID" for the login method.
  std::string command() const;
  // The text of an EnviarPeticion document: what lies between the opening
  // command tag and "<ID>", as sent (escaped).
  std::string text() const;
  // The content of the document's first <name> element, as sent; nothing
  // when the document has none.
  std::optional<std::string> element(const std::string& name) const;
  // The header value (first of that name, case ignored); "" when absent.
  std::string header(const std::string& name) const;
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "text/xml; charset=utf-8";

  // The reply envelope to `operation` carrying `text`.
  static FakeReply text(const std::string& operation, const std::string& text);
  // A SOAP 1.1 fault (HTTP 500) with `faultstring`.
  static FakeReply fault(const std::string& faultstring);
  static FakeReply raw(int status, std::string body,
                       std::string content_type = "text/xml; charset=utf-8");
};

class FakeWebService {
 public:
  using Handler = std::function<std::optional<FakeReply>(const FakeRequest&)>;

  FakeWebService();                                                 // HTTP
  FakeWebService(const std::string& cert_file, const std::string& key_file);  // HTTPS
  ~FakeWebService();
  FakeWebService(const FakeWebService&) = delete;
  FakeWebService& operator=(const FakeWebService&) = delete;

  // "http://127.0.0.1:PORT" (https for the secure service); no trailing "/".
  std::string base_url() const;
  int port() const { return port_; }

  // The test's answers: return a reply, or nothing for the default answer.
  void on_request(Handler h);
  // A handler answering QVWebService by command: reply text per command.
  void answer_commands(std::map<std::string, std::string> replies);
  // The same by command and text ("GETTOTAL AÑO", as sent, escaped):
  // looked up as command + " " + text() first, then as the command alone.
  void answer_requests(std::map<std::string, std::string> replies);

  std::string login_reply = "SESION1\t\t00\t07\t\t";
  void set_wsdl(std::string wsdl);

  std::vector<FakeRequest> requests() const;
  // The last recorded QVWebService request with `command` (nothing when none).
  std::optional<FakeRequest> last_command(const std::string& command) const;
  void clear_requests();
  int wsdl_fetches() const;

  // The WSDL the service serves for its own address: the one `brivane serve`
  // serves (src/service/wsdl.h).
  static std::string wsdl_for(const std::string& endpoint);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  bool secure_ = false;
};

// Logs `enlace` in against `web` (Login with the service's address).
inline void log_in(DispatchObject& enlace, FakeWebService& web, const std::string& user = "usuario",
                   const std::string& password = "clave") {
  enlace.call("Login", {Variant(user), Variant(password), Variant(web.base_url())});
}

}  // namespace brivane::testing_support

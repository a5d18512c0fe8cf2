// The service over HTTP in this process: the wire form the client expects
// (checked with the client's own SOAP code and with the link object logging
// in), faults, the body bound, idle connections, the description's address
// and the access log.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation/enlace.h"
#include "platform/collection.h"
#include "service/access_log.h"
#include "service/http_server.h"
#include "shell_fixture.h"
#include "web/soap_client.h"

namespace brivane::testing_support {
namespace {

class HttpServiceTest : public ServiceFixture {
 protected:
  std::filesystem::path log_path = root.path() / "access.log";
  // Declared after log_path on purpose: members are initialised in declaration order, so the path
  // already holds root/access.log when the AccessLog is built from it.
  std::unique_ptr<service::AccessLog> log = std::make_unique<service::AccessLog>(log_path.string());
  // Stays null until start(), so the destructor can tell a test that never started the service.
  std::unique_ptr<service::HttpService> http;
  std::thread thread;
  int port = 0;

  // Every test calls this first; an ASSERT failure inside it only returns from start(), not from
  // the test.
  void start(service::HttpLimits limits = {}) {
    // The service's clock is set to wall time in milliseconds since the epoch, so times taken
    // while these tests run come from the real clock.
    core->clock_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
    http = std::make_unique<service::HttpService>(*core, *log, "", "", limits);
    // Port 0 lets the system choose a free loopback port; bind returns the one it got, and
    // anything not above 0 fails here.
    port = http->bind("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    // run() blocks on its own thread; the spin below waits for running() so no request is sent
    // before the service is accepting.
    thread = std::thread([this] { http->run(); });
    while (!http->running()) std::this_thread::yield();
  }
  // Stop comes before join: the thread only ends when run() returns, so joining first would wait
  // forever. A test that already joined leaves the thread unjoinable and the join is skipped.
  ~HttpServiceTest() override {
    if (http) http->stop();
    if (thread.joinable()) thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // A new client per call, so each post opens its own connection to the SOAP path with the
  // text/xml type the client sends.
  httplib::Result post(const std::string& body) {
    httplib::Client c("127.0.0.1", port);
    return c.Post("/qvenlace.asmx", body, "text/xml; charset=utf-8");
  }
  // Builds the envelope and reads the reply with the client's own SOAP code; the reply must be a
  // 200, and the operation's result text is returned.
  std::string call(const std::string& op, const std::vector<SoapClient::Argument>& args) {
    auto r = post(soap_request_envelope(op, args));
    EXPECT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    return soap_reply_result(r->body, op);
  }
  std::string log_text() {
    std::ifstream f(log_path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// The link object logs in against this service's address and must end in web mode with user type
// "00" and the name kept; LeerCarpetas then has to come back as a two-item collection.
TEST_F(HttpServiceTest, LinkObjectLogsInAndSendsRequests) {
  start();
  std::shared_ptr<Enlace> e = create_enlace();
  e->call("Login", {Variant("ana"), Variant("clave-ana"), Variant(base())});
  EXPECT_TRUE(e->state().modo_web);
  EXPECT_EQ(e->state().tipo_usuario, "00");
  EXPECT_EQ(e->get("Usuario").to_text(), "ana");
  auto folders = std::dynamic_pointer_cast<Collection>(e->call("LeerCarpetas", {}).to_object());
  ASSERT_TRUE(folders);
  ASSERT_EQ(folders->items().size(), 2u);
  EXPECT_EQ(folders->items()[1].to_text(), "Otra");
  // The documents reached the answerer as the client built them.
  ASSERT_GE(answerer.calls(), 2u);
  // Both the command and the CR LF line ends must reach the answerer unchanged from what the
  // client built.
  EXPECT_EQ(command_of(answerer.seen[0].documento), "LEEREMPRESAS");
  EXPECT_NE(answerer.seen[0].documento.find("\r\n"), std::string::npos);

  // A wrong password reaches the client as the login error with the reply.
  std::shared_ptr<Enlace> other = create_enlace();
  try {
    other->call("Login", {Variant("ana"), Variant("mala"), Variant(base())});
    ADD_FAILURE() << "a wrong password logged in";
  } catch (const AutomationError& err) {
    EXPECT_EQ(err.description(), "ERROR: Usuario o contraseña no válidos");
  }
}

TEST_F(HttpServiceTest, RepliesKeepCarriageReturnsAndSpecialCharacters) {
  start();
  // Only the first 100 characters of the ID result are kept, and the session is the text before
  // the first tab; with no tab, find gives npos and the whole text is used.
  const std::string id = call("ID", {{"usuario", "ana"}, {"password", "clave-ana"}}).substr(0, 100);
  const std::string session = id.substr(0, id.find('\t'));
  // The document carries &, < and a bare CR LF; XML parsers turn CR LF into LF unless it is
  // escaped, so an equal reply shows the service escaped it both ways.
  const std::string reply = call("QVWebService", {{"documento", request_doc("X&<\r\nY", session)}, {"texto", ""}});
  EXPECT_EQ(reply, "OK X&<\r\nY");
}

// Each body must get a 500 with a fault whose text holds the listed piece; a reply that parses as
// a result without throwing counts as a failure.
TEST_F(HttpServiceTest, MalformedCallsGetAFaultWith500) {
  start();
  const struct {
    const char* name;
    std::string body;
    const char* fault;
  } cases[] = {
      {"not XML", "<soap:Envelope", "not XML"},
      {"not an envelope", "<a/>", "not a SOAP 1.1 envelope"},
      {"an unknown operation",
       soap_request_envelope("Borrar", {{"x", "1"}}), "no operation Borrar"},
      {"a document type",
       "<!DOCTYPE x [<!ENTITY e \"e\">]><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>",
       "document type"},
  };
  for (const auto& c : cases) {
    auto r = post(c.body);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 500) << c.name;
    try {
      soap_reply_result(r->body, "ID");
      ADD_FAILURE() << c.name << ": no fault";
    } catch (const AutomationError& e) {
      EXPECT_NE(e.description().find(c.fault), std::string::npos) << c.name << ": " << e.description();
    }
  }
}

// 16u << 20 is 16,777,216 bytes; one byte more must be refused with 413 before the answerer sees
// any document.
TEST_F(HttpServiceTest, BodiesAbove16MiBAreRefusedWith413) {
  start();
  auto r = post(std::string((16u << 20) + 1, 'x'));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  EXPECT_EQ(answerer.calls(), 0u);
}

TEST_F(HttpServiceTest, SilentConnectionsAreClosed) {
  // Read and keep-alive timeouts of one second each, so a half-sent request should be dropped
  // within about a second.
  start({.read_timeout_seconds = 1, .keep_alive_seconds = 1});
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Half a request line, then nothing: the server gives up on it.
  ASSERT_GT(send(fd, "POST /qvenlace.asmx HT", 22, 0), 0);
  // The ten-second receive timeout keeps the test from hanging. Since recv returns 0 on close and
  // -1 on timeout, n <= 0 holds for both, and only the eight-second bound tells a close from a
  // timeout.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const auto t0 = std::chrono::steady_clock::now();
  char buf[256];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  const auto waited = std::chrono::steady_clock::now() - t0;
  close(fd);
  EXPECT_LE(n, 0);  // closed (or reset), not answered
  EXPECT_LT(waited, std::chrono::seconds(8));
}

// Host and X-Forwarded-Proto decide the endpoint written into the description. A Host holding a
// quote is not used, and the address the client connected to is named instead.
TEST_F(HttpServiceTest, DescriptionNamesTheAddressTheClientReached) {
  start();
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/qvenlace.asmx?wsdl", {{"Host", "contab.example:9443"}, {"X-Forwarded-Proto", "https"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(wsdl_endpoint(r->body), "https://contab.example:9443/qvenlace.asmx");
  r = c.Get("/qvenlace.asmx?wsdl", {{"Host", "bad\"host"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(wsdl_endpoint(r->body), base() + "/qvenlace.asmx");
  r = c.Get("/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
}

// Four requests: two calls as ana, a login whose user holds a newline and a space, and a health
// GET. Stopping and joining first means no request is still in flight when the file is read.
TEST_F(HttpServiceTest, AccessLogHasALinePerRequest) {
  start();
  const std::string line = call("ID", {{"usuario", "ana"}, {"password", "clave-ana"}});
  const std::string id = line.substr(0, line.find('\t'));
  call("QVWebService", {{"documento", request_doc("LEEREMPRESAS", id)}, {"texto", ""}});
  // The newline and the space must both come out as underscores (mal_vado_x), so this entry stays
  // on one line of the log.
  call("ID", {{"usuario", "mal\nvado x"}, {"password", "x"}});
  httplib::Client("127.0.0.1", port).Get("/health");
  http->stop();
  thread.join();
  const std::string text = log_text();
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << text;
  // A line is written once its reply has gone, so a reply that the client
  // has already read may be logged after the next request's: each line is
  // looked for by what it holds, not by its place.
  const auto line_with = [&](const std::string& part) {
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) return l;
    }
    return std::string();
  };
  EXPECT_TRUE(line_with(" 127.0.0.1 ana ID ").ends_with("ms ok")) << text;
  EXPECT_FALSE(line_with(" ana QVWebService:LEEREMPRESAS ").empty()) << text;
  EXPECT_TRUE(line_with(" mal_vado_x ID ").ends_with("login-refused")) << text;  // cannot forge a line
  EXPECT_FALSE(line_with("GET:/health").empty()) << text;
}

// A FALLA document sent in a valid session must come back with only the generic error text, and no
// path under /etc/brivane anywhere in the reply.
TEST_F(HttpServiceTest, ServerFailuresLeakNoDetail) {
  start();
  const std::string line = call("ID", {{"usuario", "ana"}, {"password", "clave-ana"}});
  const std::string id = line.substr(0, line.find('\t'));
  auto r = post(soap_request_envelope("QVWebService", {{"documento", request_doc("FALLA", id)}, {"texto", ""}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body.find("/etc/brivane"), std::string::npos) << r->body;
  EXPECT_EQ(soap_reply_result(r->body, "QVWebService"), "ERROR: Error interno del servicio");
}

}  // namespace
}  // namespace brivane::testing_support

// The service as processes: workers restarted when they die, sessions that
// hold across workers, a clean stop on SIGTERM, and two instances behind
// HAProxy sharing DATA_DIR and the secret.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "automation/enlace.h"
#include "platform/collection.h"
#include "store/settings.h"
#include "shell_fixture.h"
#include "support/child_process.h"
#include "web/soap_client.h"

namespace brivane::testing_support {
namespace {

using namespace std::chrono_literals;

// Reads the Linux /proc children list of the task whose id equals `pid` (the process's main
// thread), which holds one pid per entry. A missing or unreadable file, as for a process that has
// gone, leaves the loop at once and gives an empty vector.
std::vector<pid_t> children_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> out;
  for (pid_t c; f >> c;) out.push_back(c);
  return out;
}

// Every call opens a new client, so each request goes out on its own connection. A transport
// failure gives the text "no reply" rather than a null response, so assertions compare strings and
// print it.
std::string soap(int port, const std::string& op, const std::vector<SoapClient::Argument>& args) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Post("/qvenlace.asmx", soap_request_envelope(op, args), "text/xml; charset=utf-8");
  if (!r) return "no reply";
  return soap_reply_result(r->body, op);
}

class ServeProcess : public ServiceFixture {
 protected:
  std::string binary = BRIVANE_SERVE_DOUBLE;
  // Port 0 lets the system pick a free port, which the tests read back through port_of() on the
  // first line the child prints. Extra arguments follow the fixed ones, and the instance name goes
  // in the environment as BRIVANE_TEST_INSTANCE.
  Spawned serve(std::vector<std::string> extra, const std::string& instance = "A") {
    std::vector<std::string> argv = {binary, data.string(), "--users", users_path.string(), "--listen",
                                     "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return Spawned::run(argv, {"BRIVANE_TEST_INSTANCE=" + instance});
  }
};

TEST_F(ServeProcess, DeadWorkerIsReplacedAndSessionsHoldAcrossWorkers) {
  Spawned s = serve({"--workers", "2"});
  const int port = port_of(s.first_line());
  ASSERT_GT(port, 0);
  const std::string line = soap(port, "ID", {{"usuario", "ana"}, {"password", "clave-ana"}});
  // The identifier is everything before the first tab; a reply with no tab is taken whole, and the
  // line is printed if the size check fails.
  const std::string id = line.substr(0, line.find('\t'));
  ASSERT_GT(id.size(), 20u) << line;
  // The original pids are kept so that a replacement can be told apart from the worker that was
  // killed.
  std::vector<pid_t> workers = children_of(s.pid);
  ASSERT_EQ(workers.size(), 2u);
  // SIGKILL gives the worker no chance to clean up, as a crash would.
  kill(workers[0], SIGKILL);
  std::vector<pid_t> now;
  // Polls up to 50 times at 100 ms, about five seconds, until there are again two children and the
  // list differs from the original one.
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    now = children_of(s.pid);
    if (now.size() == 2 && now != workers) break;
  }
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(std::count(now.begin(), now.end(), workers[0]), 0);
  // Connections go to either worker; the identifier holds on every one.
  for (int i = 0; i < 6; ++i) {
    // The expected answer joins the instance name from BRIVANE_TEST_INSTANCE with the user. Six
    // separate connections may land on either worker, so the identifier must be accepted whichever
    // worker issued it.
    EXPECT_EQ(soap(port, "QVWebService", {{"documento", request_doc("LEERCARPETASQUIRVANA2", id)}, {"texto", ""}}),
              "A-ana")
        << i;
  }
  EXPECT_EQ(s.stop(), 0);
  // Signal 0 only probes whether the pid exists; a nonzero return means stopping the service also
  // ended its workers.
  for (pid_t w : now) EXPECT_NE(kill(w, 0), 0) << "worker " << w << " outlived the service";
}

TEST_F(ServeProcess, PlainHttpOffLoopbackNeedsInsecureListen) {
  Spawned s = Spawned::run({binary, data.string(), "--users", users_path.string(), "--listen", "0.0.0.0:0"});
  int status = 0;
  // The child is reaped here, so its pid is cleared before the fixture tears down.
  waitpid(s.pid, &status, 0);
  s.pid = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

TEST_F(ServeProcess, ServesHttpsWithTheGivenCertificate) {
  if (std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl command not installed";
  const std::filesystem::path cert = root.path() / "cert.pem", tls_key = root.path() / "key.pem";
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout '" + tls_key.string() + "' -out '" +
                           cert.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  Spawned s = serve({"--workers", "1", "--cert", cert.string(), "--key", tls_key.string()});
  const std::string line = s.first_line();
  ASSERT_NE(line.find("https://127.0.0.1:"), std::string::npos) << line;
  // The certificate is saved as the WEB_CA setting before the client is created, so the client can
  // check the service's certificate against it.
  GuardarAjuste("WEB_CA", cert.string());
  std::shared_ptr<Enlace> e = create_enlace();
  e->call("Login", {Variant("luis"), Variant("clave-luis"), Variant("https://127.0.0.1:" + std::to_string(port_of(line)))});
  EXPECT_EQ(e->get("Carpeta").to_text(), "Despacho");
  auto items = std::dynamic_pointer_cast<Collection>(e->call("LeerCarpetas", {}).to_object());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->items().size(), 1u);
  EXPECT_EQ(items->items()[0].to_text(), "Despacho");  // a limited user's own folder, no request
}

TEST_F(ServeProcess, TwoInstancesBehindHaproxyShareTheSession) {
  const std::string haproxy = "/usr/sbin/haproxy";
  if (access(haproxy.c_str(), X_OK) != 0) GTEST_SKIP() << "haproxy is not installed (apt-get install haproxy)";
  const std::filesystem::path secret = root.path() / "secret";
  // Both instances read the same secret file, so an identifier issued by one can be checked by the
  // other.
  std::ofstream(secret) << "0123456789abcdef0123456789abcdef-shared-secret\n";
  Spawned a = serve({"--workers", "1", "--secret-file", secret.string()}, "A");
  Spawned b = serve({"--workers", "1", "--secret-file", secret.string()}, "B");
  const int pa = port_of(a.first_line()), pb = port_of(b.first_line());
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  const int front = free_port();
  const std::filesystem::path cfg = root.path() / "haproxy.cfg";
  // http-server-close ends the server-side connection after each response, so round robin can pick
  // the backend per request. Consecutive calls therefore alternate between A and B.
  std::ofstream(cfg) << "global\n  maxconn 64\n"
                        "defaults\n  mode http\n  option http-server-close\n  timeout connect 2s\n"
                        "  timeout client 10s\n  timeout server 10s\n"
                        "frontend f\n  bind 127.0.0.1:" << front << "\n  default_backend b\n"
                        "backend b\n  balance roundrobin\n"
                        "  server a 127.0.0.1:" << pa << "\n  server b 127.0.0.1:" << pb << "\n";
  // -db keeps haproxy in the foreground, so the spawned child is the proxy itself and stops with
  // the test.
  Spawned proxy = Spawned::run({haproxy, "-db", "-f", cfg.string()});
  bool up = false;
  // Waits up to about five seconds for /health to answer 200 through the proxy.
  for (int i = 0; i < 50 && !up; ++i) {
    httplib::Client c("127.0.0.1", front);
    auto r = c.Get("/health");
    up = r && r->status == 200;
    if (!up) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(up) << "haproxy did not come up";

  std::shared_ptr<Enlace> e = create_enlace();
  e->call("Login", {Variant("ana"), Variant("clave-ana"), Variant("http://127.0.0.1:" + std::to_string(front))});
  std::multiset<std::string> answered;
  for (int i = 0; i < 6; ++i) {
    auto items = std::dynamic_pointer_cast<Collection>(e->call("LeerCarpetas", {}).to_object());
    ASSERT_TRUE(items);
    ASSERT_EQ(items->items().size(), 1u);
    answered.insert(items->items()[0].to_text());
  }
  // Both instances must have answered at least once, and no third answer may appear among the six.
  EXPECT_GT(answered.count("A-ana"), 0u);
  EXPECT_GT(answered.count("B-ana"), 0u);
  EXPECT_EQ(answered.count("A-ana") + answered.count("B-ana"), 6u);
}

}  // namespace
}  // namespace brivane::testing_support

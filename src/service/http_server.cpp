/*
 * Serves the SOAP endpoint over cpp-httplib, plain or TLS, and writes one access record per
 * request. The constructor picks the server type, stores a matching adopt function so that a
 * shared listening socket can later reach the concrete type, applies the limits and installs the
 * routes. For each request, the pre-routing handler resets a thread-local PendingRecord and stamps
 * its start time. post() and the exception handler fill that record in. The logger then merges it
 * with the response status, writes it and resets it. bind() or adopt() must run before run().
 */
#include "service/http_server.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "service/soap_envelope.h"
#include "service/wsdl.h"

namespace brivane::service {
namespace {

// httplib's servers, able to take over a socket that is already listening
// (the one the parent process shares with its workers): svr_sock_ is the
// servers' own hook for a socket, and listen_after_bind() serves on it.
template <typename Base>
class SharedSocketServer : public Base {
 public:
  using Base::Base;
  // Writes the socket into the base's protected member; listen_after_bind() then serves on that
  // socket instead of one opened by bind_to_port().
  void adopt(int fd) { this->svr_sock_ = fd; }
};

using PlainServer = SharedSocketServer<httplib::Server>;
using TlsServer = SharedSocketServer<httplib::SSLServer>;

// What the POST handler tells the logger about the request it answered;
// the logger runs on the same thread right after the reply is written.
struct PendingRecord {
  // False until post() or an earlier step of this request fills the record; the logger then builds
  // what is missing from the request and the response alone.
  bool set = false;
  AccessRecord record;
  std::chrono::steady_clock::time_point start;
};
// One record per pool thread, so requests served at the same time on different threads never mix
// their records.
thread_local PendingRecord t_pending;

constexpr const char* kXml = "text/xml; charset=utf-8";

}  // namespace

struct HttpService::Impl {
  ServiceCore& core;
  AccessLog& log;
  bool secure = false;
  std::unique_ptr<httplib::Server> server;
  // Set by the constructor to a function that casts back to the concrete server type it created;
  // adopt() needs this because `server` is held as the base httplib::Server.
  void (*adopt)(httplib::Server&, int) = nullptr;
  // Named in the description when a request sends no Host; bind() and adopt() replace it with the
  // real host:port.
  std::string fallback_host = "localhost";

  Impl(ServiceCore& c, AccessLog& l) : core(c), log(l) {}

  // Parses the SOAP body. A malformed body, or an operation other than ID or QVWebService, gets a
  // soap:Client fault with status 500. ID logs in with usuario, password and the peer address;
  // QVWebService hands documento to the core. The reply's user and outcome go into the pending
  // record for the logger.
  void post(const httplib::Request& req, httplib::Response& res) {
    t_pending.set = true;
    AccessRecord& rec = t_pending.record;
    rec.address = req.remote_addr;
    std::string why;
    const std::optional<SoapCall> call = parse_soap_call(req.body, why);
    if (!call) {
      // '-' marks an envelope that could not be read, so the logger does not fall back to method
      // and path.
      rec.what.assign(1, '-');  // not "= literal": GCC 12 -O3 -Wrestrict false positive
      rec.outcome = "fault";
      res.status = 500;
      res.set_content(soap_fault_envelope("soap:Client", why), kXml);
      return;
    }
    rec.what = call->operation;
    ServiceReply reply;
    if (call->operation == "ID") {
      reply = core.login(call->arg("usuario"), call->arg("password"), req.remote_addr);
    } else if (call->operation == "QVWebService") {
      reply = core.request(call->arg("documento"));
      // Recorded as, for example, "QVWebService:LEERTIPOSIVA", using the command the core reports
      // back.
      rec.what.append(":").append(reply.command);
    } else {
      rec.outcome = "fault";
      res.status = 500;
      res.set_content(soap_fault_envelope("soap:Client", "no operation " + call->operation + " here"), kXml);
      return;
    }
    rec.user = reply.user;
    rec.outcome = reply.outcome;
    res.set_content(soap_result_envelope(call->operation, reply.result), kXml);
  }

  void routes() {
    httplib::Server& svr = *server;
    // Runs before routing, so a record left from an earlier request on this thread is cleared;
    // Unhandled lets routing go on to the handlers below.
    svr.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      t_pending = PendingRecord{};
      t_pending.start = std::chrono::steady_clock::now();
      return httplib::Server::HandlerResponse::Unhandled;
    });
    svr.Get("/qvenlace.asmx", [this](const httplib::Request& req, httplib::Response& res) {
      // Only "?wsdl" is served on this path; any other GET of it is a 404.
      if (!req.has_param("wsdl")) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
      }
      // The TLS flag, the X-Forwarded-Proto and Host headers and fallback_host together decide the
      // endpoint the description names.
      const std::string endpoint = endpoint_for(secure, req.get_header_value("X-Forwarded-Proto"),
                                                req.get_header_value("Host"), fallback_host);
      res.set_content(wsdl_document(endpoint), kXml);
    });
    svr.Post("/qvenlace.asmx", [this](const httplib::Request& req, httplib::Response& res) { post(req, res); });
    svr.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    // The exception text goes only to stderr; the client gets a generic soap:Server fault, and the
    // logger records the outcome "fault".
    svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
      try {
        if (ep) std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "brivane serve: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "brivane serve: %s %s failed\n", req.method.c_str(), req.path.c_str());
      }
      t_pending.record.outcome = "fault";
      res.status = 500;
      res.set_content(soap_fault_envelope("soap:Server", "internal error of the service"), kXml);
    });
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // post() and the exception handler have already written a fault body; leaving it untouched
      // keeps plain text from replacing the SOAP fault.
      if (!res.body.empty()) return;  // a handler's own reply (a fault) stays
      if (res.status == 413) res.set_content("request too large\n", "text/plain");
      else if (res.status == 404) res.set_content("not found\n", "text/plain");
      else res.set_content("request refused\n", "text/plain");
    });
    svr.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
      AccessRecord rec;
      if (t_pending.set) rec = t_pending.record;
      if (rec.address.empty()) rec.address = req.remote_addr;
      if (rec.what.empty()) rec.what = req.method + ":" + req.path;
      // An outcome that is empty or "ok" is replaced by the status when there is an error. For
      // example, "ok" with status 500 becomes "500", an empty outcome with 200 becomes "200", and
      // "fault" stays "fault".
      if (rec.outcome.empty() || res.status >= 400) {
        if (rec.outcome.empty() || rec.outcome == "ok") rec.outcome = std::to_string(res.status);
      }
      // A zero start means the pre-routing handler did not run for this request, so no duration is
      // written.
      if (t_pending.start.time_since_epoch().count() != 0) {
        rec.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - t_pending.start)
                               .count();
      }
      log.write(rec);
      // Reset here as well, so a later request on this thread that skips pre-routing does not
      // inherit this record.
      t_pending = PendingRecord{};
    });
  }
};

HttpService::HttpService(ServiceCore& core, AccessLog& log, const std::string& cert_file,
                         const std::string& key_file, HttpLimits limits)
    : impl_(std::make_unique<Impl>(core, log)) {
  // An empty cert_file selects plain HTTP; key_file is used only for TLS.
  impl_->secure = !cert_file.empty();
  if (impl_->secure) {
    auto tls = std::make_unique<TlsServer>(cert_file.c_str(), key_file.c_str());
    if (!tls->is_valid()) {
      throw std::runtime_error("cannot load the certificate " + cert_file + " and key " + key_file);
    }
    // Captureless lambdas convert to the plain function pointer `adopt` holds, and each one
    // remembers which derived type it must cast to.
    impl_->adopt = [](httplib::Server& s, int fd) { static_cast<TlsServer&>(s).adopt(fd); };
    impl_->server = std::move(tls);
  } else {
    impl_->adopt = [](httplib::Server& s, int fd) { static_cast<PlainServer&>(s).adopt(fd); };
    impl_->server = std::make_unique<PlainServer>();
  }
  httplib::Server& svr = *impl_->server;
  // Applies the HttpLimits defaults or the caller's values: body size, stall timeouts and
  // keep-alive idle time and request count.
  svr.set_payload_max_length(limits.max_body_bytes);
  svr.set_read_timeout(limits.read_timeout_seconds, 0);
  svr.set_write_timeout(limits.write_timeout_seconds, 0);
  svr.set_keep_alive_timeout(limits.keep_alive_seconds);
  svr.set_keep_alive_max_count(limits.keep_alive_requests);
  svr.set_tcp_nodelay(true);
  // A thread count of 0 is taken as 1, so the pool always has a thread to serve with.
  const std::size_t threads = limits.threads == 0 ? 1 : limits.threads;
  // httplib calls this factory to create its task queue, so connections are served by a pool of
  // exactly `threads` workers.
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  impl_->routes();
}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& host, int port) {
  int bound = port;
  // Port 0 asks for any free port, and bind_to_any_port returns the port it chose or a negative
  // value. An explicit port is returned unchanged when binding succeeds, and -1 otherwise.
  if (port == 0) bound = impl_->server->bind_to_any_port(host);
  else if (!impl_->server->bind_to_port(host, port)) bound = -1;
  if (bound > 0) impl_->fallback_host = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(bound);
  return bound;
}

void HttpService::adopt(int fd, const std::string& host_port) {
  impl_->adopt(*impl_->server, fd);
  impl_->fallback_host = host_port;
}

// Blocks serving on the socket set by bind() or adopt() until stop() is called.
bool HttpService::run() { return impl_->server->listen_after_bind(); }

void HttpService::stop() { impl_->server->stop(); }

bool HttpService::running() const { return impl_->server->is_running(); }

}  // namespace brivane::service

/*
 * Runs the fake SOAP service behind FakeWebService: a cpp-httplib server, plain or TLS, bound to a
 * free loopback port and served on its own thread. GET requests get the WSDL. Each POST envelope
 * is parsed with pugixml into a FakeRequest, recorded, and then answered by the test's handler or
 * by the built-in defaults. Replies are built as pugixml documents and serialized by save().
 * Impl's mutex guards the handler, the recorded requests and the WSDL override, which are shared
 * between the server thread and the test thread.
 */
#include "support/fake_web_service.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <stdexcept>

#include "service/wsdl.h"

namespace brivane::testing_support {
namespace {

constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kServiceNs = "urn:brivane-enlace";

// Writes a carriage return as the character reference "&#13;" because XML line-end handling turns
// a literal CR into LF when the client parses it; the escaped form keeps text carrying CRs
// byte-exact.
struct CrWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < size; ++i) {
      if (p[i] == '\r') out += "&#13;";
      else out += p[i];
    }
  }
};

// format_raw adds no indentation or newlines, so every text node reaches the client exactly as
// given.
std::string save(const pugi::xml_document& doc) {
  CrWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return w.out;
}

// Drops a namespace prefix, so "soap:Body" becomes "Body"; a name without a colon comes back
// unchanged.
std::string local(const char* name) {
  std::string n = name;
  const auto colon = n.find(':');
  return colon == std::string::npos ? n : n.substr(colon + 1);
}

// The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative values,
// which is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// A missing argument yields a reference to a function-local static, so the returned reference
// stays valid after the call.
const std::string& FakeRequest::documento() const {
  static const std::string empty;
  auto it = args.find("documento");
  return it == args.end() ? empty : it->second;
}

// Skips an XML declaration and takes the first tag name. For example, "<?xml
// version=\"1.0\"?><LEEREMPRESAS><ID>7</ID></LEEREMPRESAS>" gives "LEEREMPRESAS", and a tag with
// attributes stops at its first space.
std::string FakeRequest::command() const {
  if (operation != "QVWebService") return operation;
  const std::string& d = documento();
  std::size_t at = d.find("?>");
  at = d.find('<', at == std::string::npos ? 0 : at + 2);
  if (at == std::string::npos) return {};
  const std::size_t end = d.find_first_of("> ", at);
  return d.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// For "<GETTOTAL>AÑO<ID>7</ID></GETTOTAL>" this gives "AÑO". With no "<ID>" it runs to the end of
// the document. An opening tag with attributes is not found, so the result is "".
std::string FakeRequest::text() const {
  const std::string& d = documento();
  const std::string open = "<" + command() + ">";
  const std::size_t at = d.find(open);
  if (at == std::string::npos) return {};
  const std::size_t from = at + open.size();
  const std::size_t id = d.find("<ID>", from);
  return d.substr(from, id == std::string::npos ? std::string::npos : id - from);
}

// Returns the raw substring between the first opening tag and the first closing tag after it;
// entities are not decoded.
std::optional<std::string> FakeRequest::element(const std::string& name) const {
  const std::string& d = documento();
  const std::string open = "<" + name + ">", close = "</" + name + ">";
  const std::size_t at = d.find(open);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = d.find(close, at + open.size());
  if (end == std::string::npos) return std::nullopt;
  return d.substr(at + open.size(), end - at - open.size());
}

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return v;
  }
  return {};
}

// The text goes in as pcdata, so pugixml escapes any markup: "<Empresas></Empresas>" travels as
// escaped text inside the Result element.
FakeReply FakeReply::text(const std::string& operation, const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = kEnvNs;
  pugi::xml_node body = env.append_child("soap:Body");
  pugi::xml_node resp = body.append_child((operation + "Response").c_str());
  resp.append_attribute("xmlns") = kServiceNs;
  resp.append_child((operation + "Result").c_str()).append_child(pugi::node_pcdata).set_value(text.c_str());
  return FakeReply{200, save(doc)};
}

FakeReply FakeReply::fault(const std::string& faultstring) {
  pugi::xml_document doc;
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = kEnvNs;
  pugi::xml_node f = env.append_child("soap:Body").append_child("soap:Fault");
  f.append_child("faultcode").append_child(pugi::node_pcdata).set_value("soap:Server");
  f.append_child("faultstring").append_child(pugi::node_pcdata).set_value(faultstring.c_str());
  return FakeReply{500, save(doc)};
}

FakeReply FakeReply::raw(int status, std::string body, std::string content_type) {
  return FakeReply{status, std::move(body), std::move(content_type)};
}

// The counter is atomic so the GET handler and wsdl_fetches() can update and read it without the
// mutex. The server is held through its base class so either the TLS or the plain server fits.
struct FakeWebService::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex mutex;
  Handler handler;
  std::vector<FakeRequest> requests;
  std::optional<std::string> wsdl;
  std::atomic<int> wsdl_fetches{0};
};

FakeWebService::FakeWebService() : FakeWebService(std::string(), std::string()) {}

// A non-empty certificate path selects HTTPS; a certificate or key that fails to load throws
// instead of leaving a server that cannot serve.
FakeWebService::FakeWebService(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()), secure_(!cert_file.empty()) {
  if (secure_) {
    auto ssl = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    if (!ssl->is_valid()) throw std::runtime_error("FakeWebService: cannot load " + cert_file);
    impl_->server = std::move(ssl);
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  httplib::Server& svr = *impl_->server;
  svr.set_keep_alive_timeout(1);
  svr.set_tcp_nodelay(true);  // no delayed-ACK stall between headers and body
  Impl* impl = impl_.get();

  // The query string is ignored, so any GET on this path returns the WSDL. Unless set_wsdl()
  // replaced it, the WSDL is built on each fetch from base_url(), which depends on the port bound
  // below.
  svr.Get("/qvenlace.asmx", [this, impl](const httplib::Request&, httplib::Response& res) {
    impl->wsdl_fetches++;
    std::string wsdl;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      wsdl = impl->wsdl ? *impl->wsdl : wsdl_for(base_url() + "/qvenlace.asmx");
    }
    res.set_content(wsdl, "text/xml; charset=utf-8");
  });

  // A body that fails to parse, or one with no Body element, leaves operation and args empty. Such
  // a request is still recorded and gets the "no answer" error reply. Each argument's text joins
  // the values of its child nodes, with entities already decoded.
  svr.Post("/qvenlace.asmx", [this, impl](const httplib::Request& req, httplib::Response& res) {
    FakeRequest r;
    r.body = req.body;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    pugi::xml_document doc;
    if (doc.load_buffer(req.body.data(), req.body.size(), pugi::parse_default)) {
      pugi::xml_node body;
      for (pugi::xml_node c : doc.document_element().children()) {
        if (local(c.name()) == "Body") body = c;
      }
      pugi::xml_node op = body.first_child();
      r.operation = local(op.name());
      for (pugi::xml_node a : op.children()) {
        std::string text;
        for (pugi::xml_node t : a.children()) text += t.value();
        r.args[local(a.name())] = text;
      }
    }
    // The handler is copied under the lock and called after it is released, so a handler may
    // itself call requests() or on_request() without deadlocking on the non-recursive mutex.
    Handler h;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      impl->requests.push_back(r);
      h = impl->handler;
    }
    std::optional<FakeReply> reply;
    if (h) reply = h(r);
    if (!reply) {
      if (r.operation == "ID") {
        reply = FakeReply::text("ID", login_reply);
      } else if (r.command() == "LEEREMPRESAS") {
        reply = FakeReply::text(r.operation, "<Empresas></Empresas>");
      } else {
        reply = FakeReply::text(r.operation,
                                "ERROR: the fake service has no answer for " + r.command());
      }
    }
    res.status = reply->status;
    res.set_content(reply->body, reply->content_type.c_str());
  });

  // The port is taken at bind time, before the loop starts, so base_url() is valid as soon as the
  // constructor returns.
  port_ = svr.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeWebService: cannot bind to 127.0.0.1");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // Serve only once the loop is running, so the first request is answered.
  while (!impl_->server->is_running()) std::this_thread::yield();
}

// The server is stopped before the join; joining first would wait forever on a thread that is
// still listening.
FakeWebService::~FakeWebService() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeWebService::base_url() const {
  return std::string(secure_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeWebService::on_request(Handler h) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(h);
}

// Replaces any earlier handler. A command missing from the map returns nothing, so the default
// answers still apply.
void FakeWebService::answer_commands(std::map<std::string, std::string> replies) {
  on_request([replies = std::move(replies)](const FakeRequest& r) -> std::optional<FakeReply> {
    if (r.operation != "QVWebService") return std::nullopt;
    auto it = replies.find(r.command());
    if (it == replies.end()) return std::nullopt;
    return FakeReply::text(r.operation, it->second);
  });
}

// With {"GETTOTAL AÑO": a, "GETTOTAL": b}, a request whose text is "AÑO" gets a, and any other
// GETTOTAL request gets b.
void FakeWebService::answer_requests(std::map<std::string, std::string> replies) {
  on_request([replies = std::move(replies)](const FakeRequest& r) -> std::optional<FakeReply> {
    if (r.operation != "QVWebService") return std::nullopt;
    auto it = replies.find(r.command() + " " + r.text());
    if (it == replies.end()) it = replies.find(r.command());
    if (it == replies.end()) return std::nullopt;
    return FakeReply::text(r.operation, it->second);
  });
}

void FakeWebService::set_wsdl(std::string wsdl) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->wsdl = std::move(wsdl);
}

std::vector<FakeRequest> FakeWebService::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

// Scanning from the end returns the newest match, as a copy made while the lock is held.
std::optional<FakeRequest> FakeWebService::last_command(const std::string& command) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto it = impl_->requests.rbegin(); it != impl_->requests.rend(); ++it) {
    if (it->command() == command) return *it;
  }
  return std::nullopt;
}

void FakeWebService::clear_requests() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->requests.clear();
}

int FakeWebService::wsdl_fetches() const { return impl_->wsdl_fetches.load(); }

std::string FakeWebService::wsdl_for(const std::string& endpoint) { return service::wsdl_document(endpoint); }

}  // namespace brivane::testing_support

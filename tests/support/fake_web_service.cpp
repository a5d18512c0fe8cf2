#include "support/fake_web_service.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <atomic>
#include <stdexcept>

namespace brivane::testing_support {
namespace {

constexpr const char* kEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kServiceNs = "urn:brivane-enlace";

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

std::string save(const pugi::xml_document& doc) {
  CrWriter w;
  doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
  return w.out;
}

std::string local(const char* name) {
  std::string n = name;
  const auto colon = n.find(':');
  return colon == std::string::npos ? n : n.substr(colon + 1);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::string& FakeRequest::documento() const {
  static const std::string empty;
  auto it = args.find("documento");
  return it == args.end() ? empty : it->second;
}

std::string FakeRequest::command() const {
  if (operation != "QVWebService") return operation;
  const std::string& d = documento();
  std::size_t at = d.find("?>");
  at = d.find('<', at == std::string::npos ? 0 : at + 2);
  if (at == std::string::npos) return {};
  const std::size_t end = d.find_first_of("> ", at);
  return d.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

std::string FakeRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return v;
  }
  return {};
}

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
  Impl* impl = impl_.get();

  svr.Get("/qvenlace.asmx", [this, impl](const httplib::Request&, httplib::Response& res) {
    impl->wsdl_fetches++;
    std::string wsdl;
    {
      std::lock_guard<std::mutex> lock(impl->mutex);
      wsdl = impl->wsdl ? *impl->wsdl : wsdl_for(base_url() + "/qvenlace.asmx");
    }
    res.set_content(wsdl, "text/xml; charset=utf-8");
  });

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

  port_ = svr.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("FakeWebService: cannot bind to 127.0.0.1");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // Serve only once the loop is running, so the first request is answered.
  while (!impl_->server->is_running()) std::this_thread::yield();
}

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

void FakeWebService::answer_commands(std::map<std::string, std::string> replies) {
  on_request([replies = std::move(replies)](const FakeRequest& r) -> std::optional<FakeReply> {
    if (r.operation != "QVWebService") return std::nullopt;
    auto it = replies.find(r.command());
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

std::string FakeWebService::wsdl_for(const std::string& endpoint) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:s="http://www.w3.org/2001/XMLSchema"
    xmlns:tns="urn:brivane-enlace" targetNamespace="urn:brivane-enlace">
  <wsdl:types>
    <s:schema elementFormDefault="qualified" targetNamespace="urn:brivane-enlace">
      <s:element name="ID"><s:complexType><s:sequence>
        <s:element name="usuario" type="s:string"/><s:element name="password" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="IDResponse"><s:complexType><s:sequence>
        <s:element name="IDResult" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="QVWebService"><s:complexType><s:sequence>
        <s:element name="documento" type="s:string"/><s:element name="texto" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="QVWebServiceResponse"><s:complexType><s:sequence>
        <s:element name="QVWebServiceResult" type="s:string"/>
      </s:sequence></s:complexType></s:element>
    </s:schema>
  </wsdl:types>
  <wsdl:message name="IDIn"><wsdl:part name="parameters" element="tns:ID"/></wsdl:message>
  <wsdl:message name="IDOut"><wsdl:part name="parameters" element="tns:IDResponse"/></wsdl:message>
  <wsdl:message name="QVIn"><wsdl:part name="parameters" element="tns:QVWebService"/></wsdl:message>
  <wsdl:message name="QVOut"><wsdl:part name="parameters" element="tns:QVWebServiceResponse"/></wsdl:message>
  <wsdl:portType name="QVEnlaceSoap">
    <wsdl:operation name="ID"><wsdl:input message="tns:IDIn"/><wsdl:output message="tns:IDOut"/></wsdl:operation>
    <wsdl:operation name="QVWebService"><wsdl:input message="tns:QVIn"/><wsdl:output message="tns:QVOut"/></wsdl:operation>
  </wsdl:portType>
  <wsdl:binding name="QVEnlaceSoap" type="tns:QVEnlaceSoap">
    <soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>
    <wsdl:operation name="ID"><soap:operation soapAction="urn:brivane-enlace/ID" style="document"/>
      <wsdl:input><soap:body use="literal"/></wsdl:input><wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>
    <wsdl:operation name="QVWebService"><soap:operation soapAction="urn:brivane-enlace/QVWebService" style="document"/>
      <wsdl:input><soap:body use="literal"/></wsdl:input><wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>
  </wsdl:binding>
  <wsdl:service name="QVEnlace">
    <wsdl:port name="QVEnlaceSoap" binding="tns:QVEnlaceSoap">
      <soap:address location=")" + endpoint + R"("/>
    </wsdl:port>
  </wsdl:service>
</wsdl:definitions>
)";
}

}  // namespace brivane::testing_support

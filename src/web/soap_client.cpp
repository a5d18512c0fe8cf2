/*
 * Carries SOAP 1.1 calls over libcurl and reads their replies with pugixml. The constructor
 * creates one easy handle for the client's life. initialise() runs configure() to set the lasting
 * options from the settings, then fetches the WSDL through perform() and takes its endpoint from
 * wsdl_endpoint(). call() builds the envelope, posts it through perform() to that endpoint and
 * extracts the result with soap_reply_result(). perform() sets only the per-call options and
 * leaves the handle ready for the next call, keeping the last operation's header list in headers_
 * so that repeated calls of one operation reuse it. Every failure leaves through raise_soap_error
 * as one AutomationError.
 */
#include "web/soap_client.h"

#include <curl/curl.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <mutex>

#include "store/settings.h"
#include "web/xml_names.h"

namespace brivane {
namespace {

constexpr long kDefaultConnectSeconds = 10;
constexpr long kDefaultCallSeconds = 120;

CURL* handle(void* p) { return static_cast<CURL*>(p); }

// A time limit given in seconds by a setting, in milliseconds;
// `fallback_seconds` when the setting is absent, not a number, not above 0
// or above a day.
long limit_ms(std::string_view name, long fallback_seconds) {
  const std::string text = LeerAjusteTexto(name);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod reads the leading number, so "30s" gives 30000 ms and "2.5" gives 2500. No digits, 0, a
  // negative value or more than 86400 seconds fall back; !(v > 0) also catches NaN.
  if (end == text.c_str() || !(v > 0) || v > 86400) return fallback_seconds * 1000;
  return static_cast<long>(v * 1000);
}

// Parses a reply as XML, refusing document types (no entity of a reply is
// ever expanded) and anything that does not parse.
void parse_reply(pugi::xml_document& doc, std::string_view reply, std::string_view what) {
  // parse_doctype makes pugixml keep a DOCTYPE as a node, so the loop below can see it and refuse
  // it rather than having it skipped.
  const unsigned flags = pugi::parse_default | pugi::parse_doctype;
  pugi::xml_parse_result r = doc.load_buffer(reply.data(), reply.size(), flags, pugi::encoding_auto);
  if (!r) {
    raise_soap_error(std::string(what) + " is not XML: " + r.description() + " at byte " +
                     std::to_string(r.offset));
  }
  for (pugi::xml_node c : doc.children()) {
    if (c.type() == pugi::node_doctype) {
      raise_soap_error(std::string(what) + " carries a document type, which is refused");
    }
  }
}

}  // namespace

void raise_soap_error(std::string description) {
  throw AutomationError(kSoapErrorNumber, std::string(kSoapSource), std::move(description));
}

// The HTTP status and the reply body of one exchange; status stays 0 if libcurl reports none.
struct SoapClient::Transfer {
  long status = 0;
  std::string body;
};

namespace {

// Where write_body appends and the bound it enforces; too_large tells a refused size apart from
// other write failures.
struct Sink {
  std::string* body;
  std::size_t limit;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  Sink* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Reply bodies arriving without a length, or with a wrong one, are bounded here: with limit 100,
  // 90 bytes kept and a 20-byte chunk, 110 > 100 refuses the chunk.
  if (sink->body->size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // makes the transfer fail
  }
  sink->body->append(data, n);
  return n;
}

}  // namespace

SoapClient::SoapClient() {
  static std::once_flag once;
  // curl_global_init is run once per process, whatever the number of clients. curl_easy_init may
  // still fail and leave curl_ null, which perform() reports.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
}

SoapClient::~SoapClient() {
  if (curl_) curl_easy_cleanup(handle(curl_));
  // headers_ may still be null here; freeing a null list is a no-op in libcurl.
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

void SoapClient::configure() {
  CURL* c = handle(curl_);
  // Resetting clears the options of any earlier initialise, so a changed setting takes effect at
  // the next login.
  curl_easy_reset(c);  // keeps the connection cache
  // Restricts the handle to HTTP and HTTPS, so an address with another scheme fails.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its time limits, which a multithreaded host cannot allow.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limit_ms("WEB_CONNECT_TIMEOUT", kDefaultConnectSeconds));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limit_ms("WEB_TIMEOUT", kDefaultCallSeconds));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca = LeerAjusteTexto("WEB_CA");
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());  // libcurl keeps a copy
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  headers_ = nullptr;
  // Dropping the cached list and its action forces perform() to build the headers again after a
  // reset.
  headers_action_.clear();
}

SoapClient::Transfer SoapClient::perform(const std::string& address, const std::string* body,
                                         std::string_view action) {
  if (!curl_) raise_soap_error("the HTTP client could not be created");
  CURL* c = handle(curl_);
  Transfer t;
  Sink sink{&t.body, max_reply_bytes_};
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  // Lets libcurl refuse a reply whose announced size is too large before reading it; the sink
  // catches the rest.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply_bytes_));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  // A POST carries the SOAP headers; the list is rebuilt only when the operation differs from the
  // last one.
  if (body) {
    if (!headers_ || headers_action_ != action) {
      curl_slist_free_all(static_cast<curl_slist*>(headers_));
      curl_slist* h = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
      std::string soap_action = "SOAPAction: \"";
      soap_action.append(kServiceNs).append("/").append(action).append("\"");
      h = curl_slist_append(h, soap_action.c_str());
      // An empty Expect header stops libcurl from waiting for a 100-continue answer before sending
      // the body.
      h = curl_slist_append(h, "Expect:");
      headers_ = h;
      headers_action_.assign(action);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(headers_));
    // libcurl does not copy POSTFIELDS, so the body must stay alive until perform returns, as the
    // caller's envelope does.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    // Clearing the headers and setting HTTPGET turns a handle left in POST mode back into a GET.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  // error_text and sink are locals, so the handle must not keep pointers to them past this call.
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    raise_soap_error("the reply of " + address + " is larger than " +
                     std::to_string(max_reply_bytes_) + " bytes and was refused");
  }
  if (rc != CURLE_OK) {
    // The error buffer holds libcurl's specific message when it has one; otherwise the generic
    // text of the code is used twice.
    std::string detail = error_text[0] ? error_text : curl_easy_strerror(rc);
    raise_soap_error(std::string(curl_easy_strerror(rc)) + " (" + address + "): " + detail);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  return t;
}

void SoapClient::initialise(std::string_view wsdl_address) {
  const std::string address(wsdl_address);
  if (curl_) configure();
  // Redirects are not followed, so a moved description gives a 3xx status and raises here.
  Transfer t = perform(address, nullptr, {});
  if (t.status != 200) {
    raise_soap_error("HTTP status " + std::to_string(t.status) +
                     " fetching the service description " + address);
  }
  // endpoint_ and wsdl_address_ change only after the fetch and the WSDL both succeed.
  endpoint_ = wsdl_endpoint(t.body);
  wsdl_address_ = address;
}

std::string SoapClient::call(std::string_view operation, const std::vector<Argument>& arguments) {
  if (!initialised()) {
    raise_soap_error("the client is not initialised with a service description");
  }
  const std::string envelope = soap_request_envelope(operation, arguments);
  Transfer t = perform(endpoint_, &envelope, operation);
  if (t.status != 200) {
    // A SOAP 1.1 fault comes with status 500; its faultstring names the
    // cause better than the status does.
    std::string status = "HTTP status " + std::to_string(t.status) + " from " + endpoint_;
    // A faulty body raises "SOAP fault: …", which is passed on. Any other outcome of reading it, a
    // parse error or even a result, is dropped for the status error.
    try {
      soap_reply_result(t.body, operation);
    } catch (const AutomationError& e) {
      if (e.description().rfind("SOAP fault: ", 0) == 0) throw;
    }
    raise_soap_error(status);
  }
  return soap_reply_result(t.body, operation);
}

std::string soap_request_envelope(std::string_view operation,
                                  const std::vector<SoapClient::Argument>& arguments) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node env = doc.append_child("soap:Envelope");
  env.append_attribute("xmlns:soap") = std::string(kSoapEnvelopeNs).c_str();
  pugi::xml_node body = env.append_child("soap:Body");
  pugi::xml_node op = body.append_child(std::string(operation).c_str());
  op.append_attribute("xmlns") = std::string(kServiceNs).c_str();
  for (const auto& [name, value] : arguments) {
    // Arguments become child elements in vector order, each holding its value as text, escaped by
    // pugixml.
    op.append_child(name.c_str()).append_child(pugi::node_pcdata).set_value(value.c_str());
  }
  return save_keeping_cr(doc);
}

std::string soap_reply_result(std::string_view reply, std::string_view operation) {
  pugi::xml_document doc;
  parse_reply(doc, reply, "the service's reply");
  pugi::xml_node env = doc.document_element();
  if (!is_element(env, kSoapEnvelopeNs, "Envelope")) {
    raise_soap_error("the service's reply is not a SOAP envelope (root element <" +
                     std::string(env.name()) + ">)");
  }
  pugi::xml_node body = find_child(env, kSoapEnvelopeNs, "Body");
  if (!body) raise_soap_error("the service's reply has no SOAP body");
  // An empty body gives a null node here, which matches neither a fault nor a response and is
  // reported as found <>.
  pugi::xml_node first = first_element(body);
  if (is_element(first, kSoapEnvelopeNs, "Fault")) {
    std::string fault = text_of(first.child("faultstring"));
    // A fault without faultstring is named by its faultcode instead, so the description is never
    // just "SOAP fault: ".
    if (fault.empty()) fault = "(no faultstring; faultcode " + text_of(first.child("faultcode")) + ")";
    raise_soap_error("SOAP fault: " + fault);
  }
  const std::string op(operation);
  if (!is_element(first, kServiceNs, op + "Response")) {
    raise_soap_error("the service's reply is not the response to " + op + " (found <" +
                     std::string(first ? first.name() : "") + ">)");
  }
  pugi::xml_node result = find_child(first, kServiceNs, op + "Result");
  if (!result) raise_soap_error("the service's response to " + op + " has no " + op + "Result");
  return text_of(result);
}

std::string wsdl_endpoint(std::string_view wsdl) {
  pugi::xml_document doc;
  parse_reply(doc, wsdl, "the service description");
  constexpr std::string_view kWsdlNs = "http://schemas.xmlsoap.org/wsdl/";
  constexpr std::string_view kWsdlSoapNs = "http://schemas.xmlsoap.org/wsdl/soap/";
  pugi::xml_node defs = doc.document_element();
  if (!is_element(defs, kWsdlNs, "definitions")) {
    raise_soap_error("the service description is not a WSDL document");
  }
  // Services and ports are searched in document order; the first port whose soap:address has a
  // non-empty location wins, and ports under other address namespaces are passed over.
  for (pugi::xml_node service : defs.children()) {
    if (!is_element(service, kWsdlNs, "service")) continue;
    for (pugi::xml_node port : service.children()) {
      if (!is_element(port, kWsdlNs, "port")) continue;
      pugi::xml_node address = find_child(port, kWsdlSoapNs, "address");
      // A port without a soap:address gives a null node, whose attribute reads as empty, so that
      // port is skipped.
      const std::string location = address.attribute("location").value();
      if (!location.empty()) return location;
    }
  }
  raise_soap_error("the service description names no soap:address location");
}

}  // namespace brivane

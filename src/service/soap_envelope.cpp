/*
 * Parses a SOAP 1.1 call into an operation name and its arguments, and builds reply and fault
 * envelopes with pugixml. Parsing refuses a document type before it looks at the envelope. Both
 * builders share envelope_body and serialise through save_keeping_cr.
 */
#include "service/soap_envelope.h"

#include <pugixml.hpp>

#include "web/soap_client.h"
#include "web/xml_names.h"

namespace brivane::service {

const std::string& SoapCall::arg(const std::string& name) const {
  // A static empty string, so the reference returned for a missing argument stays valid.
  static const std::string empty;
  auto it = args.find(name);
  return it == args.end() ? empty : it->second;
}

std::optional<SoapCall> parse_soap_call(std::string_view body, std::string& why) {
  pugi::xml_document doc;
  // parse_doctype makes a document type appear as a node, which the loop below needs in order to
  // detect and refuse it.
  const unsigned flags = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result r = doc.load_buffer(body.data(), body.size(), flags, pugi::encoding_auto);
  if (!r) {
    why = std::string("the request is not XML: ") + r.description();
    return std::nullopt;
  }
  for (pugi::xml_node c : doc.children()) {
    if (c.type() == pugi::node_doctype) {
      why = "the request carries a document type, which is refused";
      return std::nullopt;
    }
  }
  pugi::xml_node env = doc.document_element();
  if (!is_element(env, kSoapEnvelopeNs, "Envelope")) {
    why = "the request is not a SOAP 1.1 envelope";
    return std::nullopt;
  }
  pugi::xml_node soap_body = find_child(env, kSoapEnvelopeNs, "Body");
  pugi::xml_node op = first_element(soap_body);
  if (!op) {
    why = "the SOAP body holds no operation";
    return std::nullopt;
  }
  if (namespace_of(op) != kServiceNs) {
    why = "the operation is not in the namespace " + std::string(kServiceNs);
    return std::nullopt;
  }
  SoapCall call;
  call.operation = std::string(local_name(op));
  for (pugi::xml_node a : op.children()) {
    if (a.type() != pugi::node_element) continue;
    // Children in other namespaces are skipped, and a repeated local name keeps the text of the
    // last one.
    if (namespace_of(a) != kServiceNs) continue;
    call.args[std::string(local_name(a))] = text_of(a);
  }
  return call;
}

namespace {

pugi::xml_node envelope_body(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "utf-8";
  pugi::xml_node env = doc.append_child("soap:Envelope");
  // Only the soap prefix is bound here; the response element sets the service namespace as the
  // default for itself and its result child.
  env.append_attribute("xmlns:soap") = std::string(kSoapEnvelopeNs).c_str();
  return env.append_child("soap:Body");
}

void set_text(pugi::xml_node element, std::string_view text) {
  element.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

}  // namespace

std::string soap_result_envelope(std::string_view operation, std::string_view result) {
  pugi::xml_document doc;
  std::string name(operation);
  // For operation ID the elements are IDResponse and IDResult; name is reset between the two
  // appends.
  pugi::xml_node resp = envelope_body(doc).append_child(name.append("Response").c_str());
  resp.append_attribute("xmlns") = std::string(kServiceNs).c_str();
  name.assign(operation);
  set_text(resp.append_child(name.append("Result").c_str()), result);
  return save_keeping_cr(doc);
}

std::string soap_fault_envelope(std::string_view code, std::string_view faultstring) {
  pugi::xml_document doc;
  pugi::xml_node fault = envelope_body(doc).append_child("soap:Fault");
  // faultcode and faultstring are unqualified children of soap:Fault.
  set_text(fault.append_child("faultcode"), code);
  set_text(fault.append_child("faultstring"), faultstring);
  return save_keeping_cr(doc);
}

}  // namespace brivane::service

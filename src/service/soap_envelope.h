// The service's side of the SOAP 1.1 link (the client's side is
// web/soap_client.h; both keep to one wire form).
//
// A call is a POST whose body is
//
//   <soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>
//     <ID xmlns="urn:brivane-enlace"><usuario>…</usuario><password>…</password></ID>
//   </soap:Body></soap:Envelope>
//
// (or <QVWebService> with <documento> and <texto>). Elements are matched by
// namespace and local name, any prefix; whitespace between them is ignored.
// An envelope carrying a document type is refused (no entity is ever
// expanded). A reply is <opResponse><opResult>text</opResult></opResponse>
// in the same envelope, carriage returns written as "&#13;"; a fault is a
// soap:Fault with faultcode and faultstring, sent with HTTP 500.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brivane::service {

struct SoapCall {
  std::string operation;                    // local name of the Body's element
  std::map<std::string, std::string> args;  // child element local name -> its text
  // The text of argument `name`; empty when absent.
  const std::string& arg(const std::string& name) const;
};

// The call an envelope carries, or nothing with `why` set (a short text
// naming what is wrong, safe to send back).
std::optional<SoapCall> parse_soap_call(std::string_view body, std::string& why);

// The reply envelope to `operation` carrying `result`.
std::string soap_result_envelope(std::string_view operation, std::string_view result);

// A SOAP 1.1 fault envelope; `code` "soap:Client" or "soap:Server".
std::string soap_fault_envelope(std::string_view code, std::string_view faultstring);

}  // namespace brivane::service

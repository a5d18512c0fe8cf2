// SoapClient: the link object's client of the hosted service.
//
// The service speaks SOAP 1.1 over HTTP or HTTPS. initialise() fetches the
// service description (a WSDL 1.1 document) and takes the address of its
// `soap:address location` as the endpoint; call() posts one operation to it
// and returns the text of the operation's result element:
//
//   POST <endpoint>
//   Content-Type: text/xml; charset=utf-8
//   SOAPAction: "urn:brivane-enlace/<operation>"
//
//   <soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Body>
//     <operation xmlns="urn:brivane-enlace"><arg1>…</arg1>…</operation>
//   </soap:Body></soap:Envelope>
//
//   reply: <operationResponse xmlns="urn:brivane-enlace"><operationResult>…
//
// Texts travel in UTF-8 and are escaped as XML text; a carriage return is
// written as "&#13;" so that it survives the receiver's line-end handling.
// Envelopes are built and read as XML: elements are matched by namespace
// and local name (any prefix), never by searching the text. Replies are
// parsed without document types or entity definitions, and a reply larger
// than max_reply_bytes() is refused before it is read whole.
//
// Time limits, read from the settings when the client is initialised (at
// each login): "WEB_CONNECT_TIMEOUT" (seconds to connect, 10 by default)
// and "WEB_TIMEOUT" (seconds for the whole call, 120). TLS peers are always
// verified: against the system's certificate store, or against the file
// named by the setting "WEB_CA" (read at the same time). A call sets only
// what changes from call to call on the kept handle (address, body, the
// operation's headers, the reply bound): reading three settings and setting every option
// again at each call cost a tenth of a local round trip.
//
// Every failure of the transport is an AutomationError 0x80004005 with
// source "SoapClient" and a description naming the cause: the fault's
// faultstring, the HTTP status, the connection error, or what is wrong with
// the reply. One client keeps one connection handle for its whole life, so
// that calls reuse the connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation_error.h"

namespace brivane {

inline constexpr std::uint32_t kSoapErrorNumber = 0x80004005u;
inline constexpr std::string_view kSoapSource = "SoapClient";
inline constexpr std::string_view kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr std::string_view kServiceNs = "urn:brivane-enlace";

// The error of a transport failure.
[[noreturn]] void raise_soap_error(std::string description);

class SoapClient {
 public:
  // One argument of an operation: element name and text.
  using Argument = std::pair<std::string, std::string>;

  SoapClient();
  ~SoapClient();
  SoapClient(const SoapClient&) = delete;
  SoapClient& operator=(const SoapClient&) = delete;

  // Fetches the service description at `wsdl_address` and takes its
  // endpoint. Raises on any failure; the client then stays uninitialised.
  void initialise(std::string_view wsdl_address);

  bool initialised() const { return !endpoint_.empty(); }
  const std::string& endpoint() const { return endpoint_; }
  // The description's address as given to initialise() (empty before).
  const std::string& wsdl_address() const { return wsdl_address_; }

  // Calls `operation` with `arguments`, in order; returns the text of
  // <operation>Result. An uninitialised client raises.
  std::string call(std::string_view operation, const std::vector<Argument>& arguments);

  // Largest reply body accepted (256 MiB); tests lower it.
  std::size_t max_reply_bytes() const { return max_reply_bytes_; }
  void set_max_reply_bytes(std::size_t n) { max_reply_bytes_ = n; }

 private:
  struct Transfer;
  // One HTTP exchange on the kept handle: GET when `body` is null.
  Transfer perform(const std::string& address, const std::string* body, std::string_view action);
  // Sets the handle's lasting options from the settings (time limits,
  // verification, reply bound); initialise() calls it.
  void configure();

  void* curl_ = nullptr;  // CURL*, created in the constructor
  std::string wsdl_address_;
  std::string endpoint_;
  std::size_t max_reply_bytes_ = std::size_t{256} << 20;
  void* headers_ = nullptr;     // curl_slist* of the last operation's headers
  std::string headers_action_;  // that operation
};

// The envelope of one call, as sent (exposed for tests of the wire form).
std::string soap_request_envelope(std::string_view operation,
                                  const std::vector<SoapClient::Argument>& arguments);

// The result text of a reply envelope to `operation`; raises the transport
// error that a fault or a malformed reply stands for.
std::string soap_reply_result(std::string_view reply, std::string_view operation);

// The endpoint named by a WSDL document; raises when it names none.
std::string wsdl_endpoint(std::string_view wsdl);

}  // namespace brivane

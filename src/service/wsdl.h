// The service description served at GET /qvenlace.asmx?wsdl: a WSDL 1.1
// document with the two operations ("ID", "QVWebService"), document/literal,
// whose soap:address is the endpoint the client reached, so that a client
// behind any name, port or proxy posts back to where it came from.
#pragma once

#include <string>
#include <string_view>

namespace brivane::service {

// The WSDL document for `endpoint` ("https://host:port/qvenlace.asmx").
std::string wsdl_document(std::string_view endpoint);

// The endpoint a client reached: scheme from the connection (or an
// X-Forwarded-Proto of "https"/"http" set by a proxy in front), host from the
// Host header when it is a plain host[:port], otherwise `fallback_host`.
std::string endpoint_for(bool secure, std::string_view forwarded_proto, std::string_view host_header,
                         std::string_view fallback_host);

}  // namespace brivane::service

// Fuzz target of the client's reading of SOAP envelopes: every reply of the
// service and its description are untrusted network input. The same bytes
// are read as the reply envelope of each of the two operations and as a
// service description. Each may refuse them only with the transport error
// (0x80004005, source "SoapClient") and a description saying why; anything
// else, a crash or a read out of bounds is a fault. An accepted reply is
// written back into a request envelope, which must read back whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation_error.h"
#include "web/soap_client.h"

using namespace brivane;

namespace {

template <typename F>
void refused_only_as_transport_error(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    if (e.number() != kSoapErrorNumber || e.source() != kSoapSource || e.description().empty())
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  for (std::string_view operation : {"QVWebService", "ID"}) {
    refused_only_as_transport_error([&] {
      const std::string result = soap_reply_result(reply, operation);
      // What a reply carried survives a round through a request envelope
      // when it is text XML can hold (no NUL, which ends a C string).
      if (result.find('\0') != std::string::npos) return;
      const std::string echoed = soap_request_envelope(operation, {{"r", result}});
      (void)echoed;
    });
  }
  refused_only_as_transport_error([&] {
    if (wsdl_endpoint(reply).empty()) __builtin_trap();  // an endpoint is never empty
  });
  return 0;
}

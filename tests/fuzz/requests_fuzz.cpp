// Fuzz target of the hosted service's reading of what a client sends: the
// SOAP call envelope, the request document's heading as the shell reads it,
// and the request document as the answers read it. All of it is untrusted
// network input. The envelope is refused only through `why`, never by an
// exception; the heading is read from any text; the document is refused
// only with ServiceRefusal naming why. Anything else, a crash or a read out
// of bounds, is a fault. The bytes are tried whole as an envelope, and as
// the document itself; an accepted envelope's "documento" is read too, and
// a reply and a fault carrying what was read are written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "service/request_document.h"
#include "service/request_heading.h"
#include "service/service_errors.h"
#include "service/soap_envelope.h"

using namespace brivane::service;

namespace {

void read_document(std::string_view documento) {
  const RequestHeading h = read_request_heading(documento);
  (void)h;
  try {
    const RequestDocument d = read_request(documento);
    if (d.xml.size() != documento.size()) __builtin_trap();  // the document is kept as received
    (void)d.item("CUENTA");
  } catch (const ServiceRefusal& e) {
    if (std::string_view(e.what()).empty()) __builtin_trap();  // a refusal says why
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (const auto call = parse_soap_call(input, why)) {
    const std::string& documento = call->arg("documento");
    read_document(documento);
    (void)soap_result_envelope(call->operation, documento);
  } else {
    if (why.empty()) __builtin_trap();  // a refused envelope says why
    (void)soap_fault_envelope("soap:Client", why);
  }
  read_document(input);
  return 0;
}

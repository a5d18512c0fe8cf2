// "LEERTIPOSIVA": the VAT types of the local types file, as the client's
// list reading takes them: the root element TIPOIVA and under it one element
// per type number from 1 on, in number order (a client's Tiposiva(n) on the web road is the n-th
// element), each "code description=rate"; a type with a surcharge ends its
// description with "quota+surcharge", which the client reads back as the two
// percentages.
#include <pugixml.hpp>
#include <sstream>

#include "platform/cp1252.h"
#include "service/answers.h"
#include "vat/vat_types.h"

namespace brivane::service {

bool answer_vat(const Request& r, std::string& reply) {
  if (r.doc.command != "LEERTIPOSIVA") return false;
  pugi::xml_document doc;
  pugi::xml_node list = doc.append_child("TIPOIVA");
  for (std::int32_t n = 1; n <= kVatRateLookupLast; ++n) {
    const std::optional<VatTypeRecord> t = read_vat_type(n);
    if (!t) break;
    const double quota = t->quota, surcharge = t->surcharge;
    // Appended piece by piece (GCC 12 -O3 -Wrestrict false positive on
    // "literal" + std::string).
    std::string text = CodigoTipoIva(n);
    text.push_back(' ');
    text.append(cp1252_to_utf8(t->description));
    if (surcharge != 0.0) {
      text.push_back(' ');
      text.append(reply_number(quota)).push_back('+');
      text.append(reply_number(surcharge));
    }
    text.push_back('=');
    text.append(reply_number(quota + surcharge));
    list.append_child("TIPO").text().set(text.c_str());
  }
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  reply = out.str();
  return true;
}

}  // namespace brivane::service

// VAT types on the web road: the hosted service's list of types
// ("LEERTIPOSIVA").
//
// The reply is an XML document whose root element TIPOIVA has one child
// per type, in the service's order (ListaNodosXml(reply, "TIPOIVA")). Each
// child's text is the two-character code, a blank, the description, "="
// and the total rate:
//
//   01 General 21=21
//   51 General con recargo 21+5.2=26.2
//
// When the last blank-separated word before "=" is two numbers joined by
// "+", they are the quota and surcharge percentages; otherwise the number
// after "=" is the quota and the surcharge is 0. Numbers have "." as
// decimal point. A text without "=" is all description, rate 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"

namespace brivane {

struct WebVatType {
  std::string code;         // the first two characters
  std::string descripcion;  // from the fourth character up to "="
  double cuota = 0.0;
  double recargo = 0.0;
  double total_rate = 0.0;  // the number after "="
};

WebVatType parse_web_vat_type(std::string_view text);

// The service's list: sends "LEERTIPOSIVA"; an error reply raises error
// base + 50013 with the reply as description.
std::vector<WebVatType> leer_tipos_iva_web(LinkState& s);

// Tiposiva's web road: the element at 1-based position `position` of the
// list; 9 (Subscript out of range) outside it.
WebVatType tipo_iva_web_en_posicion(LinkState& s, std::int32_t position);

// The web rate lookup: ValTIVA of the code of the first type whose total
// rate equals the numeric value of `rate`; 0 when none.
std::int32_t vat_type_by_rate_web(const std::vector<WebVatType>& types, std::string_view rate);

// The type whose code is CodigoTipoIva(number) (the first when the list
// repeats it); none when the list has no such code.
std::optional<WebVatType> web_vat_type_of_number(const std::vector<WebVatType>& types,
                                                 std::int32_t number);

}  // namespace brivane

/*
 * Reads the hosted service's list of VAT types and maps it onto the local codes.
 * leer_tipos_iva_web fetches the list and parses each element's text. The lookups below work on a
 * list already fetched; tipo_iva_web_en_posicion is the exception and fetches it again on each
 * call.
 */
#include "vat/vat_types_web.h"

#include "link/errors.h"
#include "platform/automation_error.h"
#include "platform/variant.h"
#include "vat/vat_types.h"
#include "web/xml_lists.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

double number_of(std::string_view text) {
  double v = 0.0;
  return leading_number(text, v) ? v : 0.0;
}

// The first `n` characters of a UTF-8 text (a character is never cut).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) {
  // Each step passes one lead byte and its continuation bytes: in "ñ1 IVA", the first two
  // characters end at byte 3.
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

}  // namespace

WebVatType parse_web_vat_type(std::string_view text) {
  WebVatType t;
  const std::size_t code_end = utf8_prefix_bytes(text, 2);
  t.code = std::string(text.substr(0, code_end));
  const std::size_t desc_start = utf8_prefix_bytes(text, 3);
  const std::size_t eq = text.find('=');
  const std::string_view before_eq = text.substr(0, eq);
  // A text shorter than three characters, or with "=" among them, leaves the description empty.
  if (desc_start < before_eq.size()) t.descripcion = std::string(before_eq.substr(desc_start));
  if (eq == std::string_view::npos) return t;
  t.total_rate = number_of(text.substr(eq + 1));
  t.cuota = t.total_rate;
  // For "51 General con recargo 21+5.2=26.2", the total is 26.2, the last word is "21+5.2", the
  // quota is 21 and the surcharge is 5.2. When either side is not a number, the quota stays the
  // total and the surcharge stays 0.
  std::string_view last_word = before_eq;
  if (const std::size_t blank = last_word.find_last_of(' '); blank != std::string_view::npos)
    last_word.remove_prefix(blank + 1);
  const std::size_t plus = last_word.find('+');
  double quota = 0.0, surcharge = 0.0;
  if (plus != std::string_view::npos && leading_number(last_word.substr(0, plus), quota) &&
      leading_number(last_word.substr(plus + 1), surcharge)) {
    t.cuota = quota;
    t.recargo = surcharge;
  }
  return t;
}

std::vector<WebVatType> leer_tipos_iva_web(LinkState& s) {
  const std::string reply = enviar_peticion(s, "LEERTIPOSIVA", "");
  check_web_reply(reply, Err::RespuestaWeb);
  std::vector<WebVatType> out;
  for (const std::string& text : ListaNodosXml(reply, "TIPOIVA")) out.push_back(parse_web_vat_type(text));
  return out;
}

WebVatType tipo_iva_web_en_posicion(LinkState& s, std::int32_t position) {
  std::vector<WebVatType> types = leer_tipos_iva_web(s);
  if (position < 1 || static_cast<std::size_t>(position) > types.size())
    raise_platform(PlatformError::SubscriptRange, "Tiposiva " + std::to_string(position));
  return std::move(types[static_cast<std::size_t>(position) - 1]);
}

std::int32_t vat_type_by_rate_web(const std::vector<WebVatType>& types, std::string_view rate) {
  const double wanted = number_of(rate);
  // This is an exact double comparison with the parsed total; the first match in the service's
  // order wins.
  for (const WebVatType& t : types)
    if (t.total_rate == wanted) return ValTIVA(t.code);
  return 0;
}

std::optional<WebVatType> web_vat_type_of_number(const std::vector<WebVatType>& types,
                                                 std::int32_t number) {
  // A number above 359 gives the empty code, which matches only a type whose code is empty.
  const std::string code = CodigoTipoIva(number);
  for (const WebVatType& t : types)
    if (t.code == code) return t;
  return std::nullopt;
}

}  // namespace brivane

/*
 * Sends the portfolio criteria's filter to the hosted service and turns its replies into results:
 * searches become CarteraClass items, marks and deletions become the count the reply begins with.
 * Each request names the EFECT table, and the mark travels as a single field term.
 */
#include "portfolio/portfolio_web.h"

#include <array>
#include <vector>

#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "web/text_table.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

namespace C = rec::cartera;

constexpr std::string_view kTabla = "EFECT";

// The leading whole number of a reply; 0 when it has none.
std::int32_t leading_count(std::string_view reply) {
  double v = 0;
  if (!leading_number(reply, v)) return 0;
  // Only values that truncate into the 32-bit range pass: 2147483647.9 becomes 2147483647, while
  // 2147483648 raises an overflow.
  if (!(v > -2147483649.0 && v < 2147483648.0)) raise_platform(PlatformError::Overflow, "count");
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::string campos_marca(std::string_view marca) {
  if (marca == "-1") return {};
  std::string term = "7=";
  // For example, the mark "A=B" goes as "7=A-B" followed by a TAB.
  for (const char ch : marca) term += ch == '=' ? '-' : ch;
  term += '\t';
  return term;
}

CollectionRef decode_cartera_reply(std::string_view reply) {
  CollectionRef out = Collection::create();
  std::vector<std::string_view> lines = split_pieces(reply, '\n');
  for (std::string_view& line : lines) {
    // Stripping the CR keeps it out of the last cell of each line.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  if (lines.empty()) return out;
  // The header line maps each field number to its column, so cells are found by field rather than
  // by position.
  const std::array<int, 100> column = columnas_respuesta(lines[0]);
  // What each property takes: the field number whose column holds it.
  constexpr std::pair<std::size_t, int> kFields[] = {
      {C::cartera, 5}, {C::Cuenta, 2}, {C::FechaVencimiento, 1}, {C::NOTAS, 4},
      {C::Importe, 6}, {C::Marca, 7},  {C::Fecha, 8},            {C::Asiento, 9}};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    RecordRef item = make_record(RecordClass::Cartera);
    for (const auto& [property, field] : kFields) {
      const auto col = static_cast<std::size_t>(column[static_cast<std::size_t>(field)]);
      // Checked for each property, so a line missing any of the eight mapped columns stops the
      // decode.
      if (col >= cells.size()) {
        raise_platform(PlatformError::SubscriptRange,
                       "column " + std::to_string(col) + " of line " + std::to_string(i));
      }
      const Variant cell{std::string(cells[col])};
      // Only Importe is converted to a number; every other property keeps the cell's text as sent,
      // blanks included.
      item->set(property, property == C::Importe ? Variant(cell.to_double()) : cell);
    }
    out->add(Variant(ObjectRef(std::move(item))));
  }
  return out;
}

CollectionRef leer_cartera_web(LinkState& s, const CarteraCriteria& c) {
  return decode_cartera_reply(BuscarWebTexto(s, filtro_cartera(c), kTabla));
}

std::int32_t marcar_cartera_web(LinkState& s, std::string_view marca, const CarteraCriteria& c) {
  return leading_count(ActualizarFiltroWeb(s, filtro_cartera(c), campos_marca(marca), kTabla));
}

std::int32_t anular_cartera_web(LinkState& s, const CarteraCriteria& c) {
  return leading_count(BorrarFiltroWeb(s, filtro_cartera(c), kTabla));
}

}  // namespace brivane

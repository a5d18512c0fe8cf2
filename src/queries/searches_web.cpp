/*
 * Asks the hosted service for the same searches through filter texts. The three extract searches
 * zero the running balance and pass their filter to BuscarWeb. The existence checks read
 * BuscarWebTexto's tab-separated reply, whose first line tells which column holds which field
 * number.
 */
#include "queries/searches_web.h"

#include <array>
#include <vector>

#include "platform/automation_error.h"
#include "store/number_text.h"
#include "web/extract_reply.h"
#include "web/text_table.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

bool search(LinkState& s, const std::string& filter) {
  s.extract_balance = 0.0;
  // An empty table: the service's journal lines.
  return BuscarWeb(s, filter, "");
}

}  // namespace

std::string filtro_referencia(std::string_view referencia) {
  // The reference sits between stars, so a field holding it anywhere matches.
  return "REFERENCIA LIKE *" + std::string(referencia) + "*";
}

std::string filtro_descripcion(std::string_view descripcion) {
  return "DESCRIPCION LIKE *" + std::string(descripcion) + "*";
}

std::string filtro_importe(double importe) { return "ABS(IMPORTE)= " + plain_number_text(importe); }

bool buscar_referencia_web(LinkState& s, std::string_view referencia) {
  return search(s, filtro_referencia(referencia));
}

bool buscar_descripcion_web(LinkState& s, std::string_view descripcion) {
  return search(s, filtro_descripcion(descripcion));
}

bool buscar_importe_web(LinkState& s, double importe) { return search(s, filtro_importe(importe)); }

std::int32_t existe_referencia_web(LinkState& s, std::string_view referencia) {
  // An empty reference sends an empty filter rather than "REFERENCIA=".
  const std::string filter = referencia.empty() ? std::string() : "REFERENCIA=" + std::string(referencia);
  const std::string reply = BuscarWebTexto(s, filter, "EXTRA");
  const std::vector<std::string_view> lines = reply_lines(reply);
  if (lines.empty()) return 0;
  // The header line maps field numbers to columns, so reply_cell can pick field 3 out of each row.
  const std::array<int, 100> columns = columnas_respuesta(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    const double entry = reply_number(reply_cell(cells, columns, 3));
    // A number no 32-bit whole number holds overflows, as the runtime's
    // conversion does, instead of turning into whatever the cast gives.
    if (!(entry > -2147483649.0 && entry < 2147483648.0))
      raise_platform(PlatformError::Overflow, "entry number " + std::string(reply_cell(cells, columns, 3)));
    // Only the first row that is not empty counts. The cast truncates toward zero, so 2147483647.9
    // gives 2147483647, while 2147483648 or a NaN has already raised above.
    return static_cast<std::int32_t>(entry);
  }
  return 0;
}

std::int32_t existe_iva_web(LinkState& s, std::string_view referencia) {
  const std::string reply = BuscarWebTexto(s, "FACTURA No.=" + std::string(referencia), "IVA01");
  const std::vector<std::string_view> lines = reply_lines(reply);
  std::int32_t rows = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (!lines[i].empty()) ++rows;
  }
  return rows;
}

}  // namespace brivane

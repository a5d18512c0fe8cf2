/*
 * Builds the extract filter and runs both web searches. LeerExtracto passes the filter and the
 * table number to BuscarWeb, which fills the link's collection. LeerExtractoEx fetches the reply
 * text itself, maps its header of field numbers to cell positions and rewrites each data line into
 * the local listing's twelve columns, keeping its own rounded running balance.
 */
#include "queries/extract_web.h"

#include <array>
#include <string>
#include <vector>

#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/variant.h"
#include "store/number_text.h"
#include "store/rounding.h"
#include "web/extract_reply.h"
#include "web/text_table.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {

std::string extract_filter(std::string_view cuenta, std::string_view desde, std::string_view hasta) {
  // The account term is always sent, even empty.
  std::string filter = "CUENTA=";
  filter += cuenta;
  const std::string dates = join_filter({{"FECHA=>", desde}, {"FECHA<=", hasta}});
  // When join_filter yields nothing, the filter is the account term alone, e.g. "CUENTA=430".
  if (!dates.empty()) filter.append(" AND ").append(dates);
  return filter;
}

bool leer_extracto_web(LinkState& s, std::string_view cuenta, std::string_view desde,
                       std::string_view hasta, std::int32_t archivo) {
  // Reset before the request so this extract's balance does not start from the previous call's
  // value.
  s.extract_balance = 0.0;
  return BuscarWeb(s, extract_filter(cuenta, desde, hasta), std::to_string(archivo));
}

std::string leer_extracto_ex_web(LinkState& s, std::string_view cuenta, std::string_view desde,
                                 std::string_view hasta) {
  const std::string reply = BuscarWebTexto(s, extract_filter(cuenta, desde, hasta), "EXTRA");
  const std::vector<std::string_view> lines = reply_lines(reply);
  // The first line is the header; columns maps each field number to its cell position in the data
  // lines.
  const std::array<int, 100> columns = columnas_respuesta(lines.front());
  std::string out;
  double balance = 0.0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    const auto cell = [&](int field) { return reply_cell(cells, columns, field); };
    // Field 2 is the account cell.
    if (trim_spaces(cell(2)).empty()) continue;
    const std::string_view amount = cell(6);
    double importe = 0.0;
    if (!leading_number(amount, importe))
      raise_platform(PlatformError::TypeMismatch, "amount \"" + std::string(amount) + "\"");
    // Rounded at every step, as the local listing does, so the balance matches line by line.
    balance = redondear(balance + importe);
    // Field 5 is the side; the amount text is copied as sent into the debit or the credit column.
    const bool debit = reply_number(cell(5)) == 1.0;
    const std::string_view row[] = {cell(2), cell(1), cell(3), cell(4),
                                    debit ? amount : std::string_view("0"),
                                    debit ? std::string_view("0") : amount};
    out += plain_number_text(static_cast<double>(i));
    for (std::string_view c : row) out.append("\t").append(c);
    out.append("\t").append(plain_number_text(balance));
    // Check, journal, channel and reference close the twelve columns.
    for (int f : {7, 8, 14, 22}) out.append("\t").append(cell(f));
    out += "\r\n";
  }
  return out;
}

}  // namespace brivane

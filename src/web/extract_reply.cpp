/*
 * Turns a search reply of the service into extract records. reply_lines cuts the reply into lines,
 * and the header line maps field numbers to columns. Each later non-empty line is cut at TAB and
 * read through reply_cell and reply_number. leer_respuesta_extracto empties the extract collection
 * and adds one record per line, carrying the link state's running balance across lines and across
 * calls.
 */
#include "web/extract_reply.h"

#include <array>
#include <string>
#include <vector>

#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "platform/variant.h"
#include "store/rounding.h"
#include "web/text_table.h"
#include "web/web_requests.h"

namespace brivane {

std::vector<std::string_view> reply_lines(std::string_view reply) {
  std::vector<std::string_view> lines = split_pieces(reply, '\n');
  for (std::string_view& l : lines)
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return lines;
}

std::string_view reply_cell(const std::vector<std::string_view>& cells,
                            const std::array<int, 100>& columns, int field) {
  // A mapped column at or past the line's cell count raises instead of reading outside the vector;
  // a field mapped to column 9 on a line of 8 cells raises.
  const auto column = static_cast<std::size_t>(columns[static_cast<std::size_t>(field)]);
  if (column >= cells.size())
    raise_platform(PlatformError::SubscriptRange, "reply line without field " + std::to_string(field));
  return cells[column];
}

double reply_number(std::string_view cell) {
  double v = 0.0;
  return leading_number(cell, v) ? v : 0.0;
}

void leer_respuesta_extracto(LinkState& s, std::string_view reply, std::string_view table) {
  Collection& out = s.collection(ResultSet::Extracto);
  out.clear();
  // Only a table whose leading number is 10 takes the account from field 19. "EXTRA" has no
  // leading number and reads 0, so it keeps field 2, as "2" does.
  const int account_field = reply_number(table) == 10 ? 19 : 2;
  const std::vector<std::string_view> lines = reply_lines(reply);
  // split_pieces gives at least one piece, so front() exists even for an empty reply, and the
  // first line is never read as a record.
  const std::array<int, 100> columns = columnas_respuesta(lines.front());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    const auto cell = [&](int field) { return std::string(reply_cell(cells, columns, field)); };
    const auto number = [&](int field) { return reply_number(reply_cell(cells, columns, field)); };
    RecordRef r = make_record(RecordClass::Extracto);
    namespace x = rec::extracto;
    const double importe = number(6);
    const std::string tipo = cell(5);
    r->set(x::TIPO, Variant(tipo));  // 13 or 6 unless a number 0-255
    r->set(x::Punteo, Variant(number(7)));
    r->set(x::Importe, Variant(importe));
    r->set(x::Fecha, Variant(cell(1)));
    r->set(x::Cuenta, Variant(cell(account_field)));
    r->set(x::Asiento, Variant(cell(3)));
    r->set(x::Descripcion, Variant(cell(4)));
    r->set(x::Diario, Variant(cell(8)));
    r->set(x::Canal, Variant(cell(14)));
    r->set(x::Referencia, Variant(cell(22)));
    r->set(x::Moneda, Variant(cell(11)));
    r->set(x::CambioMoneda, Variant(number(12)));
    r->set(x::ValorEnMoneda, Variant(number(13)));
    r->set(x::Usuario, Variant(cell(15)));
    r->set(x::FechaGrabacion, Variant(cell(20)));
    // The balance is rounded after each addition, and Saldo includes this line's own amount:
    // balance 100 and Importe -30.5 give Saldo 69.5.
    s.extract_balance = redondear(s.extract_balance + importe);
    r->set(x::Saldo, Variant(s.extract_balance));
    // Only the exact text "1" is a debit; any other TIPO goes to Haber with the sign turned, so
    // Importe -20 gives Haber 20.
    const bool debit = tipo == "1";
    r->set(x::Debe, Variant(debit ? importe : 0.0));
    r->set(x::Haber, Variant(debit ? 0.0 : -importe));
    out.add(Variant(ObjectRef(std::move(r))));
  }
}

}  // namespace brivane

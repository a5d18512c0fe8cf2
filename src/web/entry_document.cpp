/*
 * Builds the GRABARASIENTO request document for one entry. It writes a fixed header with the
 * session, company, entry number and date, then four blocks in a fixed order. Each row is a
 * self-closing element whose attributes are its cells under the block's attribute names.
 * DocumentoAsiento turns four texts into rows through TextoATabla and rows_of, and entry_document
 * writes them. Every block's opening and closing tags are written even when it has no rows.
 */
#include "web/entry_document.h"

#include <algorithm>
#include <array>
#include <span>

#include "link/str_builder.h"
#include "platform/blanks.h"
#include "web/document_text.h"

namespace brivane {
namespace {

constexpr std::string_view kCrlf = "\r\n";

constexpr std::array<std::string_view, 8> kApunte = {
    "CUENTA", "DESCRIPCION", "REFERENCIA", "CANAL", "IMPORTE", "TIPO", "NOTAS", " DIARIO"};
constexpr std::array<std::string_view, 11> kIva = {
    "CUENTA", "FACTURA", "FECHA_FRA", "BASE", "TIPO", "CUOTA",
    "TOTAL", "ORDEN", "TITULO", "CTA_IVA", "NIF"};
constexpr std::array<std::string_view, 6> kCartera = {
    "CUENTA", "CA", "NOTAS", "FECHA_VTO", "TOTAL", "TITULO"};
constexpr std::array<std::string_view, 5> kAnali = {
    "CUENTA", "CODANALI", "DESCRIPCION", "IMPORTE", "TITULO"};

// AllWhenMoreThanOne writes rows only when there are at least two, so a single row gives an empty
// block. SkipEmptyFirstCell writes each row whose first cell is not empty.
enum class RowRule { AllWhenMoreThanOne, SkipEmptyFirstCell };

struct Block {
  std::string_view name;
  std::string_view element;
  std::span<const std::string_view> attributes;
  RowRule rule;
};

void write_block(StrBuilder& out, const Block& b, const CellRows& rows) {
  out.append("<");
  out.append(b.name);
  out.append(">");
  out.append(kCrlf);
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  // Every row gets as many attributes as the longest row, capped at the block's names. A missing
  // cell is written empty, and cells past the names are dropped.
  width = std::min(width, b.attributes.size());
  const bool list_rows = b.rule == RowRule::SkipEmptyFirstCell || rows.size() > 1;
  static const std::string kEmpty;
  for (const auto& row : rows) {
    if (!list_rows) break;
    const std::string& first = row.empty() ? kEmpty : row[0];
    // The test is on the untrimmed cell, so a first cell of blanks is still written, as "" after
    // trimming.
    if (b.rule == RowRule::SkipEmptyFirstCell && first.empty()) continue;
    out.append(" <");
    out.append(b.element);
    out.append(" ");
    for (std::size_t j = 0; j < width; ++j) {
      const std::string_view cell = j < row.size() ? std::string_view(row[j]) : std::string_view();
      out.append(b.attributes[j]);
      out.append("=\"");
      // Cells are trimmed, then escaped. Each attribute is followed by a blank, which gives, for
      // example, <IVA CUENTA="430" FACTURA="12" />.
      out.append(escape_document_text(trim_spaces(cell)));
      out.append("\" ");
    }
    out.append("/>");
    out.append(kCrlf);
  }
  out.append("</");
  out.append(b.name);
  out.append(">");
  out.append(kCrlf);
}

}  // namespace

CellRows rows_of(const TextTable& table) {
  // Every row has the table's full column count, empty cells included.
  CellRows rows(table.rows());
  for (std::size_t r = 0; r < table.rows(); ++r) {
    rows[r].reserve(table.cols());
    for (std::size_t c = 0; c < table.cols(); ++c) rows[r].push_back(table.at(r, c));
  }
  return rows;
}

std::string entry_document(const EntryDocument& e) {
  StrBuilder out;
  out.append("<?xml version=\"1.0\" standalone=\"yes\" ?>");
  out.append(kCrlf);
  out.append("<GRABARASIENTO>");
  out.append(kCrlf);
  out.append("<ID>" + escape_document_text(e.id_sesion) + "</ID>");
  out.append("<EMPRESA>" + escape_document_text(e.empresa) + "</EMPRESA>");
  out.append(kCrlf);
  out.append("<ASIENTOS>");
  out.append(kCrlf);
  // These attributes use single quotes. Escaping turns any apostrophe in the number or the date
  // into &apos;, so the quoting holds.
  out.append("<ASIENTO NUMERO='" + escape_document_text(e.numero) + "' FECHA='" +
             escape_document_text(e.fecha) + "'>");
  out.append(kCrlf);
  write_block(out, {"APUNTES", "APUNTE", kApunte, RowRule::AllWhenMoreThanOne}, e.apuntes);
  write_block(out, {"IVAS", "IVA", kIva, RowRule::SkipEmptyFirstCell}, e.ivas);
  write_block(out, {"CARTERAS", "CARTERA", kCartera, RowRule::SkipEmptyFirstCell}, e.carteras);
  write_block(out, {"ANALITICA", "ANALI", kAnali, RowRule::SkipEmptyFirstCell}, e.analitica);
  out.append("</ASIENTO>");
  out.append(kCrlf);
  out.append("</ASIENTOS>");
  out.append(kCrlf);
  out.append("</GRABARASIENTO>");
  return out.str();
}

std::string DocumentoAsiento(std::string_view id_sesion, std::string_view empresa,
                             std::string_view fecha, std::string_view numero,
                             std::string_view apuntes, std::string_view ivas,
                             std::string_view carteras, std::string_view analitica) {
  EntryDocument e{.id_sesion = std::string(id_sesion),
                  .empresa = std::string(empresa),
                  .fecha = std::string(fecha),
                  .numero = std::string(numero),
                  .apuntes = rows_of(TextoATabla(apuntes)),
                  .ivas = rows_of(TextoATabla(ivas)),
                  .carteras = rows_of(TextoATabla(carteras)),
                  .analitica = rows_of(TextoATabla(analitica))};
  return entry_document(e);
}

}  // namespace brivane

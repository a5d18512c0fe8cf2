// The entry document: one journal entry posted to the hosted service as a
// "GRABARASIENTO" request.
//
//   <?xml version="1.0" standalone="yes" ?>CRLF
//   <GRABARASIENTO>CRLF
//   <ID>session</ID><EMPRESA>company</EMPRESA>CRLF
//   <ASIENTOS>CRLF
//   <ASIENTO NUMERO='number' FECHA='dd/mm/yy'>CRLF
//   <APUNTES>CRLF
//    <APUNTE CUENTA="..." DESCRIPCION="..." ... NOTAS="..."  DIARIO="..." />CRLF   (one per row)
//   </APUNTES>CRLF
//   <IVAS>CRLF ... </IVAS>CRLF         (IVA elements)
//   <CARTERAS>CRLF ... </CARTERAS>CRLF (CARTERA elements)
//   <ANALITICA>CRLF ... </ANALITICA>CRLF (ANALI elements)
//   </ASIENTO>CRLF</ASIENTOS>CRLF</GRABARASIENTO>
//
// Note the ID element is not followed by a line end, and EMPRESA is
// written even when empty.
//
// Each block is a table of rows of cells; cell j of a row is written as
// attribute j of the block's list (below), as name="cell" followed by a
// blank, the cell trimmed of blanks and escaped (web/document_text.h). Every
// row is as wide as the block's widest row; columns past the attribute list
// are not written. The APUNTES block lists its rows only when it has more
// than one (an entry's lines plus the empty row after the last line, which
// the service expects); the other blocks skip every row whose first cell is
// empty.
//
//   APUNTES   APUNTE  CUENTA DESCRIPCION REFERENCIA CANAL IMPORTE TIPO NOTAS " DIARIO"
//   IVAS      IVA     CUENTA FACTURA FECHA_FRA BASE TIPO CUOTA TOTAL ORDEN TITULO CTA_IVA NIF
//   CARTERAS  CARTERA CUENTA CA NOTAS FECHA_VTO TOTAL TITULO
//   ANALITICA ANALI   CUENTA CODANALI DESCRIPCION IMPORTE TITULO
//
// (" DIARIO" keeps its leading blank: the attribute before it is followed
// by two blanks.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "web/text_table.h"

namespace brivane {

using CellRows = std::vector<std::vector<std::string>>;

struct EntryDocument {
  std::string id_sesion;
  std::string empresa;
  std::string fecha;   // dd/mm/yy
  std::string numero;
  CellRows apuntes, ivas, carteras, analitica;
};

// The document of `entry`, cells as they are in the rows (a cell may hold
// a TAB or a line end: it is escaped like any other character).
std::string entry_document(const EntryDocument& entry);

// DocumentoAsiento: the same document from four texts of TAB-separated,
// CRLF-ended lines, each turned into a table by TextoATabla.
std::string DocumentoAsiento(std::string_view id_sesion, std::string_view empresa,
                             std::string_view fecha, std::string_view numero,
                             std::string_view apuntes, std::string_view ivas,
                             std::string_view carteras, std::string_view analitica);

// The rows of a TextoATabla table.
CellRows rows_of(const TextTable& table);

}  // namespace brivane

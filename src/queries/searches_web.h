// The searches' web road: each is one "BUSCAR" on the hosted service.
//
//   BuscarReferencia   FILTER "REFERENCIA LIKE *<text>*"     ARCHIVO ""
//   BuscarDescripcion  FILTER "DESCRIPCION LIKE *<text>*"    ARCHIVO ""
//   BuscarImporte      FILTER "ABS(IMPORTE)= <amount>"       ARCHIVO ""
//                      (the amount in plain decimals with "." and a leading
//                      blank when not negative: "ABS(IMPORTE)=  150.5")
//   ExisteReferencia   FILTER "REFERENCIA=<text>" (empty for an empty
//                      reference)                            ARCHIVO "EXTRA"
//   ExisteIva          FILTER "FACTURA No.=<text>"           ARCHIVO "IVA01"
//
// The three searches restart the running balance at 0 and hand the reply
// to the extract-reply reading (web/extract_reply.h), which empties and
// fills the extract collection; true when it holds a line. The service
// matches LIKE anywhere in the field, so on this road "FRA-1" finds FRA-12;
// MayusculasMinusculas is not sent (the service decides about case).
//
// ExisteReferencia reads the reply as a header of field numbers and rows:
// the entry number (field 3, its leading whole number) of the first row, 0
// when the reply has none. ExisteIva counts the reply's rows: the lines
// after the header that are not empty (a reply without a final line feed
// keeps its last row; an empty reply counts 0, never -1).
//
// An error reply raises error base + 50013 with the reply.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"

namespace brivane {

// The filters of the three searches.
std::string filtro_referencia(std::string_view referencia);
std::string filtro_descripcion(std::string_view descripcion);
std::string filtro_importe(double importe);

bool buscar_referencia_web(LinkState& s, std::string_view referencia);
bool buscar_descripcion_web(LinkState& s, std::string_view descripcion);
bool buscar_importe_web(LinkState& s, double importe);
std::int32_t existe_referencia_web(LinkState& s, std::string_view referencia);
std::int32_t existe_iva_web(LinkState& s, std::string_view referencia);

}  // namespace brivane

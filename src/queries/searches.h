// The searches of the journal on the local books: BuscarReferencia,
// BuscarDescripcion and BuscarImporte fill the link object's extract
// collection with the lines they find, as the account extract does
// (queries/line_table.h); ExisteReferencia gives the entry number of a
// reference and ExisteIva the first VAT-book record of an invoice number.
//
//   BuscarReferencia   key 4 of "EXTRA" (the reference) walked from the
//                      reference laid into the width of field 22: only
//                      lines whose whole reference equals it ("FRA-1" does
//                      not find "FRA-12"); MayusculasMinusculas has no
//                      effect. A blank reference finds nothing.
//   BuscarDescripcion  one raw scan of the journal (queries/field_scan.h)
//                      for the text anywhere inside field 4, the
//                      description; case ignored when asked.
//   BuscarImporte      one raw scan for the amount's eight stored bytes or
//                      those of its negation in field 6: lines of either
//                      sign. Exact comparison.
//   ExisteReferencia   field 3 (entry number, as a whole number) of the
//                      first line of the reference on key 4; 0 when none.
//   ExisteIva          one raw scan of "IVA01" for the text anywhere inside
//                      field 5, the invoice number (123 finds A1234), case
//                      sensitive; the record number, 0 when none.
//
// Each search empties the extract collection and restarts the running
// balance at 0 before it looks. Cancelled lines are never found: they have
// no keys, and the scans pass over them. A text that Windows-1252 cannot
// hold is in no record: nothing is found.
//
// The caller runs the operation prologue (company check, the company's
// tables open: "EXTRA", or "IVA01" for ExisteIva) and the epilogue.
#pragma once

#include <cstdint>
#include <string_view>

#include "link/link_state.h"

namespace brivane {

bool buscar_referencia(LinkState& s, std::string_view referencia);
bool buscar_descripcion(LinkState& s, std::string_view descripcion, bool ignore_case);
bool buscar_importe(LinkState& s, double importe);
std::int32_t existe_referencia(std::string_view referencia);
std::int32_t existe_iva(std::string_view referencia);

}  // namespace brivane

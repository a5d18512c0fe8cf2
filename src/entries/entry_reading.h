// Reading journal entries back into the entry builder (LeerAsiento and the
// four navigation readers) on the local road.
//
// An entry is every "EXTRA" line with its date (field 1) and entry number
// (field 3), with the "IVA01", "EFECT" and "Anali" records that carry the
// same date and number. Reading fills the builder's four collections
// through its add operations, in the table reader's order, and leaves the
// entry read as the working entry (fecha_trabajo, numero_trabajo) with
// asiento_en_curso false, so a following GrabarAsiento posts nothing.
//
// Navigation follows key 1 of "EXTRA" (date, then entry number).
//
// What is read so that posting it again gives the same records:
// - a line's Importe (journal and analytic lines) is the amount in the
//   entry's currency, with the sign the client gives it (a credit line of
//   100 reads 100 with TIPO 2), so that posting the line again writes the
//   same signed amounts;
// - an entry posted in another currency sets the working currency code and
//   rate to the entry's, so that posting it again converts the same way;
// - a VAT line's FechaFactura is the invoice date in the dd/mm/yy form the
//   builder keeps.
// - The next-entry search treats "not found, placed at the nearest key"
//   (whichever side) by stepping on from where it stands: the entry found
//   is the first whose date and number sort after the working ones, and
//   the previous the last that sorts before them.
#pragma once

#include <string>

#include "link/link_state.h"

namespace brivane {

// LeerAsiento after the fields were set: reads the entry named by
// s.fecha_trabajo (empty: any date) and s.numero_trabajo.
void leer_asiento_local(LinkState& s);

enum class EntryPosition { First, Last, Next, Previous };

// LeerPrimerAsiento / LeerUltimoAsiento / LeerProximoAsiento /
// LeerAnteriorAsiento after the prologue: finds the entry and reads it, or
// empties the builder when there is none (the working date and number then
// stay).
void leer_asiento_en(LinkState& s, EntryPosition where);

}  // namespace brivane

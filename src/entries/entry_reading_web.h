// Reading and cancelling entries on the web road: "LEERASIENTO" and
// "ANULARASIENTO" requests, and the reading of the entry document the
// service answers with.
//
// Reply to "LEERASIENTO":
//
//   <?xml ...?>
//   <ROOT>                                   (any name)
//     <C>                                    a container whose first child
//       <ASIENTO NUMERO="000012" FECHA="15/01/26"/>   element is ASIENTO
//       <L>                                  any child of the container
//         <APUNTES>        <X CUENTA=".." DESCRIPCION=".." TIPO="1" IMPORTE="121" DIARIO="1" CANAL=".." REFERENCIA=".."/> ...
//         <APUNTESIVA>     <X CUENTA CTA_IVA FACTURA FECHA_FRA TIPO SRTC BASE TOTAL TITULO NIF ORDEN/> ...
//         <APUNTESCARTERA> <X FECHA_VTO CUENTA CA NOTAS TOTAL/> ...
//         <APUNTESANALI>   <X CUENTA CODANALI DESCRIPCION TIPO IMPORTE DIARIO/> ...
//
// Containers whose first child element is not ASIENTO are skipped. Every
// line of every group is added, in document order, through the builder's
// add operations (so AsientoEnCurso is true once a line is added); the
// working number and date (stored form) are those of the last ASIENTO read.
// Numbers are the leading number of the attribute ("." as decimal point);
// an IMPORTE, BASE or TOTAL without one raises 13, a TIPO of a journal or
// analytic line that is not a number 0-255 raises 13 or 6. A missing
// attribute reads as empty.
//
// A reply that does not parse as XML is reported as a message (icon
// Critical) and leaves the builder empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "entries/entry_reading.h"
#include "link/link_state.h"

namespace brivane {

// LeerRespuestaAsiento: empties the builder and reads `reply` into it.
void leer_respuesta_asiento(LinkState& s, std::string_view reply);

// LeerAsiento's web road (after the prologue and LimpiarAsiento): sends
// FECHA= (the working date as dd/mm/yy) and ASIENTO= (the working number).
void leer_asiento_web(LinkState& s);

// The navigation readers' web road: POSICION=PRIMERO / ULTIMO with empty
// FECHA and ASIENTO, POSICION=PROXIMO / ANTERIOR with the working date
// and number.
void leer_asiento_en_web(LinkState& s, EntryPosition where);

// AnularAsiento's web road: FECHA= (as the client gave it) and ASIENTO=.
// An error reply raises error base + 50013.
void anular_asiento_web(LinkState& s, std::string_view fecha, std::string_view numero);

// AnularApuntePorReferencia's web road: the one item
// "REFERENCIA:REFERENCIA=" + reference. An error reply raises error base
// + 50010 with the reply. Returns true.
bool anular_apunte_por_referencia_web(LinkState& s, std::string_view referencia);

}  // namespace brivane

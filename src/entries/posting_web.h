// Posting an entry on the web road (GrabarAsientoWeb): the entry being
// built sent to the hosted service as one "GRABARASIENTO" document
// (web/entry_document.h).
//
// Rows of the document, one per builder line, in collection order:
//   APUNTES   Cuenta, Descripción, Referencia, Canal ("N": the working
//             channel, three digits), signed Importe, side, NOTAS, journal
//             code (entries/entry_lines.h); then one empty row
//   IVAS      CuentaClienteProveedor, Factura, FechaFactura, Base, type
//             code, VAT amount, TOTAL, NumeroOrden, titulo, CuentaIVA
//   CARTERAS  Cuenta, cartera, NOTAS, FechaVencimiento, Importe, ""
//   ANALITICA CuentaContable, CuentaAnalitica, Descripción, Importe, ""
// Numbers as web/document_text.h writes them.
//
// Side and sign: TIPO 3 is sent as a debit (1) and TIPO 4 as a credit (2)
// with the amount negated, so that the service books the same signed
// amount the local road does (3 and 4 carry the opposite sign of 1 and 2).
// The line objects themselves are not changed.
//
// VAT amount: the line's type is resolved by resolve_vat_line_type()
// with the service's rate lookup; the service's list supplies the quota
// and surcharge of the type with that code. With q and r those
// percentages, `Redondear` the store's rounding:
//   Base != 0: amount = Redondear(Base*q/100), surcharge likewise; when
//              TOTAL != 0 and Base + amount + surcharge != TOTAL, amount =
//              TOTAL - (Base + surcharge).
//   Base == 0: base = Redondear(TOTAL / (1 + (q + r)/100)); amount and
//              surcharge from it; when base + amount + surcharge != TOTAL,
//              amount = TOTAL - base - surcharge.
// Base and TOTAL are sent as the line has them.
//
// Order: nothing is sent when no entry is in progress (result 0, builder
// untouched). Every row is built first: a VAT type that is not found
// (number 0 or below, or a code the service does not list) raises 50011
// with the line's TipoIva and leaves the builder as it is, so the client
// can correct the line and post again. Then the working rate is set to 1,
// the builder is emptied and the document sent; an error reply (beginning
// with "ERROR" in any case) raises error base + 50007 with the reply, a
// transport failure the SoapClient error (the builder is empty by then).
#pragma once

#include <cstdint>

#include "link/link_state.h"
#include "web/entry_document.h"

namespace brivane {

std::int16_t grabar_asiento_web(LinkState& s);

// The document grabar_asiento_web() would send for the entry being built
// (the VAT types list comes from the service). Changes nothing.
EntryDocument entry_document_of_builder(LinkState& s);

}  // namespace brivane

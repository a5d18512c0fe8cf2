// What the VAT book ("iva01") holds about one invoice under the cash-basis
// criterion: its invoice lines (as posted) and the settlement lines that
// its payments or collections added, and what remains to be paid.
//
// A line is a settlement line when its field 26 (payment date) holds a
// date; every other line is an invoice line. An invoice is the lines of
// one account (field 1), invoice number (field 5) and invoice date
// (field 11). The date given by the client picks the invoice; an empty one
// picks the date of the first invoice line found for that account and
// number (an invoice posted with a date is still found when the client
// does not know it; an undated one too). Only the lines of that one date
// count, settlement lines included, so that two invoices that share a
// number on different dates never mix.
//
// The invoice is looked for in the current company's book first and, when
// that holds no invoice line of it, in the previous fiscal year's book:
// the company whose descriptor the setting "Empresa Anterior" names (its
// code is the descriptor's first two characters; its book lies in the
// descriptor's folder). Settlement lines of an invoice of the previous
// year may lie in either book; both are read.
//
// Amounts are kept in ten-thousandths (fixed point, as the checks compare
// them) after rounding each line's value to the currency's digits, so sums
// and differences are exact.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "link/link_state.h"
#include "platform/variant.h"

namespace brivane {

// An amount in ten-thousandths.
using Diezmilesimas = std::int64_t;
Diezmilesimas diezmilesimas(double v);
double importe_de(Diezmilesimas v);

// One line of an invoice as read from the book.
struct LineaLibroIva {
  std::vector<Variant> campos;  // fields 0..38 by number (0 unused), as the reader gives them
  bool liquidacion = false;     // a settlement line
  Diezmilesimas base = 0, cuota = 0, total = 0, liquido = 0;  // fields 6, 17, 15, 31, rounded

  std::string texto(int campo) const;  // trimmed text of a field
  double numero(int campo) const;
};

// The remaining amounts of the invoice lines of one VAT type: invoice lines
// added, settlement lines subtracted.
struct Restante {
  Diezmilesimas base = 0, cuota = 0, total = 0, liquido = 0;
};

struct FacturaCaja {
  std::string fecha_factura;                // stored form of the invoice's date
  std::vector<LineaLibroIva> facturadas;    // invoice lines, in book order
  std::vector<LineaLibroIva> liquidaciones; // settlement lines already written
  Diezmilesimas total = 0, base = 0, liquido = 0, pagado = 0;  // T, B, N, Q
  double retencion = 0;                     // H: withholding rate, 0 when none
  std::string letra;                        // the invoice lines' book letter

  bool encontrada() const { return !facturadas.empty(); }
  // What the payments are measured against: the net amount when the
  // invoice bears withholding, its total otherwise (the net when the total
  // is 0 would leave nothing to pay).
  Diezmilesimas importe_a_pagar() const;
  Diezmilesimas pendiente() const { return importe_a_pagar() - pagado; }
  // Remaining amounts by VAT type (field 7).
  std::map<std::string, Restante> restante_por_tipo() const;
};

// The invoice `factura` of account `cuenta` dated `fecha_factura` (any of
// the client's forms; empty: see above). Nothing found: encontrada() false.
FacturaCaja leer_factura_caja(const LinkState& s, std::string_view cuenta,
                              std::string_view factura, std::string_view fecha_factura);

// TotalPendiente: the invoice's net amounts less the settlement lines' net
// amounts. Raises 50021 ("... para el cliente/proveedor ...") when the
// invoice is in neither book.
double total_pendiente(const LinkState& s, std::string_view cuenta, std::string_view factura,
                       std::string_view fecha_factura);

// One invoice of the book with what remains of it (brivane pending).
struct FacturaPendiente {
  std::string cuenta;
  std::string factura;
  std::string fecha_factura;  // stored form
  double importe = 0;         // what its payments are measured against
  double pendiente = 0;
};

// Every invoice of the current company's book (of account `cuenta` only
// when it is not empty), in the order of their first line.
std::vector<FacturaPendiente> facturas_pendientes(const LinkState& s, std::string_view cuenta);

}  // namespace brivane

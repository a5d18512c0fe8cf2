// Cash-basis VAT settlement: the payment of a supplier's invoice
// (PagoFacturaCriterioCaja), the collection of a customer's
// (CobroFacturaCriterioCaja), and the settlement lines alone for a payment
// entry the client posts itself (AñadirIvaCriterioCaja).
//
// It lives here, not with the VAT types, because a payment posts a journal
// entry through the posting of the entries subsystem, which the VAT
// subsystem comes before.
//
// A settlement (the invoice as cash_basis_book.h reads it):
// 1. Checks, in the order and with the errors of each operation; then the
//    payment date (empty: the working date) checked as the Fecha property
//    checks a date, and the invoice looked up: not in either book, 50021
//    "... para el cliente/proveedor ..."; a payment above the invoice,
//    50026; above what remains, 50027 (these two only with checks on).
//    Posting also needs the setting "IVA2" (the supplier account prefixes),
//    50027 when empty. Nothing is written before every check has passed.
// 2. In one write unit (write_unit.h), so that a stop or a failure leaves
//    either the payment and all its settlement lines or nothing:
//    a. with posting: a new entry number drawn, the entry posted from an
//       entry builder of its own (the client's entry in progress is not
//       touched) dated on the payment date: the invoice's account against
//       the payment account, each for the amount paid; a supplier's line is
//       a debit ("Pago Factura F"), a customer's a credit ("Cobro Factura
//       F"); a description given replaces these. An empty reference
//       becomes the invoice number (also in the caller's variable). The
//       link object's working number becomes the entry's.
//    b. one settlement line per invoice line: a copy of fields 1-22 of the
//       invoice line (texts trimmed) pro-rated to the amount paid, with the
//       entry date and payment date (fields 21, 26) the payment date, the
//       entry number (8) the working number, the book letter (10) the
//       settlement letter of the invoice's ("SRTCFGKL" -> "VWXYWVYX"), the
//       operation key (25, "Z" for 0), the means of payment (27: "C", "T",
//       "O") and its description (28). Every line of one payment carries
//       the same order number (12): the next of the settlement letter.
// Amounts: a payment that leaves nothing pending takes exactly what
// remains of each VAT type (so the parts of an invoice paid in several
// add up to its VAT to the cent); any other is pro-rated by the ratio of
// the amount paid to the invoice's net amount, its base, VAT and total
// rounded to two decimals, and without withholding its VAT takes the cent
// by which the rounded total misses the net amount.
#pragma once

#include <cstdint>
#include <string>

#include "link/link_state.h"

namespace brivane {

struct PagoCaja {
  std::string cuenta;               // Proveedor / Cliente
  std::string factura;
  double importe = 0;
  std::string cuenta_pago;          // CuentaContablePago / CuentaContableCobro
  std::int32_t clave_operacion = 0;
  std::string fecha_pago;
  std::int32_t medio_cobro = 0;
  std::string descripcion_medio;
  std::string descripcion_asiento;
  std::string diario = "1";
  std::string canal = "001";
  std::string referencia;           // by reference: may become the invoice number
  std::string notas;
  std::string archivo_imagen;
  std::string fecha_factura;
};

struct LiquidacionCaja {
  std::string cliente;
  std::string factura;
  double importe = 0;
  std::int32_t medio_cobro = 0;
  std::string descripcion_medio;
  bool comprobar_cobros = true;
  std::int32_t clave_operacion = 0;
  std::string fecha_cobro;
  std::string fecha_factura;
};

void pago_factura_criterio_caja(LinkState& s, PagoCaja& p);
void cobro_factura_criterio_caja(LinkState& s, PagoCaja& p);
void anadir_iva_criterio_caja(LinkState& s, const LiquidacionCaja& l);

// The settlement letter of an invoice line's book letter; the letter itself
// when it has none.
char letra_liquidacion(char letra);

}  // namespace brivane

/*
 * Records a cash-basis payment or collection of an invoice. The two public payment functions check
 * the client's values, fill a Procedimiento and pass it to liquidar; anadir_iva_criterio_caja does
 * the same without posting an entry. liquidar opens a write unit and reads the invoice through
 * leer_factura_caja. It then checks the amount, optionally posts the payment entry through
 * contabilizar_pago, and works out each settlement line's share with importes_de and prorrateo.
 * Finally it draws one order number with siguiente_orden and appends the lines to the iva01 table
 * before committing. The link state's working entry number changes only after that commit.
 */
#include "portfolio/cash_basis.h"

#ifndef BRIVANE_WEB_ONLY

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "companies/company_open.h"
#include "companies/dates.h"
#include "companies/descriptor.h"
#include "entries/entry_builder.h"
#include "entries/entry_numbers.h"
#include "entries/posting.h"
#include "link/errors.h"
#include "link/store_failures.h"
#include "platform/blanks.h"
#include "portfolio/cash_basis_book.h"
#include "store/rounding.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

// Paired by position with kLetrasLiquidacion: the letter at index i of one maps to the letter at
// index i of the other.
constexpr std::string_view kLetrasFactura = "SRTCFGKL";
constexpr std::string_view kLetrasLiquidacion = "VWXYWVYX";

std::string recorte(std::string_view t) { return std::string(trim_spaces(t)); }

// What one settlement needs, whichever operation asked for it.
struct Procedimiento {
  std::string cuenta;
  std::string factura;
  double importe = 0;
  std::int32_t medio_cobro = 0;
  std::string descripcion_medio;
  // False skips the two amount checks in liquidar (above the invoice, above what remains); the
  // zero-invoice check still runs.
  bool comprobar = true;
  std::int32_t clave_operacion = 0;
  std::string fecha_pago;  // stored form, checked
  std::string fecha_factura;
  // Posting.
  bool contabilizar = false;
  std::string cuenta_pago;
  std::string descripcion_asiento;
  std::string diario = "1";
  std::string canal = "001";
  // Null when there is no posting (anadir_iva_criterio_caja). Otherwise it points at the caller's
  // PagoCaja::referencia, so an empty reference replaced by the invoice number is seen by the
  // caller too.
  std::string* referencia = nullptr;
  std::string notas;
  std::string archivo_imagen;
};

// The payment date in stored form: the client's, checked as the Fecha
// property checks it, or the working date.
std::string fecha_de_pago(const LinkState& s, std::string_view fecha) {
  const std::string t = recorte(fecha);
  // An empty working date is rejected as well, so the result is never an empty date.
  if (t.empty()) {
    if (recorte(s.fecha_trabajo).empty()) raise_error(Err::FormatoFechaNoValido, t);
    return s.fecha_trabajo;
  }
  // An empty result from validar_fecha means the text is not a valid date for the company's fiscal
  // year.
  std::string stored = validar_fecha(t, ejercicio(s));
  if (stored.empty()) raise_error(Err::FormatoFechaNoValido, t);
  return stored;
}

// Whether `cuenta` is a supplier's: the numeric value of one of the
// comma-separated prefixes of "IVA2" equals that of as many first
// characters of the account. Empty elements name no prefix.
bool es_proveedor(std::string_view iva2, std::string_view cuenta) {
  std::size_t from = 0;
  // The <= lets the text after the last comma (or the whole string when there is none) be read as
  // a final element; a trailing comma yields an empty element, which is skipped.
  while (from <= iva2.size()) {
    std::size_t comma = iva2.find(',', from);
    if (comma == std::string_view::npos) comma = iva2.size();
    const std::string_view e = trim_spaces(iva2.substr(from, comma - from));
    from = comma + 1;
    if (e.empty()) continue;
    double prefijo = 0, inicio = 0;
    leading_number(e, prefijo);
    // Compares as many leading characters of the account as the prefix has, numerically. For
    // example, with "400, 410" and account "41000001": "400" gives 400 against 410, and "410"
    // gives 410 against 410, so the result is true.
    leading_number(cuenta.substr(0, e.size()), inicio);
    if (prefijo == inicio) return true;
  }
  return false;
}

// The journal entry of a payment, posted under the caller's unit from a
// builder of its own; returns the entry's number.
std::string contabilizar_pago(const LinkState& s, const Procedimiento& p, bool proveedor) {
  // A copy of the link state, with its results and entry-in-progress flag cleared, so posting here
  // leaves the client's own entry in progress untouched.
  LinkState propio = s;
  propio.results = {};
  propio.asiento_en_curso = false;
  propio.fecha_trabajo = p.fecha_pago;
  // The new entry number is drawn before any line is added; that number is what is returned and
  // what liquidar writes into field 8.
  propio.numero_trabajo = siguiente_numero_asiento(s.archivo_empresa);

  std::string descripcion = (proveedor ? "Pago " : "Cobro ") + std::string("Factura ") + p.factura;
  if (!recorte(p.descripcion_asiento).empty()) descripcion = recorte(p.descripcion_asiento);
  // The account and payment sides are swapped between a supplier's payment and a customer's
  // collection; both lines carry the full amount paid, so the entry balances.
  const std::uint8_t lado_cuenta = proveedor ? 1 : 2;
  const std::uint8_t lado_pago = proveedor ? 2 : 1;
  anadir_apunte(propio, ApunteArgs{.cuenta = p.cuenta,
                                   .descripcion = descripcion,
                                   .tipo = lado_cuenta,
                                   .importe = p.importe,
                                   .diario = p.diario,
                                   .punteo = Variant(std::int16_t{0}),
                                   .canal = p.canal,
                                   .referencia = *p.referencia,
                                   .notas = p.notas,
                                   .archivo_imagen = p.archivo_imagen});
  // Notes and image file go only on the invoice-account line; the payment-account line gets empty
  // ones.
  anadir_apunte(propio, ApunteArgs{.cuenta = p.cuenta_pago,
                                   .descripcion = descripcion,
                                   .tipo = lado_pago,
                                   .importe = p.importe,
                                   .diario = p.diario,
                                   .punteo = Variant(std::int16_t{0}),
                                   .canal = p.canal,
                                   .referencia = *p.referencia,
                                   .notas = "",
                                   .archivo_imagen = ""});
  // Written within the write unit that liquidar opened before calling here, so the entry and the
  // settlement lines are committed together.
  grabar_asiento_en_unidad(propio);
  return propio.numero_trabajo;
}

// The next order number of book letter `letra`, ten digits. A blank
// letter (an invoice posted without one) cannot be named in a filter: its
// lines are looked at one by one.
std::string siguiente_orden(const LinkState& s, char letra) {
  // Fields 10 and 12 of iva01 hold a line's book letter and order number.
  TableReader r;
  long long ultimo = 0;
  auto numero = [&r] {
    double v = 0;
    leading_number(value_or_raise(r.GetField(12)).to_text(), v);
    return static_cast<long long>(v);
  };
  try {
    raise_if_failed(r.Open(s.company_place().data_file("iva01")));
    // A filter cannot select a blank letter, so each row is scanned and the largest order number
    // among rows with an empty field 10 is kept.
    if (letra == ' ') {
      for (raise_if_failed(r.MoveFirst()); !value_or_raise(r.AtEnd()); raise_if_failed(r.MoveNext())) {
        if (recorte(value_or_raise(r.GetField(10)).to_text()).empty()) ultimo = std::max(ultimo, numero());
      }
    } else {
      // With the filter and sort on the order number, the last row holds the highest number; AtEnd
      // after MoveLast means no row has that letter, and numbering starts at 1.
      raise_if_failed(r.SetFilter(std::string("S/R/T/C =") + letra));
      raise_if_failed(r.SortBy("NUMERO DE ORDEN"));
      raise_if_failed(r.MoveLast());
      if (!value_or_raise(r.AtEnd())) ultimo = numero();
    }
  } catch (...) {
    // The reader is closed before the failure is rethrown, so an error while reading never leaves
    // the table open.
    raise_if_failed(r.Close());
    throw;
  }
  raise_if_failed(r.Close());
  char text[32];
  // Zero-padded to ten digits: a last order number of 41 gives "0000000042".
  std::snprintf(text, sizeof text, "%010lld", ultimo + 1);
  return text;
}

// Amounts of one settlement line, in ten-thousandths of a unit.
struct Importes {
  Diezmilesimas base = 0, cuota = 0, total = 0, liquido = 0;
};

// A line's share of a payment of ratio r.
Importes prorrateo(const LineaLibroIva& l, double r, bool con_retencion) {
  // The invoice line's base, scaled by the paid ratio and rounded to two decimals. For example,
  // base 1000.00 and r = 0.5 give 500.00.
  const double base = redondear(redondear(importe_de(l.base)) * r, 2);
  // Fields 13 and 14 are added and taken as percentages. With 21 and 0, a base of 500.00 gives
  // 605.00, so cuota is 105.00 and total 605.00.
  const double total_bruto = (1 + 0.01 * (l.numero(13) + l.numero(14))) * redondear(base);
  double cuota = redondear(redondear(total_bruto) - redondear(base), 2);
  double total = redondear(total_bruto, 2);
  // The net amount is scaled from field 31 when the line has one, or else from the line's total.
  const double liquido = l.liquido != 0 ? redondear(importe_de(l.liquido) * r)
                                        : redondear(importe_de(l.total) * r);
  // Without withholding, the VAT absorbs the difference between the rounded net amount and the
  // total. A net of 605.01 against a total of 605.00 makes cuota 105.01 and total 605.01.
  if (!con_retencion && redondear(liquido, 2) != total) {
    cuota += redondear(liquido - total);
    total = liquido;
  }
  return {diezmilesimas(base), diezmilesimas(cuota), diezmilesimas(total),
          diezmilesimas(liquido)};
}

// The amounts of each settlement line of one payment: pro-rated; when the
// payment completes the invoice, the last line of each VAT type takes
// what remains of that type less what the other lines of the type take.
std::vector<Importes> importes_de(const FacturaCaja& f, const std::vector<const LineaLibroIva*>& ls,
                                  double r, bool completa) {
  const bool con_retencion = redondear(f.retencion) != 0;
  std::vector<Importes> out;
  for (const LineaLibroIva* l : ls) out.push_back(prorrateo(*l, r, con_retencion));
  if (!completa) return out;
  // The remainder per VAT type (field 7): invoice lines less the settlement lines already written.
  std::map<std::string, Restante> resto = f.restante_por_tipo();
  std::map<std::string, std::size_t> ultima;
  // After this loop, each type maps to the index of its last line in ls.
  for (std::size_t i = 0; i < ls.size(); ++i) ultima[ls[i]->texto(7)] = i;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    Restante& rt = resto[ls[i]->texto(7)];
    if (ultima[ls[i]->texto(7)] == i) out[i] = {rt.base, rt.cuota, rt.total, rt.liquido};
    rt.base -= out[i].base;
    rt.cuota -= out[i].cuota;
    rt.total -= out[i].total;
    rt.liquido -= out[i].liquido;
  }
  return out;
}

void liquidar(LinkState& s, Procedimiento& p) {
  // One unit from the reading of the invoice on: what remains is measured
  // under the company's write lock, so two payments cannot both take it.
  WriteUnit unit;
  // The unit is begun before the invoice is read, so the remainder checks and the writes happen
  // under the same lock.
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  const FacturaCaja f = leer_factura_caja(s, p.cuenta, p.factura, p.fecha_factura);
  if (!f.encontrada()) raise_error(Err::FacturaNoExisteClienteProveedor, p.factura, p.cuenta);
  const Diezmilesimas m = diezmilesimas(p.importe);
  if (p.comprobar) {
    // importe_a_pagar is the net amount when there is withholding, and the total otherwise.
    if (m > f.importe_a_pagar()) raise_error(Err::CobroSuperiorFactura);
    if (f.pendiente() - m < 0) raise_error(Err::CobroSuperiorRestante);
  }
  // An invoice of 0 has nothing to pay, whatever the checks say.
  const Diezmilesimas neto = f.liquido != 0 ? f.liquido : f.total;
  if (neto == 0) raise_error(Err::CobroSuperiorFactura);
  // Exactly zero pending after this payment is what lets importes_de hand out the remainders
  // instead of pro-rated shares.
  const bool completa = f.pendiente() - m == 0;

  // The entry the lines belong to: the payment's, or the working one.
  std::string asiento = s.numero_trabajo;
  if (p.contabilizar) {
    const std::string iva2 = recorte(leer_valor_config(s.archivo_empresa, "IVA2"));
    if (iva2.empty()) raise_error(Err::PersonalizacionIva);
    // Dereferenced only when posting; pago_o_cobro always sets the pointer in that case.
    if (recorte(*p.referencia).empty()) *p.referencia = p.factura;
    asiento = contabilizar_pago(s, p, es_proveedor(iva2, p.cuenta));
  }

  // Only invoice lines with the same book letter as the invoice's first line are settled; lines
  // with another letter are left out.
  std::vector<const LineaLibroIva*> lineas;
  for (const LineaLibroIva& l : f.facturadas) {
    if (l.texto(10) == f.letra) lineas.push_back(&l);
  }
  // Safe from division by zero because neto was checked above. For example, 302.50 paid on a net
  // of 605.00 gives r = 0.5.
  const double r = importe_de(m) / importe_de(neto);
  const std::vector<Importes> importes = importes_de(f, lineas, r, completa);
  // An invoice with no letter uses a blank, which letra_liquidacion returns unchanged and
  // siguiente_orden handles by scanning.
  const char letra = letra_liquidacion(f.letra.empty() ? ' ' : f.letra[0]);
  // Drawn once, before the loop, so every line of this payment shares the same order number.
  const std::string orden = siguiente_orden(s, letra);
  const bool con_retencion = redondear(f.retencion) != 0;
  static constexpr const char* kMedios[] = {"C", "T", "O"};

  TableReader w;
  try {
    raise_if_failed(w.Open(s.company_place().data_file("iva01")));
    for (std::size_t i = 0; i < lineas.size(); ++i) {
      const LineaLibroIva& l = *lineas[i];
      raise_if_failed(w.AddNew());
      // Text fields are stored trimmed; other values are copied as read. The amount fields among
      // 1-22 are then overwritten below.
      for (int k = 1; k <= 22; ++k) {
        const Variant& v = l.campos[static_cast<std::size_t>(k)];
        raise_if_failed(w.SetField(k, 0, v.text_if() ? Variant(l.texto(k)) : v));
      }
      raise_if_failed(w.SetField(6, 0, Variant(importe_de(importes[i].base))));
      raise_if_failed(w.SetField(15, 0, Variant(importe_de(importes[i].total))));
      raise_if_failed(w.SetField(17, 0, Variant(importe_de(importes[i].cuota))));
      raise_if_failed(w.SetField(31, 0, Variant(importe_de(importes[i].liquido))));
      // Field 18 of a settlement line is always written as zero.
      raise_if_failed(w.SetField(18, 0, Variant(0.0)));
      // With withholding, fields 29 and 30 are carried over from the invoice line. Without it, an
      // empty field 22 takes the reference, and only when there is one.
      if (con_retencion) {
        raise_if_failed(w.SetField(29, 0, l.campos[29]));
        raise_if_failed(w.SetField(30, 0, Variant(l.texto(30))));
      } else if (l.texto(22).empty() && p.referencia) {
        raise_if_failed(w.SetField(22, 0, Variant(recorte(*p.referencia))));
      }
      raise_if_failed(w.SetField(21, 0, Variant(p.fecha_pago)));
      raise_if_failed(w.SetField(8, 0, Variant(asiento)));
      raise_if_failed(w.SetField(12, 0, Variant(orden)));
      raise_if_failed(w.SetField(10, 0, Variant(std::string(1, letra))));
      // An operation key of 0 is stored as "Z".
      raise_if_failed(w.SetField(25, 0,
                 Variant(p.clave_operacion != 0 ? std::to_string(p.clave_operacion) : "Z")));
      raise_if_failed(w.SetField(26, 0, Variant(p.fecha_pago)));
      // Both entry points reject a medio_cobro outside 0-2, so the index stays within kMedios.
      raise_if_failed(w.SetField(27, 0, Variant(kMedios[p.medio_cobro])));
      raise_if_failed(w.SetField(28, 0, Variant(p.descripcion_medio)));
      raise_if_failed(w.Update());
    }
  } catch (...) {
    raise_if_failed(w.Close());
    throw;
  }
  // The table is closed before the commit. A failure anywhere above throws before commit, and the
  // working number below is not changed.
  raise_if_failed(w.Close());
  raise_if_failed(unit.commit());
  // The working number follows the payment only once it is in the books.
  s.numero_trabajo = asiento;
}

// The checks of a payment or a collection, in their order.
void comprobar_pago(const PagoCaja& p, bool pago) {
  if (recorte(p.cuenta).empty()) {
    raise_error(pago ? Err::NoExisteProveedor : Err::NoExisteClienteProveedor);
  }
  if (recorte(p.factura).empty()) {
    raise_error(pago ? Err::FacturaNoExisteProveedor : Err::FacturaNoExisteCliente, p.factura,
                p.cuenta);
  }
  if (p.importe == 0) raise_error(pago ? Err::PagoACero : Err::CobroACero);
  if (recorte(p.cuenta_pago).empty()) raise_error(pago ? Err::CuentaPagoVacia : Err::CuentaCobroVacia);
  // The operation key must be between 0 and 8, and the means of payment between 0 and 2.
  if (p.clave_operacion > 8 || p.clave_operacion < 0) raise_error(Err::ClaveOperacionIncorrecta);
  if (p.medio_cobro > 2 || p.medio_cobro < 0) raise_error(Err::MedioCobroIncorrecto);
  const std::string imagen = recorte(p.archivo_imagen);
  if (!imagen.empty()) {
    std::string upper = imagen;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A case-insensitive substring test: "factura.Pdf" passes, and so does any name containing
    // ".pdf" anywhere.
    if (upper.find(".PDF") == std::string::npos) raise_error(Err::SoloPdf);
  }
}

void pago_o_cobro(LinkState& s, PagoCaja& p, bool pago) {
  comprobar_pago(p, pago);
  // Payments and collections always post and always check amounts; trimming of the account,
  // invoice and payment account happens here, after the checks.
  Procedimiento proc{.cuenta = recorte(p.cuenta),
                     .factura = recorte(p.factura),
                     .importe = p.importe,
                     .medio_cobro = p.medio_cobro,
                     .descripcion_medio = p.descripcion_medio,
                     .comprobar = true,
                     .clave_operacion = p.clave_operacion,
                     .fecha_pago = fecha_de_pago(s, p.fecha_pago),
                     .fecha_factura = p.fecha_factura,
                     .contabilizar = true,
                     .cuenta_pago = recorte(p.cuenta_pago),
                     .descripcion_asiento = p.descripcion_asiento,
                     .diario = p.diario,
                     .canal = p.canal,
                     .referencia = &p.referencia,
                     .notas = p.notas,
                     .archivo_imagen = p.archivo_imagen};
  liquidar(s, proc);
}

}  // namespace

char letra_liquidacion(char letra) {
  const std::size_t at = kLetrasFactura.find(letra);
  // Letters outside kLetrasFactura, including a blank and the settlement letters themselves, come
  // back unchanged. 'S' gives 'V'.
  return at == std::string_view::npos ? letra : kLetrasLiquidacion[at];
}

void pago_factura_criterio_caja(LinkState& s, PagoCaja& p) { pago_o_cobro(s, p, true); }

void cobro_factura_criterio_caja(LinkState& s, PagoCaja& p) { pago_o_cobro(s, p, false); }

// Unlike a payment, this also requires a description of the means of payment but no payment
// account. It lets the client turn off the amount checks, posts nothing, and writes the lines
// against the current working entry number, leaving field 22 untouched.
void anadir_iva_criterio_caja(LinkState& s, const LiquidacionCaja& l) {
  if (recorte(l.cliente).empty()) raise_error(Err::NoExisteClienteProveedor);
  if (recorte(l.factura).empty()) raise_error(Err::FacturaNoExisteCliente, l.factura, l.cliente);
  if (l.importe == 0) raise_error(Err::CobroACero);
  if (l.clave_operacion > 8 || l.clave_operacion < 0) raise_error(Err::ClaveOperacionIncorrecta);
  if (l.medio_cobro > 2 || l.medio_cobro < 0) raise_error(Err::MedioCobroIncorrecto);
  if (recorte(l.descripcion_medio).empty()) raise_error(Err::DescripcionMedioCobroIncorrecta);
  Procedimiento proc{.cuenta = recorte(l.cliente),
                     .factura = recorte(l.factura),
                     .importe = l.importe,
                     .medio_cobro = l.medio_cobro,
                     .descripcion_medio = l.descripcion_medio,
                     .comprobar = l.comprobar_cobros,
                     .clave_operacion = l.clave_operacion,
                     .fecha_pago = fecha_de_pago(s, l.fecha_cobro),
                     .fecha_factura = l.fecha_factura};
  liquidar(s, proc);
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY

// Link-object members of the cash-basis VAT settlement:
// PagoFacturaCriterioCaja, CobroFacturaCriterioCaja, AñadirIvaCriterioCaja
// (and its alias AddVATCashBased, which takes the same nine parameters)
// and TotalPendiente (portfolio/cash_basis.h, cash_basis_book.h).
//
// They work on the local VAT book only. With the web link active the
// company's books are the service's, which these operations cannot reach:
// they raise base + 50013 ("not available with the link to ...") rather
// than read or write local files that are not the client's books. The
// web-only build has no local road: outside web mode they raise 438.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "portfolio/cash_basis.h"
#include "portfolio/cash_basis_book.h"
#include "web/web_login.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// The company check and the refusal of the web road; the local road runs.
LinkState& local_road(DispatchObject& o, const char* name) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) raise_error(Err::NoDisponibleConEnlace, nombre_servidor_web(s));
#ifdef BRIVANE_WEB_ONLY
  raise_not_supported(name);
#else
  (void)name;
#endif
  return s;
}

#ifndef BRIVANE_WEB_ONLY

// PagoFacturaCriterioCaja and CobroFacturaCriterioCaja take the same
// arguments; Referencia (argument 11) is by reference.
PagoCaja pago_args(const Arguments& a) {
  return {.cuenta = a[0].to_text(),
          .factura = a[1].to_text(),
          .importe = a[2].to_double(),
          .cuenta_pago = a[3].to_text(),
          .clave_operacion = a[4].to_int32(),
          .fecha_pago = a[5].to_text(),
          .medio_cobro = a[6].to_int32(),
          .descripcion_medio = a[7].to_text(),
          .descripcion_asiento = a[8].to_text(),
          .diario = a[9].to_text(),
          .canal = a[10].to_text(),
          .referencia = a[11].to_text(),
          .notas = a[12].to_text(),
          .archivo_imagen = a[13].to_text(),
          .fecha_factura = a[14].to_text()};
}

template <class Operation>
Variant pago(DispatchObject& o, Arguments& a, const char* name, Operation operation) {
  LinkState& s = local_road(o, name);
  PagoCaja p = pago_args(a);
  const std::string referencia = p.referencia;
  operation(s, p);
  if (p.referencia != referencia) a[11] = Variant(p.referencia);
  return Variant();
}

#endif  // BRIVANE_WEB_ONLY

}  // namespace

Variant pago_factura_criterio_caja(DispatchObject& o, Arguments& a) {
#ifndef BRIVANE_WEB_ONLY
  return pago(o, a, "PagoFacturaCriterioCaja", brivane::pago_factura_criterio_caja);
#else
  (void)a;
  local_road(o, "PagoFacturaCriterioCaja");
  return Variant();
#endif
}

Variant cobro_factura_criterio_caja(DispatchObject& o, Arguments& a) {
#ifndef BRIVANE_WEB_ONLY
  return pago(o, a, "CobroFacturaCriterioCaja", brivane::cobro_factura_criterio_caja);
#else
  (void)a;
  local_road(o, "CobroFacturaCriterioCaja");
  return Variant();
#endif
}

Variant anadir_iva_criterio_caja(DispatchObject& o, Arguments& a) {
  LinkState& s = local_road(o, "AñadirIvaCriterioCaja");
#ifndef BRIVANE_WEB_ONLY
  brivane::anadir_iva_criterio_caja(s, {.cliente = a[0].to_text(),
                                        .factura = a[1].to_text(),
                                        .importe = a[2].to_double(),
                                        .medio_cobro = a[3].to_int32(),
                                        .descripcion_medio = a[4].to_text(),
                                        .comprobar_cobros = a[5].to_bool(),
                                        .clave_operacion = a[6].to_int32(),
                                        .fecha_cobro = a[7].is_missing() ? "" : a[7].to_text(),
                                        .fecha_factura = a[8].is_missing() ? "" : a[8].to_text()});
#else
  (void)s;
  (void)a;
#endif
  return Variant();
}

Variant total_pendiente(DispatchObject& o, Arguments& a) {
  LinkState& s = local_road(o, "TotalPendiente");
#ifndef BRIVANE_WEB_ONLY
  return Variant(brivane::total_pendiente(s, a[0].to_text(), a[1].to_text(), a[2].to_text()));
#else
  (void)s;
  (void)a;
  return Variant(0.0);
#endif
}

}  // namespace brivane::handlers

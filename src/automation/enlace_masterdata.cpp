// Link-object members of the master data: third parties (CrearDatos,
// LeerDatos, EsCriterioCaja), the global register (ExisteNifDatosGlobales,
// CrearDatosGloblales, LeerDatosGlobales), fixed assets (LeerInmovilizado,
// CrearInmovilizado), accounts (CrearCuenta, CrearAlterna, CrearAnalitica,
// AnularCuenta) and budgets (CrearPresupuesto, ModificarPresupuesto).
//
// Every argument is converted before the operation runs, so a failed
// conversion changes nothing. The company operations run the company
// check first and then take the web road (one request, no epilogue) or
// the local road (which opens and closes the company's files itself). The
// global register and the fixed assets run no prologue: they work on the
// local register files in both modes.

#include <string>

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "masterdata/accounts.h"
#include "masterdata/accounts_web.h"
#include "masterdata/budgets.h"
#include "masterdata/fixed_assets.h"
#include "masterdata/global_register.h"
#include "masterdata/parties.h"
#include "masterdata/parties_web.h"
#include "platform/automation_error.h"
#include "store/company_tables.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// The object argument `v`: raises 91 when it is no object.
DispatchObject& object_argument(const Variant& v) {
  ObjectRef object = v.to_object();
  if (!object) raise_platform(PlatformError::ObjectNotSet);
  return *object;
}

// Runs `web` on the web road, `local` on the local road, after the company
// check. The web-only build has no local road.
template <class Web, class Local>
Variant company_operation(DispatchObject& o, const char* name, Web&& web, Local&& local) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(web(s));
#ifdef BRIVANE_WEB_ONLY
  (void)local;
  raise_not_supported(name);
#else
  (void)name;
  return Variant(local(s));
#endif
}

Variant create_account(DispatchObject& o, Arguments& a, int tabla, const char* name,
                       bool with_analytic_and_nif) {
  std::string cuenta = a[0].to_text();
  const std::string titulo = a[1].to_text(), nivel = a[2].to_text();
  const bool is_analitica = with_analytic_and_nif && a[3].to_bool();
  const std::string nif = with_analytic_and_nif ? a[4].to_text() : "-1";
  Variant result = company_operation(
      o, name,
      [&](LinkState& s) { return crear_cuenta_web(s, tabla, cuenta, titulo, nivel, is_analitica, nif); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return crear_cuenta_local(s, tabla, cuenta, titulo, nivel, is_analitica, nif);
#else
        (void)s;
        return false;
#endif
      });
  if (with_analytic_and_nif) a[0] = Variant(cuenta);  // CrearCuenta hands a drawn code back
  return result;
}

}  // namespace

Variant crear_datos(DispatchObject& o, Arguments& a) {
  DatosArgs d;
  d.cuenta = a[0].to_text();
  std::string* texts[] = {&d.titulo, &d.nif, &d.direccion, &d.cp, &d.municipio, &d.provincia, &d.cvp};
  for (std::size_t i = 0; i < 7; ++i) *texts[i] = a[1 + i].to_text();
  d.importe_347 = a[8].to_double();
  d.telefono = a[9].to_text();
  d.fax = a[10].to_text();
  d.riesgo = a[11].to_double();
  d.tipo_iva = a[12].to_text();
  d.notas = a[13].to_text();
  d.actualizar = a[14].to_bool();
  std::string* rest[] = {&d.pais, &d.vencimientos, &d.dias_de_pago, &d.email, &d.pagina_web};
  for (std::size_t i = 0; i < 5; ++i) *rest[i] = a[15 + i].to_text();
  d.criterio_caja = a[20].to_bool();
  d.omitir347 = a[21].to_bool();
  d.omitir415 = a[22].to_bool();
  return company_operation(
      o, "CrearDatos", [&](LinkState& s) { return crear_datos_web(s, d); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return crear_datos_local(s, d);
#else
        (void)s;
        return false;
#endif
      });
}

Variant leer_datos(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text(), titulo = a[1].to_text();
  return company_operation(
      o, "LeerDatos", [&](LinkState& s) { return leer_datos_web(s, cuenta, titulo); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return leer_datos_local(s, cuenta, titulo);
#else
        (void)s;
        return false;
#endif
      });
}

Variant es_criterio_caja(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text();
  // No request of the service answers it: false on the web road.
  return company_operation(
      o, "EsCriterioCaja", [](LinkState&) { return false; },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return es_criterio_caja_local(s, cuenta);
#else
        (void)s;
        return false;
#endif
      });
}

Variant existe_nif_datos_globales(DispatchObject&, Arguments& a) {
  return Variant(brivane::existe_nif_datos_globales(a[0].to_text()));
}

Variant crear_datos_globales(DispatchObject&, Arguments& a) {
  return Variant(brivane::crear_datos_globales(object_argument(a[0])));
}

Variant leer_datos_globales(DispatchObject& o, Arguments& a) {
  const std::string nif = a[0].to_text();
  return Variant(brivane::leer_datos_globales(st(o).collection(ResultSet::DatosGlobales), nif));
}

Variant leer_inmovilizado(DispatchObject& o, Arguments& a) {
  return Variant(brivane::leer_inmovilizado(st(o), a[0].to_text()));
}

Variant crear_inmovilizado(DispatchObject& o, Arguments& a) {
  return Variant(brivane::crear_inmovilizado(st(o), object_argument(a[0])));
}

Variant crear_cuenta(DispatchObject& o, Arguments& a) {
  return create_account(o, a, tabla::kPlan, "CrearCuenta", true);
}
Variant crear_alterna(DispatchObject& o, Arguments& a) {
  return create_account(o, a, tabla::kPlanAlternativo, "CrearAlterna", false);
}
Variant crear_analitica(DispatchObject& o, Arguments& a) {
  return create_account(o, a, tabla::kCostes, "CrearAnalitica", false);
}

Variant anular_cuenta(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text();
  return company_operation(
      o, "AnularCuenta", [&](LinkState& s) { return anular_cuenta_web(s, cuenta); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return anular_cuenta_local(s, cuenta);
#else
        (void)s;
        return false;
#endif
      });
}

Variant crear_presupuesto(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text(), titulo = a[1].to_text(), nivel = a[2].to_text(),
                    analitica = a[3].to_text();
  return company_operation(
      o, "CrearPresupuesto",
      [&](LinkState& s) { return crear_presupuesto_web(s, cuenta, titulo, nivel, analitica); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return crear_presupuesto_local(s, cuenta, titulo, nivel, analitica);
#else
        (void)s;
        return false;
#endif
      });
}

Variant modificar_presupuesto(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text();
  const std::int32_t mes = a[1].to_int32();
  const double importe = a[2].to_double();
  return company_operation(
      o, "ModificarPresupuesto",
      [&](LinkState& s) { return modificar_presupuesto_web(s, cuenta, mes, importe); },
      [&](LinkState& s) {
#ifndef BRIVANE_WEB_ONLY
        return modificar_presupuesto_local(s, cuenta, mes, importe);
#else
        (void)s;
        return false;
#endif
      });
}

}  // namespace brivane::handlers

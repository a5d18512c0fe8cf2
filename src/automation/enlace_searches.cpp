// Link-object members of the searches (BuscarReferencia, BuscarDescripcion,
// BuscarImporte, ExisteReferencia, ExisteIva, LeerReferencia) and of the
// generic table utilities (Util_TextoToArray, Util_LeerTablas,
// Util_LeerCampos, Util_LeerDatos).
//
// The searches run the operation prologue; in web mode they take the web
// road (queries/searches_web.h) with no epilogue, otherwise they open the
// one table they read ("EXTRA", or "IVA01" for ExisteIva) and run the
// epilogue, which runs when the search raises too. The table utilities
// have no web road and run no prologue (table_utilities.h).

#include <span>

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "companies/company_open.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "queries/searches.h"
#include "queries/searches_web.h"
#include "queries/table_utilities.h"
#include "store/company_tables.h"
#include "web/web_login.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// The prologue, then web_search on the web road or, locally, local_search
// between the opening of table `tabla` and the epilogue.
template <class Web, class Local>
Variant search(DispatchObject& o, const char* name, int tabla, Web&& web_search, Local&& local_search) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(web_search(s));
#ifdef BRIVANE_WEB_ONLY
  (void)tabla;
  (void)local_search;
  raise_not_supported(name);
#else
  (void)name;
  try {
    const int tablas[] = {tabla};
    abrir_tablas_empresa(s, tablas);
    const auto result = local_search(s);
    cerrar_tablas(s, false);
    return Variant(result);
  } catch (...) {
    cerrar_tablas(s, false);
    throw;
  }
#endif
}

}  // namespace

Variant buscar_referencia(DispatchObject& o, Arguments& a) {
  const std::string referencia = a[0].to_text();  // MayusculasMinusculas: no effect
  return search(
      o, "BuscarReferencia", tabla::kApuntes,
      [&](LinkState& s) { return buscar_referencia_web(s, referencia); },
      [&](LinkState& s) { return brivane::buscar_referencia(s, referencia); });
}

Variant buscar_descripcion(DispatchObject& o, Arguments& a) {
  const std::string descripcion = a[0].to_text();
  const bool ignore_case = a[1].to_bool();
  return search(
      o, "BuscarDescripcion", tabla::kApuntes,
      [&](LinkState& s) { return buscar_descripcion_web(s, descripcion); },
      [&](LinkState& s) { return brivane::buscar_descripcion(s, descripcion, ignore_case); });
}

Variant buscar_importe(DispatchObject& o, Arguments& a) {
  const double importe = a[0].to_double();
  return search(
      o, "BuscarImporte", tabla::kApuntes, [&](LinkState& s) { return buscar_importe_web(s, importe); },
      [&](LinkState& s) { return brivane::buscar_importe(s, importe); });
}

Variant existe_referencia(DispatchObject& o, Arguments& a) {
  const std::string referencia = a[0].to_text();
  return search(
      o, "ExisteReferencia", tabla::kApuntes,
      [&](LinkState& s) { return existe_referencia_web(s, referencia); },
      [&](LinkState&) { return brivane::existe_referencia(referencia); });
}

Variant existe_iva(DispatchObject& o, Arguments& a) {
  const std::string referencia = a[0].to_text();
  return search(
      o, "ExisteIva", tabla::kIva, [&](LinkState& s) { return existe_iva_web(s, referencia); },
      [&](LinkState&) { return brivane::existe_iva(referencia); });
}

Variant leer_referencia(DispatchObject& o, Arguments&) {
  const LinkState& s = st(o);
  if (s.modo_web) raise_error(Err::NoDisponibleConEnlace, nombre_servidor_web(s));
  raise_error(Err::OpcionNoActivada);
}

Variant util_texto_to_array(DispatchObject&, Arguments& a) {
  return Variant(brivane::util_texto_to_array(a[0].to_text()));
}

Variant util_leer_tablas(DispatchObject&, Arguments&) { return Variant(brivane::util_leer_tablas()); }

Variant util_leer_campos(DispatchObject&, Arguments& a) {
  return Variant(brivane::util_leer_campos(a[0].to_text()));
}

Variant util_leer_datos(DispatchObject& o, Arguments& a) {
  return Variant(brivane::util_leer_datos(st(o), a[0].to_text(), a[1].to_text(), a[2].to_text(),
                                          a[3].to_text()));
}

}  // namespace brivane::handlers

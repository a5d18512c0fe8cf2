// Link-object members that read and cancel posted entries: LeerAsiento,
// LeerPrimerAsiento, LeerUltimoAsiento, LeerProximoAsiento,
// LeerAnteriorAsiento, AnularAsiento, AnularApuntePorReferencia and
// AnularApuntePorRegistro.
//
// Local roads: entries/entry_reading.h and entries/entry_cancelling.h. Web
// roads: "LEERASIENTO" and "ANULARASIENTO" requests to the hosted service
// (entries/entry_reading_web.h); AnularApuntePorRegistro has none and
// raises base + 50013 in web mode. In the web-only build the local roads do
// what that build's contract says: LeerAsiento only checks the company and
// empties the builder, AnularApuntePorReferencia returns false.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "companies/dates.h"
#include "entries/entry_cancelling.h"
#include "entries/entry_reading.h"
#include "entries/entry_reading_web.h"
#include "link/errors.h"
#include "web/web_login.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

Variant read_at(DispatchObject& o, EntryPosition where) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) {
    leer_asiento_en_web(s, where);
    return Variant();
  }
#ifndef BRIVANE_WEB_ONLY
  leer_asiento_en(s, where);
#else
  (void)where;
#endif
  return Variant();
}

}  // namespace

Variant leer_asiento(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  const std::string fecha = a[0].to_text();
  const std::string asiento = a[1].to_text();
  if (!fecha.empty()) s.fecha_trabajo = convertir_fecha(fecha);
  if (!asiento.empty()) s.numero_trabajo = asiento;
  if (s.fecha_trabajo.empty() && s.numero_trabajo.empty()) return Variant();
  comprobar_empresa(s);
  limpiar_asiento(s);
  if (s.modo_web) {
    leer_asiento_web(s);
    return Variant();
  }
#ifndef BRIVANE_WEB_ONLY
  leer_asiento_local(s);
#endif
  return Variant();
}

Variant leer_primer_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::First);
}
Variant leer_ultimo_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Last);
}
Variant leer_proximo_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Next);
}
Variant leer_anterior_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Previous);
}

Variant anular_asiento(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) {
    anular_asiento_web(s, a[0].to_text(), a[1].to_text());
    return Variant(std::int16_t{0});
  }
#ifndef BRIVANE_WEB_ONLY
  return Variant(anular_asiento_local(s, a[0].to_text(), a[1].to_text()));
#else
  (void)a;
  return Variant(std::int16_t{0});
#endif
}

Variant anular_apunte_por_referencia(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(anular_apunte_por_referencia_web(s, a[0].to_text()));
#ifndef BRIVANE_WEB_ONLY
  return Variant(anular_apunte_por_referencia_local(s, a[0].to_text(), a[1].to_bool()));
#else
  (void)a;
  return Variant(false);
#endif
}

Variant anular_apunte_por_registro(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  if (s.modo_web) raise_error(Err::NoDisponibleConEnlace, nombre_servidor_web(s));
  comprobar_empresa(s);
#ifndef BRIVANE_WEB_ONLY
  return Variant(anular_apunte_por_registro_local(s, a[0].to_int32(), a[1].to_bool()));
#else
  (void)a;
  return Variant(false);
#endif
}

}  // namespace brivane::handlers

// Link-object members that read and cancel posted entries: LeerAsiento,
// LeerPrimerAsiento, LeerUltimoAsiento, LeerProximoAsiento,
// LeerAnteriorAsiento, AnularAsiento, AnularApuntePorReferencia and
// AnularApuntePorRegistro.
//
// Local roads: entries/entry_reading.h and entries/entry_cancelling.h. The
// web roads ("LEERASIENTO" and "ANULARASIENTO" documents to the hosted
// service) are not part of this build: in web mode these members raise 438
// naming them. In the web-only build the local roads do what that build's
// contract says: LeerAsiento only checks the company and empties the
// builder, AnularApuntePorReferencia returns false.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "companies/dates.h"
#include "entries/entry_cancelling.h"
#include "entries/entry_reading.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

void local_road_only(const LinkState& s, const char* member) {
  if (s.modo_web) raise_not_supported(std::string(member) + " (web road)");
}

Variant read_at(DispatchObject& o, EntryPosition where, const char* member) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  local_road_only(s, member);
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
  local_road_only(s, "LeerAsiento");
#ifndef BRIVANE_WEB_ONLY
  leer_asiento_local(s);
#endif
  return Variant();
}

Variant leer_primer_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::First, "LeerPrimerAsiento");
}
Variant leer_ultimo_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Last, "LeerUltimoAsiento");
}
Variant leer_proximo_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Next, "LeerProximoAsiento");
}
Variant leer_anterior_asiento(DispatchObject& o, Arguments&) {
  return read_at(o, EntryPosition::Previous, "LeerAnteriorAsiento");
}

Variant anular_asiento(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  local_road_only(s, "AnularAsiento");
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
  local_road_only(s, "AnularApuntePorReferencia");
#ifndef BRIVANE_WEB_ONLY
  return Variant(anular_apunte_por_referencia_local(s, a[0].to_text(), a[1].to_bool()));
#else
  (void)a;
  return Variant(false);
#endif
}

Variant anular_apunte_por_registro(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  local_road_only(s, "AnularApuntePorRegistro");
  comprobar_empresa(s);
#ifndef BRIVANE_WEB_ONLY
  return Variant(anular_apunte_por_registro_local(s, a[0].to_int32(), a[1].to_bool()));
#else
  (void)a;
  return Variant(false);
#endif
}

}  // namespace brivane::handlers

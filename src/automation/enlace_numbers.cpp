// Link-object members of entry numbers and identifiers: Número/Number,
// GetFechas, GetAsientos and Guid.
//
// The web roads of GetFechas, GetAsientos and Guid (requests to the hosted
// service) are not part of this build: in web mode they raise 438 naming
// the member. Número in web mode needs no request: an empty value becomes
// "(Auto)", which the service replaces by its own number when the entry is
// posted.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "entries/entry_numbers.h"
#include "platform/automation_error.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

Variant texts(const std::vector<std::string>& items) {
  CollectionRef c = Collection::create();
  for (const std::string& t : items) c->add(Variant(t));
  return Variant(ObjectRef(c));
}

// A data operation whose web road is not built: the company check, then
// the local road (which closes every file it opens).
template <class Local>
Variant local_only(DispatchObject& o, const char* name, Local&& local) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) raise_not_supported(std::string(name) + " (web road)");
#ifdef BRIVANE_WEB_ONLY
  (void)local;
  raise_not_supported(name);
#else
  return local();
#endif
}

}  // namespace

Variant numero_get(DispatchObject& o, Arguments&) { return Variant(st(o).numero_trabajo); }

Variant numero_let(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  std::string value = a[0].to_text();
  if (!value.empty()) {
    s.numero_trabajo = std::move(value);
  } else if (s.modo_web) {
    s.numero_trabajo = "(Auto)";
  } else {
#ifndef BRIVANE_WEB_ONLY
    s.numero_trabajo = siguiente_numero_asiento(s.archivo_empresa);
#endif
  }
  return Variant();
}

Variant get_fechas(DispatchObject& o, Arguments& a) {
  const std::string asiento = a[0].to_text();
  return local_only(o, "GetFechas", [&] { return texts(fechas_de_asiento(st(o).company_place(), asiento)); });
}

Variant get_asientos(DispatchObject& o, Arguments& a) {
  const std::string guid = a[0].to_text();
  return local_only(o, "GetAsientos", [&] { return texts(asientos_de_identificador(st(o).company_place(), guid)); });
}

Variant guid_get(DispatchObject& o, Arguments& a) {
  const std::string asiento = a[0].to_text();
  return local_only(o, "Guid", [&] { return Variant(identificador_de_asiento(st(o).company_place(), asiento)); });
}

// A failure of the local road, the missing company included, is reported
// as 50200.
Variant guid_let(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  const std::string asiento = a[0].to_text(), valor = a[1].to_text();
  try {
    comprobar_empresa(s);
  } catch (const AutomationError&) {
    raise_error(Err::ErrorGuid);
  }
  if (s.modo_web) raise_not_supported("Guid (web road)");
  try {
    poner_identificador(s.company_place(), asiento, valor);
  } catch (const AutomationError&) {
    raise_error(Err::ErrorGuid);
  }
  return Variant();
}

}  // namespace brivane::handlers

// Link-object members of entry numbers and identifiers: Número/Number,
// GetFechas, GetAsientos and Guid.
//
// In web mode GetFechas, GetAsientos and Guid ask the hosted service
// (entries/entry_numbers_web.h). Número in web mode needs no request: an
// empty value becomes "(Auto)", which the service replaces by its own
// number when the entry is posted.
//
// The web-only build outside web mode (no company can be open there): the
// two lists are empty, Guid reads as empty and setting it does nothing.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "entries/entry_numbers.h"
#include "entries/entry_numbers_web.h"
#include "platform/automation_error.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

Variant texts(const std::vector<std::string>& items) {
  CollectionRef c = Collection::create();
  for (const std::string& t : items) c->add(Variant(t));
  return Variant(ObjectRef(c));
}

// A data operation with two roads: the company check, then the web road
// in web mode, the local road (which closes every file it opens)
// otherwise. The web-only build outside web mode gives `none`.
template <class Web, class Local>
Variant two_roads(DispatchObject& o, Variant none, Web&& web, Local&& local) {
  LinkState& s = st(o);
#ifdef BRIVANE_WEB_ONLY
  (void)local;
  if (!s.modo_web) return none;
  comprobar_empresa(s);
  return web(s);
#else
  (void)none;
  comprobar_empresa(s);
  if (s.modo_web) return web(s);
  return local();
#endif
}

Variant empty_texts() { return texts({}); }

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
  return two_roads(
      o, empty_texts(), [&](LinkState& s) { return texts(fechas_de_asiento_web(s, asiento)); },
      [&] {
#ifndef BRIVANE_WEB_ONLY
        return texts(fechas_de_asiento(st(o).company_place(), asiento));
#else
        return empty_texts();
#endif
      });
}

Variant get_asientos(DispatchObject& o, Arguments& a) {
  const std::string guid = a[0].to_text();
  return two_roads(
      o, empty_texts(), [&](LinkState& s) { return texts(asientos_de_identificador_web(s, guid)); },
      [&] {
#ifndef BRIVANE_WEB_ONLY
        return texts(asientos_de_identificador(st(o).company_place(), guid));
#else
        return empty_texts();
#endif
      });
}

Variant guid_get(DispatchObject& o, Arguments& a) {
  const std::string asiento = a[0].to_text();
  return two_roads(
      o, Variant(std::string()),
      [&](LinkState& s) { return Variant(identificador_de_asiento_web(s, asiento)); },
      [&] {
#ifndef BRIVANE_WEB_ONLY
        return Variant(identificador_de_asiento(st(o).company_place(), asiento));
#else
        return Variant(std::string());
#endif
      });
}

// Every failure, the missing company, an error reply and a transport
// failure included, is reported as 50200.
Variant guid_let(DispatchObject& o, Arguments& a) {
  LinkState& s = st(o);
  const std::string asiento = a[0].to_text(), valor = a[1].to_text();
#ifdef BRIVANE_WEB_ONLY
  if (!s.modo_web) return Variant();
#endif
  try {
    comprobar_empresa(s);
    if (s.modo_web) {
      poner_identificador_web(s, asiento, valor);
    } else {
#ifndef BRIVANE_WEB_ONLY
      poner_identificador(s.company_place(), asiento, valor);
#endif
    }
  } catch (const AutomationError&) {
    raise_error(Err::ErrorGuid);
  }
  return Variant();
}

}  // namespace brivane::handlers

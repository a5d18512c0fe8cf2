// Link-object members of the portfolio: LeerCartera, MarcarCartera and
// AnularCartera. Each runs the company check, then takes the web road
// (portfolio/portfolio_web.h) in web mode and the local road
// (portfolio/portfolio_local.h) otherwise; the local road needs no table
// set and no epilogue. The web-only build has no local road: outside web
// mode the three raise 438.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "portfolio/portfolio_local.h"
#include "portfolio/portfolio_web.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// The five criteria, from argument `first` on.
CarteraCriteria criteria(const Arguments& a, std::size_t first) {
  return {.cartera = a[first].to_text(),
          .desde_vencimiento = a[first + 1].to_text(),
          .hasta_vencimiento = a[first + 2].to_text(),
          .cuenta = a[first + 3].to_text(),
          .asiento = a[first + 4].to_text()};
}

// The company check, then `web` or `local` by the road.
template <class Web, class Local>
Variant on_road(DispatchObject& o, const char* name, Web&& web, Local&& local) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return web(s);
#ifdef BRIVANE_WEB_ONLY
  (void)local;
  raise_not_supported(name);
#else
  (void)name;
  return local(s.company_place());
#endif
}

}  // namespace

Variant leer_cartera(DispatchObject& o, Arguments& a) {
  const CarteraCriteria c = criteria(a, 0);
  return on_road(
      o, "LeerCartera",
      [&](LinkState& s) { return Variant(ObjectRef(leer_cartera_web(s, c))); },
      [&](const CompanyPlace& p) { return Variant(ObjectRef(leer_cartera_local(p, c))); });
}

Variant marcar_cartera(DispatchObject& o, Arguments& a) {
  const std::string marca = a[0].to_text();
  const CarteraCriteria c = criteria(a, 1);
  return on_road(
      o, "MarcarCartera", [&](LinkState& s) { return Variant(marcar_cartera_web(s, marca, c)); },
      [&](const CompanyPlace& p) { return Variant(marcar_cartera_local(p, marca, c)); });
}

Variant anular_cartera(DispatchObject& o, Arguments& a) {
  const CarteraCriteria c = criteria(a, 0);
  return on_road(
      o, "AnularCartera", [&](LinkState& s) { return Variant(anular_cartera_web(s, c)); },
      [&](const CompanyPlace& p) { return Variant(anular_cartera_local(p, c)); });
}

}  // namespace brivane::handlers

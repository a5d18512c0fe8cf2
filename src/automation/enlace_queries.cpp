// Link-object members of the ledger queries: LeerPlan and LeerPlanEx (the
// chart), LeerExtracto and LeerExtractoEx (the account extract). The local road runs between the operation's prologue and
// epilogue; the web road is one search on the hosted service
// (queries/chart_reply.h), with no epilogue.

#include <span>

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "platform/automation_error.h"
#include "store/company_tables.h"
#include "queries/chart_queries.h"
#include "queries/chart_reply.h"
#include "queries/extract.h"
#include "queries/extract_web.h"
#include "queries/pattern.h"

namespace brivane::handlers {
namespace {

LinkState& st(DispatchObject& o) { return static_cast<Enlace&>(o).state(); }

// Runs `query` on the local road of a data operation: prologue, the query
// on the chart results, epilogue. The epilogue runs when the query raises
// too, so no file stays open behind a failed query.
// `tabla`: the one table of the company's set the query reads.
template <class WebQuery, class Query>
Variant chart_query(DispatchObject& o, const char* name, int tabla, WebQuery&& web_query,
                    Query&& query) {
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(web_query(s));
#ifdef BRIVANE_WEB_ONLY
  (void)query;
  (void)tabla;
  raise_not_supported(name);
#else
  (void)name;
  bool found = false;
  try {
    const int tablas[] = {tabla};
    abrir_tablas_empresa(s, tablas);
    found = query(s.collection(ResultSet::Plan));
  } catch (...) {
    cerrar_tablas(s, false);
    throw;
  }
  cerrar_tablas(s, false);
  return Variant(found);
#endif
}

// The local road of an extract: the dates are checked before any table is
// opened, then `query` runs between the opening of `tablas` and the
// epilogue, which runs when the query raises too.
template <class Query>
auto extract_query(LinkState& s, const char* name, std::span<const int> tablas, Query&& query)
    -> decltype(query()) {
#ifdef BRIVANE_WEB_ONLY
  (void)s;
  (void)tablas;
  (void)query;
  raise_not_supported(name);
#else
  (void)name;
  try {
    abrir_tablas_empresa(s, tablas);
    auto result = query();
    cerrar_tablas(s, false);
    return result;
  } catch (...) {
    cerrar_tablas(s, false);
    throw;
  }
#endif
}

}  // namespace

Variant leer_extracto(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text(), desde = a[1].to_text(), hasta = a[2].to_text();
  const std::int32_t archivo = a[3].to_int32();
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(leer_extracto_web(s, cuenta, desde, hasta, archivo));
  // A table that holds no lines would be read as if it did.
  if (!is_extract_table(archivo)) {
    raise_platform(PlatformError::InvalidCall,
                   "Archivo " + std::to_string(archivo) + ": only 2 and 10 hold lines");
  }
  const ExtractRange range = extract_range(ejercicio(s), desde, hasta);
  // One account reads its lines only; a pattern walks the accounts too.
  const int chart = archivo == tabla::kAnalitica ? tabla::kCostes : tabla::kPlan;
  const int both[] = {chart, archivo};
  const std::span<const int> tablas =
      Pattern::has_wildcard(cuenta) ? std::span<const int>(both) : std::span<const int>(both).subspan(1);
  return Variant(extract_query(s, "LeerExtracto", tablas, [&] {
    return brivane::leer_extracto(s, cuenta, range, archivo);
  }));
}

Variant leer_extracto_ex(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text(), desde = a[1].to_text(), hasta = a[2].to_text();
  LinkState& s = st(o);
  comprobar_empresa(s);
  if (s.modo_web) return Variant(leer_extracto_ex_web(s, cuenta, desde, hasta));
  const ExtractRange range = extract_range(ejercicio(s), desde, hasta);
  const int both[] = {tabla::kPlan, tabla::kApuntes};
  const std::span<const int> tablas =
      Pattern::has_wildcard(cuenta) ? std::span<const int>(both) : std::span<const int>(both).subspan(1);
  return Variant(extract_query(s, "LeerExtractoEx", tablas,
                               [&] { return brivane::leer_extracto_ex(cuenta, range); }));
}

Variant leer_plan(DispatchObject& o, Arguments& a) {
  const std::string cuenta = a[0].to_text(), nivel = a[1].to_text(), titulo = a[2].to_text();
  return chart_query(
      o, "LeerPlan", 1, [&](LinkState& s) { return leer_plan_web(s, cuenta, nivel, titulo); },
      [&](Collection& out) {
    return brivane::leer_plan(out, cuenta, nivel, titulo);
  });
}

Variant leer_plan_ex(DispatchObject& o, Arguments& a) {
  const std::int32_t fi = a[0].to_int32();
  const std::string cuenta = a[1].to_text(), nivel = a[2].to_text(), titulo = a[3].to_text(),
                    hasta = a[4].to_text();
  const std::int16_t vecino = a[5].to_int16();
  const PlanExArgs args{fi, cuenta, nivel, titulo, hasta, vecino};
  return chart_query(
      o, "LeerPlanEx", fi, [&](LinkState& s) { return leer_plan_ex_web(s, args); },
      [&](Collection& out) { return brivane::leer_plan_ex(out, args); });
}

}  // namespace brivane::handlers

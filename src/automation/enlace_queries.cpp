// Link-object members of the chart of accounts queries: LeerPlan and
// LeerPlanEx. The local road runs between the operation's prologue and
// epilogue; the web road is one search on the hosted service
// (queries/chart_reply.h), with no epilogue.

#include "automation/enlace.h"
#include "automation/enlace_handlers.h"
#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "platform/automation_error.h"
#include "queries/chart_queries.h"
#include "queries/chart_reply.h"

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

}  // namespace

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

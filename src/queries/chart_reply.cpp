#include "queries/chart_reply.h"

#include <array>
#include <string>
#include <vector>

#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "platform/variant.h"
#include "web/extract_reply.h"
#include "web/text_table.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

constexpr int kPeriods = 15;
constexpr std::int32_t kBudgets = 6;

double amount(std::string_view cell) {
  double v = 0.0;
  if (!leading_number(cell, v))
    raise_platform(PlatformError::TypeMismatch, "amount \"" + std::string(cell) + "\"");
  return v;
}

// The cell `offset` columns after the column of `field`.
std::string_view cell_after(const std::vector<std::string_view>& cells,
                            const std::array<int, 100>& columns, int field, int offset) {
  const auto column =
      static_cast<std::size_t>(columns[static_cast<std::size_t>(field)]) + static_cast<std::size_t>(offset);
  if (column >= cells.size())
    raise_platform(PlatformError::SubscriptRange, "reply line without field " + std::to_string(field));
  return cells[column];
}

RecordRef amount_record(RecordClass c, double v) {
  RecordRef r = make_record(c);
  r->set(0, Variant(v));  // Importe, the one property of DebeClass and HaberClass
  return r;
}

}  // namespace

std::size_t decode_plan_reply(Collection& out, std::string_view reply, std::int32_t table) {
  const std::vector<std::string_view> lines = reply_lines(reply);
  const std::array<int, 100> columns = columnas_respuesta(lines.front());
  std::size_t added = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const std::vector<std::string_view> cells = split_pieces(lines[i], '\t');
    RecordRef r = make_record(RecordClass::Plan);
    r->set(rec::plan::Cuenta, Variant(std::string(reply_cell(cells, columns, 1))));
    r->set(rec::plan::titulo, Variant(std::string(reply_cell(cells, columns, 2))));
    r->set(rec::plan::Nivel, Variant(std::string(reply_cell(cells, columns, 3))));
    CollectionRef debe = Collection::create(), haber = Collection::create();
    debe->reserve(kPeriods);
    if (table == kBudgets) {
      debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, 0.0))));
      for (int m = 1; m <= 12; ++m) {
        const double v = amount(cell_after(cells, columns, 12, m));
        debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, v))));
      }
      debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, 0.0))));
      debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, 0.0))));
    } else {
      haber->reserve(kPeriods);
      for (int p = 0; p < kPeriods; ++p) {
        const double d = amount(cell_after(cells, columns, 12, p));
        debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, d))));
        r->set(rec::plan::DebeApertura + static_cast<std::size_t>(p), Variant(d));
      }
      for (int p = 0; p < kPeriods; ++p) {
        const double h = amount(cell_after(cells, columns, 13, p));
        haber->add(Variant(ObjectRef(amount_record(RecordClass::Haber, h))));
        r->set(rec::plan::HaberApertura + static_cast<std::size_t>(p), Variant(h));
      }
    }
    r->set(rec::plan::coldebe, Variant(ObjectRef(debe)));
    r->set(rec::plan::colhaber, Variant(ObjectRef(haber)));
    out.add(Variant(ObjectRef(std::move(r))));
    ++added;
  }
  return added;
}

bool leer_plan_web(LinkState& s, std::string_view cuenta, std::string_view nivel,
                   std::string_view titulo) {
  Collection& out = s.collection(ResultSet::Plan);
  out.clear();
  const std::string filter =
      join_filter({{"CUENTA=", cuenta}, {"NIVEL=", nivel}, {"TITULO=", titulo}});
  return decode_plan_reply(out, BuscarWebTexto(s, filter, "1"), 1) > 0;
}

bool leer_plan_ex_web(LinkState& s, const PlanExArgs& a) {
  Collection& out = s.collection(ResultSet::Plan);
  out.clear();
  const std::string filter =
      a.hasta_cuenta.empty()
          ? join_filter({{"CUENTA=", a.cuenta}, {"NIVEL=", a.nivel}, {"TITULO=", a.titulo}})
          : join_filter({{"CUENTA>=", a.cuenta},
                         {"CUENTA<=", a.hasta_cuenta},
                         {"NIVEL=", a.nivel},
                         {"TITULO=", a.titulo}});
  return decode_plan_reply(out, BuscarWebTexto(s, filter, std::to_string(a.tabla)), a.tabla) > 0;
}

}  // namespace brivane

#include "queries/chart_reply.h"

#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "link/record_classes.h"
#include "platform/automation_error.h"
#include "platform/variant.h"
#include "web/extract_reply.h"
#include "web/web_builders.h"
#include "web/web_requests.h"

namespace brivane {
namespace {

constexpr int kPeriods = 15;
constexpr std::int32_t kBudgets = 6;

// The leading number of `cell` as leading_number() reads it (blanks and
// TABs skipped, a sign, digits with one ".", an exponent after "e", "E",
// "d" or "D" when digits follow), read without the C library's
// locale-aware strtod: a chart reply carries thirty amounts a line. The
// text kept is the same, and both readings round it to the nearest double,
// so the value is the same; what from_chars refuses (a number beyond the
// range of a double, a text too long for the buffer) goes to
// leading_number() itself.
bool read_amount(std::string_view cell, double& out) {
  char buf[64];
  std::size_t n = 0, i = 0;
  const std::size_t size = cell.size();
  while (i < size && (cell[i] == ' ' || cell[i] == '\t')) ++i;
  if (i < size && (cell[i] == '+' || cell[i] == '-')) {
    if (cell[i] == '-') buf[n++] = '-';  // from_chars takes no "+"
    ++i;
  }
  bool digits = false, point = false;
  for (; i < size; ++i) {
    const char c = cell[i];
    if (c >= '0' && c <= '9') digits = true;
    else if (c == '.' && !point) point = true;
    else break;
    if (n == sizeof buf) return leading_number(cell, out);
    buf[n++] = c;
  }
  if (!digits) return false;
  if (i < size && (cell[i] == 'e' || cell[i] == 'E' || cell[i] == 'd' || cell[i] == 'D')) {
    std::size_t j = i + 1;
    const std::size_t mark = n;
    if (n == sizeof buf) return leading_number(cell, out);
    buf[n++] = 'e';
    if (j < size && (cell[j] == '+' || cell[j] == '-')) {
      if (n == sizeof buf) return leading_number(cell, out);
      buf[n++] = cell[j++];
    }
    bool exp_digits = false;
    for (; j < size && cell[j] >= '0' && cell[j] <= '9'; ++j) {
      if (n == sizeof buf) return leading_number(cell, out);
      buf[n++] = cell[j];
      exp_digits = true;
    }
    if (!exp_digits) n = mark;
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(buf, buf + n, v);
  if (ec != std::errc() || end != buf + n) return leading_number(cell, out);
  out = v;
  return true;
}

double amount(std::string_view cell) {
  double v = 0.0;
  if (!read_amount(cell, v))
    raise_platform(PlatformError::TypeMismatch, "amount \"" + std::string(cell) + "\"");
  return v;
}

// `line` cut at TAB into `cells` (reused from line to line).
void split_cells(std::string_view line, std::vector<std::string_view>& cells) {
  cells.clear();
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find('\t', from);
    if (at == std::string_view::npos) break;
    cells.push_back(line.substr(from, at - from));
    from = at + 1;
  }
  cells.push_back(line.substr(from));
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
  std::vector<std::string_view> cells;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    split_cells(lines[i], cells);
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

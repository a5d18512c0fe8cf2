#include "queries/chart_queries.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "link/record_classes.h"
#include "platform/blanks.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "queries/pattern.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

constexpr int kPeriods = 15;

std::string trim(std::string_view s) { return std::string(trim_spaces(s)); }

// One table of the chart's shape: where its fields sit in the value slots.
struct ChartTable {
  int n = 0;
  int code = 0, title = 0, level = 0;  // positions, 0 = absent
  int debit = 0, credit = 0;           // first position of 15 repetitions
  int budget = 0, analytic = 0;        // table 6: 12 monthly budgets, flag
  int nif = 0, notes = 0, omit347 = 0, omit415 = 0, key347 = 0, cash_basis = 0;
  std::size_t code_width = 0;

  explicit ChartTable(int table) : n(table) {
    raise_if_failed(RechazarTablaAveriada(TableNo{n}));  // damaged files: say what is wrong
    if (!TablaAbierta(TableNo{n})) {
      raise_platform(PlatformError::InvalidCall,
                     "table " + std::to_string(n) + " is not one of the open company's tables");
    }
    const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
    code = def.position_of(1);
    title = def.position_of(2);
    if (code == 0) {
      raise_platform(PlatformError::InvalidCall, "table " + std::to_string(n) + " has no code field");
    }
    code_width = static_cast<std::size_t>(def.field(FieldNo{code}).bytes);
    if (n == tabla::kPresupuestos) {
      budget = def.position_of(3);
      level = def.position_of(4);
      analytic = def.position_of(5);
    } else {
      level = def.position_of(3);
      debit = def.position_of(12);
      credit = def.position_of(13);
      nif = def.position_of(14);
      notes = def.position_of(15);
      omit347 = def.position_of(20);
      omit415 = def.position_of(21);
      key347 = def.position_of(22);
      cash_basis = def.position_of(26);
    }
  }

  // Field p of the record last read (read()) as stored: 1252 bytes at
  // full width; empty for an absent field.
  std::string_view slot(int p) const { return p == 0 ? std::string_view() : value_or_raise(BytesCampo(TableNo{n}, FieldNo{p})); }
  std::string text(int p) const { return cp1252_to_utf8(slot(p)); }
  double value(int p, int repetition = 0) const {
    return p == 0 ? 0.0 : value_or_raise(ValorCampo(TableNo{n}, FieldNo{p + repetition}));
  }
  // Reads record r: only the fields looked at are decoded.
  void read(RecordNo r) const { raise_if_failed(LeerRegistroCrudo(TableNo{n}, r)); }

  // `code` (UTF-8) in the stored form of the code field: 1252, padded with
  // blanks or cut to the width; none when 1252 cannot hold it.
  std::optional<std::string> key_of(std::string_view utf8) const {
    std::optional<std::string> k = try_utf8_to_cp1252(utf8);
    if (!k) return std::nullopt;
    k->resize(code_width, ' ');
    return k;
  }
};

RecordRef amount_record(RecordClass c, double v) {
  RecordRef r = make_record(c);
  r->set(0, Variant(v));  // Importe, the one property of DebeClass/HaberClass
  return r;
}

// A PlanClass with code, title and level, and its two period columns
// (empty collections, room for the fifteen periods).
struct PlanParts {
  RecordRef r = make_record(RecordClass::Plan);
  CollectionRef debe = Collection::create(), haber = Collection::create();

  explicit PlanParts(const ChartTable& t) {
    r->set(rec::plan::Cuenta, Variant(t.text(t.code)));
    r->set(rec::plan::titulo, Variant(t.text(t.title)));
    r->set(rec::plan::Nivel, Variant(t.text(t.level)));
    debe->reserve(kPeriods);
    haber->reserve(kPeriods);
  }
  void add_debe(double v) { debe->add(Variant(ObjectRef(amount_record(RecordClass::Debe, v)))); }
  void add_haber(double v) { haber->add(Variant(ObjectRef(amount_record(RecordClass::Haber, v)))); }
  RecordRef done() {
    r->set(rec::plan::coldebe, Variant(ObjectRef(debe)));
    r->set(rec::plan::colhaber, Variant(ObjectRef(haber)));
    return r;
  }
};

// The PlanClass of LeerPlan: every property, from the record of table 1.
RecordRef full_record(const ChartTable& t) {
  PlanParts plan(t);
  RecordObject& r = *plan.r;
  for (int p = 0; p < kPeriods; ++p) {
    const double d = t.value(t.debit, p);
    plan.add_debe(d);
    r.set(rec::plan::DebeApertura + static_cast<std::size_t>(p), Variant(d));
  }
  for (int p = 0; p < kPeriods; ++p) {
    const double h = t.value(t.credit, p);
    plan.add_haber(h);
    r.set(rec::plan::HaberApertura + static_cast<std::size_t>(p), Variant(h));
  }
  r.set(rec::plan::nif, Variant(t.text(t.nif)));
  r.set(rec::plan::NOTAS, Variant(t.text(t.notes)));
  r.set(rec::plan::OMITIR347, Variant(t.text(t.omit347)));
  r.set(rec::plan::OMITIR415, Variant(t.text(t.omit415)));
  r.set(rec::plan::Clave347, Variant(t.text(t.key347)));
  r.set(rec::plan::CriterioCaja, Variant(t.text(t.cash_basis)));
  return plan.done();
}

// The PlanClass of LeerPlanEx: code, title, level and the period columns
// (budgets for table 6).
RecordRef short_record(const ChartTable& t) {
  PlanParts plan(t);
  if (t.n == tabla::kPresupuestos) {
    plan.r->set(rec::plan::EsAnalitica, Variant(static_cast<std::int16_t>(t.value(t.analytic))));
    plan.add_debe(0.0);
    for (int m = 0; m < 12; ++m) plan.add_debe(t.value(t.budget, m));
    plan.add_debe(0.0);
    plan.add_debe(0.0);
  } else {
    for (int p = 0; p < kPeriods; ++p) plan.add_debe(t.value(t.debit, p));
    for (int p = 0; p < kPeriods; ++p) plan.add_haber(t.value(t.credit, p));
  }
  return plan.done();
}

void add(Collection& out, RecordRef r) { out.add(Variant(ObjectRef(std::move(r)))); }

// A client's filter as a compiled pattern over the stored (1252) bytes; a
// filter 1252 cannot hold matches nothing.
struct Filter {
  std::optional<Pattern> pattern;
  explicit Filter(std::string_view utf8) {
    if (std::optional<std::string> p = try_utf8_to_cp1252(utf8)) pattern.emplace(*p);
  }
  bool matches(std::string_view stored) const { return pattern && pattern->matches(stored); }
};

// A prefix specification: its only "*" at the end and no other pattern
// character before it.
bool is_prefix(std::string_view key) {
  return key.size() >= 1 && key.find('*') == key.size() - 1 &&
         key.find_first_of("?#[") == std::string_view::npos;
}

// One specification of LeerPlan.
void plan_walk(Collection& out, const ChartTable& t, std::string_view spec, const Filter& level,
               std::string_view titulo) {
  std::optional<std::string> laid = t.key_of(spec);
  if (!laid) return;
  const std::string& key = *laid;
  IndexEngine& ix = process_index_engine();
  const IndexKey by_code{.table = TableNo{t.n}, .key = KeyNo{1}};
  if (!Pattern::has_wildcard(key)) {
    if (const IndexResult r = ix.seek(by_code, key); r.ok()) {
      t.read(r.record);
      add(out, full_record(t));
    }
    return;
  }
  const std::string trimmed = trim(key);
  if (titulo.empty() && is_prefix(trimmed)) {
    const std::string prefix = trimmed.substr(0, trimmed.size() - 1);
    // "*" alone is every account: an empty key finds nothing, so the walk
    // starts at the first one.
    const IndexResult start = prefix.empty() ? ix.first(by_code) : ix.seek_at_least(by_code, prefix);
    for (IndexResult r = start; r.ok(); r = ix.next(TableNo{t.n})) {
      t.read(r.record);
      if (t.slot(t.code).compare(0, prefix.size(), prefix) != 0) break;
      if (level.matches(t.slot(t.level))) add(out, full_record(t));
    }
    return;
  }
  // Patterns of every leading part of the key: a code of c characters is
  // matched against the first c tokens of the key (a list counts as one).
  const Pattern whole(trimmed);
  std::vector<Pattern> leading(whole.token_count() + 1);
  for (std::size_t c = 1; c < leading.size(); ++c) leading[c] = whole.leading(c);
  const Filter title(titulo);
  // By code, or by title when one is asked for.
  for (IndexResult r = ix.first({.table = TableNo{t.n}, .key = KeyNo{titulo.empty() ? 1 : 2}}); r.ok(); r = ix.next(TableNo{t.n})) {
    t.read(r.record);
    const std::string c = trim(t.slot(t.code));
    if (c.empty()) continue;
    if (!leading[std::min(c.size(), whole.token_count())].matches(c)) continue;
    if (!level.matches(t.slot(t.level))) continue;
    if (!titulo.empty() && !title.matches(t.slot(t.title))) continue;
    add(out, full_record(t));
  }
}

}  // namespace

bool leer_plan(Collection& out, std::string_view cuenta, std::string_view nivel,
               std::string_view titulo) {
  out.clear();
  const ChartTable t(tabla::kPlan);
  const Filter level(nivel.empty() ? std::string_view("?") : nivel);
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = cuenta.find(',', from);
    plan_walk(out, t, cuenta.substr(from, comma == std::string_view::npos ? comma : comma - from),
              level, titulo);
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return out.count() > 0;
}

bool leer_plan_ex(Collection& out, const PlanExArgs& a) {
  out.clear();
  const ChartTable t(a.tabla);
  IndexEngine& ix = process_index_engine();
  const IndexKey by_code{.table = TableNo{t.n}, .key = KeyNo{1}};
  const bool level_applies = !a.nivel.empty();
  const Filter level(a.nivel.empty() ? std::string_view("?") : a.nivel);
  const Filter title(a.titulo);
  std::optional<std::string> laid = t.key_of(a.cuenta);
  if (!laid) return false;
  std::string key = *laid;

  if (a.vecino == 1 || a.vecino == 2) {
    const IndexResult r = a.vecino == 1 ? ix.above(by_code, key) : ix.below(by_code, key);
    if (!r.ok()) return false;
    raise_if_failed(LeerCampoTexto(TableNo{t.n}, r.record, FieldNo{t.code}, key));
  }

  if (Pattern::has_wildcard(key)) {
    const Pattern code(trim(key));
    for (IndexResult r = ix.first({.table = TableNo{t.n}, .key = KeyNo{a.titulo.empty() ? 1 : 2}}); r.ok(); r = ix.next(TableNo{t.n})) {
      t.read(r.record);
      if (!code.matches(t.slot(t.code))) continue;
      if (level_applies && !level.matches(t.slot(t.level))) continue;
      if (!a.titulo.empty() && !title.matches(t.slot(t.title))) continue;
      add(out, short_record(t));
    }
    return out.count() > 0;
  }

  if (a.hasta_cuenta.empty()) {
    if (const IndexResult r = ix.seek(by_code, key); r.ok()) {
      t.read(r.record);
      add(out, short_record(t));
    }
    return out.count() > 0;
  }

  // Range: from the code (or the first one after it) to hasta_cuenta, both
  // at the field's width. Key 1 is in code order, so the walk ends at the
  // first code past the end of the range.
  std::optional<std::string> until = t.key_of(a.hasta_cuenta);
  if (!until) return false;
  for (IndexResult r = ix.first_at_or_above(by_code, key); r.ok(); r = ix.next(TableNo{t.n})) {
    t.read(r.record);
    if (t.slot(t.code) > std::string_view(*until)) break;
    if (t.n != tabla::kPresupuestos && !level.matches(t.slot(t.level))) continue;
    add(out, short_record(t));
  }
  return out.count() > 0;
}

}  // namespace brivane

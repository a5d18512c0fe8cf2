// Checking the books: period totals and company totals against the lines.
#include "entries/books_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "companies/descriptor.h"
#include "store/company_tables.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane {

namespace {

// Sums per side (0 debit, 1 credit) and period.
using Periods = std::array<std::array<double, 15>, 2>;

// Strips trailing blanks and NULs so that a code padded in its fixed-width field compares equal to
// the same code padded differently; an empty text stays empty.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// The record just read from table n is a cancelled one ("ANULADO").
bool cancelled(int n) {
  const auto& b = value_or_raise(Tabla(TableNo{n}))->buffer;
  return RegistroAnulado(std::string_view(b.data(), b.size()));
}

bool close_enough(double a, double b) {
  // Relative tolerance of 1e-9 times the larger magnitude (at least 1), plus 1e-9 absolute. For
  // 1000000 against 1000000.0005 the allowance is 0.001000001, so the 0.0005 difference agrees.
  return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}) + 1e-9;
}

// Live lines of table n (2 or 10) summed per code (field `code_field`).
// Adds the debit and credit totals of every line to `debe` / `haber`.
std::map<std::string, Periods> line_sums(int n, int code_field, double& debe, double& haber) {
  std::map<std::string, Periods> sums;
  const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
  const std::int32_t count = value_or_raise(RegistrosTabla(TableNo{n}));
  for (std::int32_t r = 1; r <= count; ++r) {
    raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
    if (cancelled(n)) continue;
    const std::string& side = *value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(5)}));
    // Side field: '1' is debit (index 0) and '2' is credit (index 1). Any other value, or an empty
    // one, skips the line, so it counts neither in the code sums nor in `debe` and `haber`.
    const int s = side.empty() ? -1 : side[0] == '1' ? 0 : side[0] == '2' ? 1 : -1;
    if (s < 0) continue;
    const std::string& journal = *value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(8)}));
    const std::string& date = *value_or_raise(Campo(TableNo{n}, FieldNo{1}));
    // Period from the journal field: 'A' goes to 0, 'B' to 13 and 'C' to 14. Otherwise characters
    // 3-4 of the stored yymmdd date give the month ("B31231" gives 12). A short date or a month
    // outside 1..12 falls to period 0.
    int period = 0;
    const char j = journal.empty() ? ' ' : journal[0];
    if (j == 'A') {
      period = 0;
    } else if (j == 'B') {
      period = 13;
    } else if (j == 'C') {
      period = 14;
    } else {
      const int m = date.size() >= 4 ? static_cast<int>(leading_value(date.substr(2, 2))) : 0;
      period = m >= 1 && m <= 12 ? m : 0;
    }
    const double amount = leading_value(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(6)})));
    // map::operator[] starts a new code's Periods at all zeros; the amount is added to the slot
    // for its side and period.
    sums[trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(code_field)})))][static_cast<std::size_t>(s)]
        [static_cast<std::size_t>(period)] += amount;
    (s == 0 ? debe : haber) += amount;
  }
  return sums;
}

// The period totals of every record of chart-like table n that disagree
// with the lines in `sums`; `levels` are the summary code lengths.
void compare_totals(int n, const std::map<std::string, Periods>& sums, const std::vector<int>& levels,
                    std::vector<TotalDifference>& out) {
  const auto add = [](Periods& to, const Periods& p) {
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t q = 0; q < 15; ++q) to[s][q] += p[s][q];
    }
  };
  // What each summary code gathers: the lines of every longer code that
  // begins with it, for each level's length (each length once).
  std::set<std::size_t> lengths;
  // Non-positive levels are dropped, and the set counts a repeated length once.
  for (int l : levels) {
    if (l > 0) lengths.insert(static_cast<std::size_t>(l));
  }
  std::map<std::string, Periods> below;
  // A line adds only to the prefixes strictly shorter than its own code: with lengths 1, 2 and 3,
  // "4300001" feeds "4", "43" and "430". A line whose code is exactly a level's length reaches
  // that record through `own` instead.
  for (const auto& [line_code, p] : sums) {
    for (std::size_t l : lengths) {
      if (l < line_code.size()) add(below[line_code.substr(0, l)], p);
    }
  }
  const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
  const std::int32_t count = value_or_raise(RegistrosTabla(TableNo{n}));
  for (std::int32_t r = 1; r <= count; ++r) {
    raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
    if (cancelled(n)) continue;
    const std::string code = trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{1})));
    Periods expected{};
    if (const auto own = sums.find(code); own != sums.end()) add(expected, own->second);
    // Gathered lines count only when the record's own code length is a summary length. With no
    // level of length 2, a record "43" is expected to hold just its own lines.
    if (const auto gathered = below.find(code); gathered != below.end() && lengths.count(code.size())) {
      add(expected, gathered->second);
    }
    for (int s = 0; s < 2; ++s) {
      for (int q = 0; q < 15; ++q) {
        // Debit totals start at field 12's position and credit totals at field 13's position, each
        // spanning 15 consecutive fields, one per period 0..14.
        const int field = (s == 0 ? 12 : 13);
        const double stored = leading_value(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(field) + q})));
        const double want = expected[static_cast<std::size_t>(s)][static_cast<std::size_t>(q)];
        // Each disagreeing slot is a separate entry carrying its record and field position, so
        // repair_totals can rewrite exactly that slot.
        if (!close_enough(stored, want)) {
          out.push_back({.table = n, .record = r, .code = code, .credit = s == 1, .period = q,
                         .position = def.position_of(field) + q, .stored = stored, .lines = want});
        }
      }
    }
  }
}

}  // namespace

// Journal lines, keyed by field 2, are checked against the chart table using the account levels.
// Analytic lines, keyed by field 19, are checked against the cost-centre table using cost levels
// 1..5. The descriptor's CARGOSA and ABONOSA are checked against the sums of all journal debit and
// credit lines only.
BooksDifferences books_differences(const std::string& descriptor) {
  BooksDifferences d;
  const ServerState& st = server_state();

  double debe = 0, haber = 0;
  const auto lines = line_sums(tabla::kApuntes, 2, debe, haber);
  std::vector<int> account_levels;
  for (int l : st.niveles_cuenta) account_levels.push_back(l);
  compare_totals(tabla::kPlan, lines, account_levels, d.totals);

  double cc_debe = 0, cc_haber = 0;
  const auto centres = line_sums(tabla::kAnalitica, 19, cc_debe, cc_haber);
  std::vector<int> cost_levels;
  // Only indices 1 through 5 of niveles_coste are used; index 0 is not read.
  for (int i = 1; i <= 5; ++i) cost_levels.push_back(st.niveles_coste[i]);
  compare_totals(tabla::kCostes, centres, cost_levels, d.totals);

  // The stored totals are read from the descriptor on every call; nothing is cached.
  d.cargos_stored = leading_value(leer_valor_config(descriptor, "CARGOSA"));
  d.abonos_stored = leading_value(leer_valor_config(descriptor, "ABONOSA"));
  d.cargos_lines = debe;
  d.abonos_lines = haber;
  return d;
}

namespace {

std::string describe(const TotalDifference& t) {
  return "table " + std::to_string(t.table) + " code '" + t.code + "' " + (t.credit ? "credit" : "debit") +
         " period " + std::to_string(t.period) + ": stored " + slot_number_text(t.stored) + ", lines " +
         slot_number_text(t.lines);
}

}  // namespace

// True only when both the debit and the credit company totals agree.
bool BooksDifferences::company_totals_agree() const {
  return close_enough(cargos_stored, cargos_lines) && close_enough(abonos_stored, abonos_lines);
}

std::vector<std::string> comprobar_libros(const std::string& descriptor) {
  const BooksDifferences d = books_differences(descriptor);
  std::vector<std::string> problems;
  for (const TotalDifference& t : d.totals) problems.push_back(describe(t));
  if (!close_enough(d.cargos_stored, d.cargos_lines)) {
    problems.push_back("CARGOSA " + slot_number_text(d.cargos_stored) + ", debit lines " +
                       slot_number_text(d.cargos_lines));
  }
  if (!close_enough(d.abonos_stored, d.abonos_lines)) {
    problems.push_back("ABONOSA " + slot_number_text(d.abonos_stored) + ", credit lines " +
                       slot_number_text(d.abonos_lines));
  }
  return problems;
}

// Recomputes the differences and writes each table slot to its line sum before touching the
// descriptor's totals. A raise part-way leaves the slots already written in place.
// escribir_valor_config leaves a field unchanged when the number text does not convert.
std::vector<std::string> repair_totals(const std::string& descriptor) {
  const BooksDifferences d = books_differences(descriptor);
  std::vector<std::string> done;
  for (const TotalDifference& t : d.totals) {
    raise_if_failed(GrabarCampoDoble(TableNo{t.table}, RecordNo{t.record}, FieldNo{t.position}, t.lines));
    done.push_back(describe(t) + ": set to the lines");
  }
  if (!close_enough(d.cargos_stored, d.cargos_lines)) {
    escribir_valor_config(descriptor, "CARGOSA", plain_number_text(d.cargos_lines));
    done.push_back("CARGOSA " + slot_number_text(d.cargos_stored) + " set to " + slot_number_text(d.cargos_lines));
  }
  if (!close_enough(d.abonos_stored, d.abonos_lines)) {
    escribir_valor_config(descriptor, "ABONOSA", plain_number_text(d.abonos_lines));
    done.push_back("ABONOSA " + slot_number_text(d.abonos_stored) + " set to " + slot_number_text(d.abonos_lines));
  }
  return done;
}

// Runs three checks: entries that do not balance, analytic lines with no journal line carrying
// their number, and VAT order numbers held by more than one record.
std::vector<std::string> comprobar_asientos() {
  std::vector<std::string> problems;
  // Debit and credit of every entry (date and number), in base currency.
  std::map<std::pair<std::string, std::string>, std::array<double, 2>> entries;
  {
    const int n = tabla::kApuntes;
    const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
    for (std::int32_t r = 1, count = value_or_raise(RegistrosTabla(TableNo{n})); r <= count; ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      if (cancelled(n)) continue;
      const std::string& side = *value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(5)}));
      const int s = side.empty() ? -1 : side[0] == '1' ? 0 : side[0] == '2' ? 1 : -1;
      if (s < 0) continue;
      // An entry is identified by trimmed fields 1 and 3 together, so the same number on two dates
      // gives two separate entries.
      auto& sums = entries[{trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(1)}))), trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(3)})))}];
      sums[static_cast<std::size_t>(s)] += leading_value(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(6)})));
    }
  }
  // Credit lines carry their base amount negative: an entry balances when
  // its signed amounts add up to zero.
  for (const auto& [key, sums] : entries) {
    // Credit sums are negative, so debit is compared with the negated credit: debit 100 and credit
    // -100 agree. The credit is reported as a positive amount.
    if (!close_enough(sums[0], -sums[1])) {
      problems.push_back("entry " + key.second + " of " + key.first + " does not balance: debit " +
                         slot_number_text(sums[0]) + ", credit " + slot_number_text(-sums[1]));
    }
  }
  // Analytic lines: each belongs to a live journal line, the one that
  // carries its analytic number (field 18); posting writes none without it
  // and cancelling takes them away with it.
  {
    std::set<std::string> numbers;
    const TableDefinition& lines = value_or_raise(Tabla(TableNo{tabla::kApuntes}))->def;
    for (std::int32_t r = 1, count = value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes})); r <= count; ++r) {
      raise_if_failed(LeerRegistro(TableNo{tabla::kApuntes}, RecordNo{r}));
      if (cancelled(tabla::kApuntes)) continue;
      const std::string number = trimmed(*value_or_raise(Campo(TableNo{tabla::kApuntes}, FieldNo{lines.position_of(18)})));
      // Numbers whose leading value is 0, including blank ones, are not collected, so an analytic
      // line carrying such a number is always reported.
      if (leading_value(number) != 0) numbers.insert(number);
    }
    const int n = tabla::kAnalitica;
    const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
    for (std::int32_t r = 1, count = value_or_raise(RegistrosTabla(TableNo{n})); r <= count; ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      if (cancelled(n)) continue;
      const std::string number = trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(18)})));
      if (numbers.count(number) == 0) {
        problems.push_back("analytic line " + std::to_string(r) + " of entry " + trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(3)}))) +
                           ": no journal line carries its analytic number '" + number + "'");
      }
    }
  }
  // Order numbers of the VAT book: one record per series and number.
  {
    const int n = tabla::kIva;
    const TableDefinition& def = value_or_raise(Tabla(TableNo{n}))->def;
    std::map<std::pair<std::string, std::string>, int> orders;
    for (std::int32_t r = 1, count = value_or_raise(RegistrosTabla(TableNo{n})); r <= count; ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      if (cancelled(n)) continue;
      // Blank order numbers are ignored; the rest are counted per pair of series (field 10) and
      // order number (field 12).
      const std::string order = trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(12)})));
      if (order.empty()) continue;
      ++orders[{trimmed(*value_or_raise(Campo(TableNo{n}, FieldNo{def.position_of(10)}))), order}];
    }
    for (const auto& [key, times] : orders) {
      // Each pair held by two or more live records is reported once, with its count.
      if (times > 1) {
        problems.push_back("VAT book: order number " + key.second + " of series " + key.first + " is held by " +
                           std::to_string(times) + " records");
      }
    }
  }
  return problems;
}

}  // namespace brivane

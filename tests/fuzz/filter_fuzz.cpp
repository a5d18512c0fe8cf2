// Fuzz target of filter expressions: the text a client hands to a table
// reading (and the command-line tool's --filter) is untrusted input.
//
// The input's first line is the filter; the bytes after it (repeated as
// needed) are a record of a small table holding a field of every kind
// (date, text, 16- and 32-bit integers, single, double). The filter is
// parsed, written back in canonical form and parsed again, which must give
// the same canonical form; it is bound to the table and tested on the
// record. Parsing and binding may refuse only with automation error 5 (or
// 6, a value beyond what its field holds) and a description; anything
// else, a crash or a read outside the record is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation_error.h"
#include "store/filter_eval.h"
#include "store/filter_parser.h"
#include "store/table_definition.h"

using namespace brivane;

namespace {

// One 33-byte record of a definition file.
std::string definition_record(std::string_view head, std::string_view name, std::string_view number) {
  std::string r(head);
  r.resize(8, ' ');
  r.append(name);
  r.resize(31, ' ');
  r.append(number);
  r.resize(kDefinitionRecord, ' ');
  return r;
}

const TableDefinition& table() {
  static const TableDefinition def = [] {
    std::string file = definition_record("07", "FUZZ", "");
    file += definition_record("    0605", "Fecha", "01");
    file += definition_record("    1000", "CUENTA", "02");
    file += definition_record("    0401", "Nivel", "03");
    file += definition_record("    0406", "Asiento", "04");
    file += definition_record("    0402", "Cantidad", "05");
    file += definition_record("    0803", "IMPORTE", "06");
    file += definition_record("    2000", "Texto (largo) 1/2", "07");
    file += definition_record("I10201", "", "");
    file += '\x1a';
    TableDefinition d;
    if (!parse_definition(file, d).ok()) __builtin_trap();
    return d;
  }();
  return def;
}

template <typename F>
bool refused_only_as_invalid_call(F f) {
  try {
    f();
    return true;
  } catch (const AutomationError& e) {
    // 5: not a filter of this table; 6: a value beyond what its field holds.
    if ((e.number() != 5 && e.number() != 6) || e.description().empty()) __builtin_trap();
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view text = input.substr(0, nl);
  const std::string_view rest = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  FilterExpr expr;
  if (!refused_only_as_invalid_call([&] { expr = parse_filter(text); })) return 0;
  for (const FilterTerm& t : expr.terms) {
    if (t.field.empty() || t.text.empty()) __builtin_trap();
  }
  const std::string canonical = format_filter(expr);
  FilterExpr again;
  if (!refused_only_as_invalid_call([&] { again = parse_filter(canonical); })) __builtin_trap();
  if (again.terms.size() != expr.terms.size() || format_filter(again) != canonical) __builtin_trap();

  const TableDefinition& def = table();
  BoundFilter bound;
  if (!refused_only_as_invalid_call([&] { bound = bind_filter(expr, def); })) return 0;
  if (bound.terms().size() != expr.terms.size()) __builtin_trap();
  std::string record;
  if (!rest.empty()) {
    while (record.size() < def.record_length) record.append(rest);
  }
  record.resize(def.record_length, ' ');
  const bool all = bound.matches(record.data());
  bool each = true;
  for (const BoundTerm& t : bound.terms()) each = each && BoundFilter::term_matches(t, record.data());
  if (all != each) __builtin_trap();  // the filter is the conjunction of its terms
  (void)like_match(upper_1252(text.substr(0, 32)), rest.substr(0, 64));
  return 0;
}

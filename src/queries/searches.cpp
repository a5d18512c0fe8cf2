/*
 * Runs the journal searches on the local tables. Each search first empties the extract collection
 * and zeroes the running balance. It then either walks key 4 from the laid-out reference or runs a
 * raw FieldScan over one field, adding each line found with append_line. The existence checks
 * return a number instead of filling the collection: the first line's entry number or the first
 * scan hit's record number.
 */
#include "queries/searches.h"

#include <cstring>
#include <optional>
#include <string>

#include "platform/cp1252.h"
#include "queries/field_scan.h"
#include "queries/line_table.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

// Empties the extract results and restarts the running balance.
void start_search(LinkState& s) {
  s.extract_balance = 0.0;
  s.collection(ResultSet::Extracto).clear();
}

// Calls take() for each live line whose reference is `referencia`, in key
// order, until it returns false.
template <class Take>
void for_each_line_of_reference(const LineTable& t, std::string_view referencia, Take&& take) {
  // The reference is laid out in the stored width of the reference field, so the seek key and the
  // stored field can be compared byte for byte.
  const std::size_t width = static_cast<std::size_t>(value_or_raise(Tabla(TableNo{t.n}))->def.field(FieldNo{t.reference}).bytes);
  const std::optional<std::string> key = laid_key(referencia, width);
  // When no key can be laid out there is nothing to look for, and take is never called.
  if (!key) return;
  IndexEngine& ix = process_index_engine();
  const TableNo table{t.n};
  for (IndexResult r = ix.seek({.table = table, .key = KeyNo{4}}, *key); r.ok(); r = ix.next(table)) {
    t.read(r.record);
    // A cancelled record that an out-of-step index still names.
    if (t.cancelled()) continue;
    // Key 4 runs in reference order, so the first live line with another reference ends the lines
    // of this one.
    if (t.bytes(t.reference) != *key) return;
    if (!take(r.record.value)) return;
  }
}

// Appends every hit of `scan` to the extract results.
bool append_hits(LinkState& s, const LineTable& t, FieldScan& scan) {
  // A record number of 0 marks the end of the scan's hits.
  for (std::int32_t r = scan.next(); r != 0; r = scan.next()) {
    t.read(RecordNo{r});
    append_line(s, t, r);
  }
  // start_search emptied the collection first, so the count holds only this search's hits.
  return s.count(ResultSet::Extracto) > 0;
}

}  // namespace

bool buscar_referencia(LinkState& s, std::string_view referencia) {
  const LineTable t(tabla::kApuntes);
  start_search(s);
  for_each_line_of_reference(t, referencia, [&](std::int32_t record) {
    append_line(s, t, record);
    return true;
  });
  return s.count(ResultSet::Extracto) > 0;
}

bool buscar_descripcion(LinkState& s, std::string_view descripcion, bool ignore_case) {
  const LineTable t(tabla::kApuntes);
  start_search(s);
  const std::optional<std::string> text = try_utf8_to_cp1252(descripcion);
  if (!text) return false;
  FieldScan scan(t.n, t.description, *text, {.ignore_case = ignore_case});
  return append_hits(s, t, scan);
}

bool buscar_importe(LinkState& s, double importe) {
  const LineTable t(tabla::kApuntes);
  start_search(s);
  // The stored forms of the amount and of its negation, one after the other.
  const double negated = -importe;
  // Sixteen bytes: the amount's eight followed by its negation's eight, handed to the scan with
  // two_part set.
  char text[2 * sizeof(double)];
  std::memcpy(text, &importe, sizeof importe);
  std::memcpy(text + sizeof importe, &negated, sizeof negated);
  FieldScan scan(t.n, t.amount, std::string_view(text, sizeof text), {.two_part = true});
  return append_hits(s, t, scan);
}

std::int32_t existe_referencia(std::string_view referencia) {
  const LineTable t(tabla::kApuntes);
  std::int32_t entry = 0;
  for_each_line_of_reference(t, referencia, [&](std::int32_t) {
    entry = static_cast<std::int32_t>(leading_value(t.bytes(t.entry)));
    // Returning false stops the walk at the first live line, so the entry number comes from that
    // line.
    return false;
  });
  return entry;
}

std::int32_t existe_iva(std::string_view referencia) {
  const TableDefinition& def = value_or_raise(Tabla(TableNo{tabla::kIva}))->def;
  const std::optional<std::string> text = try_utf8_to_cp1252(referencia);
  if (!text) return 0;
  FieldScan scan(tabla::kIva, def.position_of(5), *text);
  // This is the first hit's record number, or 0 when the scan finds nothing.
  return scan.next();
}

}  // namespace brivane

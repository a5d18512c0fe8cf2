/*
 * Implements the slot helpers on open tables. Each one finds the table entry through Tabla and a
 * field's position through the definition's position_of, then reads or writes the slot that Campo
 * returns. value_or_raise turns a missing table or field into an exception.
 */
#include "masterdata/record_fields.h"

#ifndef BRIVANE_WEB_ONLY

#include "platform/cp1252.h"
#include "store/index_engine.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "link/store_failures.h"

namespace brivane::masterdata {

int pos(int n, int k) { return value_or_raise(Tabla(TableNo{n}))->def.position_of(k); }

std::string in_width(int n, int k, std::string_view bytes) {
  const auto width = static_cast<std::size_t>(value_or_raise(Tabla(TableNo{n}))->def.field(FieldNo{pos(n, k)}).bytes);
  // A value is cut or padded to the field's byte width. With width 5, "ABCDEFG" becomes "ABCDE"
  // and "AB" becomes "AB" followed by three spaces.
  std::string out(bytes.substr(0, width));
  out.resize(width, ' ');
  return out;
}

void put_text(int n, int k, std::string_view utf8) {
  const std::string bytes = utf8_to_cp1252(utf8);
  // Only text fields are laid into their width; any other kind takes the whole converted text.
  const FieldDef& f = value_or_raise(Tabla(TableNo{n}))->def.field(FieldNo{pos(n, k)});
  *value_or_raise(Campo(TableNo{n}, FieldNo{pos(n, k)})) = f.kind == FieldKind::Text ? in_width(n, k, bytes) : bytes;
}

void put_slot(int n, int index, std::string_view bytes) { value_or_raise(Campo(TableNo{n}, FieldNo{index}))->assign(bytes); }

std::string slot_text(int n, int k) { return cp1252_to_utf8(*value_or_raise(Campo(TableNo{n}, FieldNo{pos(n, k)}))); }

std::int32_t find(int n, int key, std::string_view value) {
  // Used by both the create and the read roads, which treat 0 as no record.
  return process_index_engine().seek({.table = TableNo{n}, .key = KeyNo{key}}, value).found().value;
}

void blank_slots(int n) {
  TableEntry& t = *value_or_raise(Tabla(TableNo{n}));
  prepare_slots(t.def, t.slots);
}

}  // namespace brivane::masterdata

#endif  // BRIVANE_WEB_ONLY

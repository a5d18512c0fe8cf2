/*
 * Parses a definition file's bytes into a TableDefinition in two passes. parse_fields reads the
 * header and field records from the first kDefinitionHead bytes, lays the fields end to end and
 * fills the field-number map. load_keys then scans the later records for key segments and resolves
 * positions through that map. parse_definition runs both and clears every key when key loading
 * fails. The helpers decode two-character numbers, map type codes to storage kinds and sizes, and
 * recase titles.
 */
#include "store/table_definition.h"

#include <algorithm>

namespace brivane {

namespace {

// Characters are taken as unsigned, so bytes above 127 give codes 128..255 instead of negative
// numbers.
int code(char c) { return static_cast<unsigned char>(c); }

int two_at(std::string_view rec, std::size_t i) { return two_digit_value(rec[i], rec[i + 1]); }

ParseResult fail(DefinitionProblem p, std::string detail) { return {p, std::move(detail)}; }

}  // namespace

int two_digit_value(char first, char second) {
  int a = code(first) - 48;
  int b = code(second) - 48;
  // Any first character below '0' is dropped, not just a blank: "-5" gives 5, because '-' is 45
  // and a = -3.
  if (a < 0) return b > 0 ? b : 0;
  if (b < 0) return a;
  return 10 * a + b;
}

int field_byte_length(int type, int declared) {
  switch (field_kind(type)) {
    case FieldKind::Int16: return 2;
    case FieldKind::Int32:
    case FieldKind::Single: return 4;
    case FieldKind::Double: return 8;
    // A date (type 5) always takes 6 bytes whatever its declared length. Every other text type
    // takes its declared length, which may be 0 or above 99 at this point.
    case FieldKind::Text: return type == 5 ? 6 : declared;
  }
  return declared;
}

FieldKind field_kind(int type) {
  if (type == 1) return FieldKind::Int16;
  if (type == 4) return FieldKind::Int32;
  if (type == 2 || type == 6) return FieldKind::Single;
  if (type == 3 || type == 7 || (type >= 80 && type <= 85)) return FieldKind::Double;
  return FieldKind::Text;  // 5 (date, 6 bytes) and every other code
}

std::uint32_t TableDefinition::offset(int p) const {
  // p = n + 1 is answered here, before field() is reached, because fields holds no element for it.
  if (p == field_count() + 1) return record_length + 1;
  return field(FieldNo{p}).offset;
}

// Key numbers run from 1 to key_count, and a key with no segments adds 0. Segments of 10 and 6
// bytes give 16.
int TableDefinition::longest_key() const {
  int m = 0;
  for (int k = 1; k <= key_count; ++k) {
    const KeyDef& key = keys[static_cast<std::size_t>(k)];
    int sum = 0;
    for (int s = 0; s < key.segment_count; ++s) sum += key.segments[static_cast<std::size_t>(s)].length;
    m = std::max(m, sum);
  }
  return m;
}

ParseResult parse_fields(std::string_view file, TableDefinition& def) {
  // Everything parse_fields owns is reset first, so any refusal leaves no fields and a record
  // length of 0, while the keys stay as they were.
  def.fields.clear();
  def.title.clear();
  def.record_length = 0;
  def.field_map.fill(0);
  if (file.size() > kMaxDefinitionFile) {
    return fail(DefinitionProblem::TooLarge,
                "definition file of " + std::to_string(file.size()) + " bytes");
  }
  // Only the head is used for fields. 4000 bytes hold 121 whole records, more than the 100 that
  // the header and 99 fields need.
  std::string_view head = file.substr(0, std::min(file.size(), kDefinitionHead));
  if (head.size() < 2) return fail(DefinitionProblem::NoFields, "no field count");
  int n = two_at(head, 0);
  if (n < 1) return fail(DefinitionProblem::NoFields, "field count 0");
  if (n > kMaxFields) {
    return fail(DefinitionProblem::TooManyFields, "field count " + std::to_string(n) + " above 99");
  }
  // The header record plus n field records: n = 12 needs 33 × 13 = 429 bytes.
  std::size_t need = static_cast<std::size_t>(kDefinitionRecord) * static_cast<std::size_t>(n + 1);
  if (head.size() < need) {
    return fail(DefinitionProblem::Truncated, "definition of " + std::to_string(n) +
                                                  " fields ends at byte " +
                                                  std::to_string(head.size()));
  }
  // Bytes 8..30 of record 0 are kept as stored, blanks included.
  def.title.assign(head.substr(8, 23));
  def.fields.reserve(static_cast<std::size_t>(n));
  std::uint32_t offset = 0;
  for (int k = 1; k <= n; ++k) {
    // Field k lives in record k, which starts at byte 33 k.
    std::string_view rec = head.substr(static_cast<std::size_t>(kDefinitionRecord * k), kDefinitionRecord);
    FieldDef f;
    f.type = two_at(rec, 6);
    f.declared = two_at(rec, 4);
    f.kind = field_kind(f.type);
    f.bytes = field_byte_length(f.type, f.declared);
    // Only text fields can pass 99 here, because the numeric types have fixed sizes of 2 to 8
    // bytes.
    if (f.bytes > 99) {
      def.fields.clear();
      def.field_map.fill(0);
      return fail(DefinitionProblem::BadField, "field " + std::to_string(k) + " declares " +
                                                   std::to_string(f.declared) + " bytes");
    }
    f.name.assign(rec.substr(8, 23));
    // A blank or "00" number gives 0. A value above 99 needs a character beyond '9', as in "I1",
    // which gives 251.
    f.number = two_at(rec, 31);
    f.offset = offset;
    offset += static_cast<std::uint32_t>(f.bytes);
    // A later record with the same number overwrites an earlier one's map entry.
    if (f.number <= 99) {
      def.field_map[static_cast<std::size_t>(f.number)] = k;
    } else {
      f.number = 0;  // unreadable field numbers carry none
    }
    def.fields.push_back(std::move(f));
  }
  // Records whose number reads as 0 wrote their position into entry 0; clearing it keeps
  // position_of(0) at 0.
  def.field_map[0] = 0;  // records without a field number write entry 0: never looked up
  // The sum of all field sizes, which is also the offset just past the last field.
  def.record_length = offset;
  return {};
}

ParseResult load_keys(std::string_view file, TableDefinition& def) {
  def.key_count = 0;
  // Only the segment counts are cleared. Old segment values stay in the arrays until new segments
  // overwrite them, and counts alone decide what is read.
  for (KeyDef& k : def.keys) k.segment_count = 0;
  int n = def.field_count();
  if (n < 1) return fail(DefinitionProblem::NoFields, "field count 0");
  if (file.size() > kMaxDefinitionFile) {
    return fail(DefinitionProblem::TooLarge,
                "definition file of " + std::to_string(file.size()) + " bytes");
  }
  std::size_t records = file.size() / kDefinitionRecord;
  // Only whole 33-byte records are visited, so a trailing partial record is ignored.
  for (std::size_t r = static_cast<std::size_t>(n); r < records; ++r) {
    std::string_view rec = file.substr(r * kDefinitionRecord, kDefinitionRecord);
    if (rec[0] == 'I') {
      // The key number is the two-character value minus 250: "I1" is 251 - 250 = 1 and "I:" is 260
      // - 250 = 10. "I0" gives 0 and adds its segment to keys[0], which key_count never counts.
      int k = two_at(rec, 0) - 250;
      std::string where = "key record " + std::to_string(r);
      if (k < 0 || k > kMaxKeys) {
        return fail(DefinitionProblem::BadKey, where + ": key number " + std::to_string(k));
      }
      KeyDef& key = def.keys[static_cast<std::size_t>(k)];
      if (key.segment_count >= kMaxSegments) {
        return fail(DefinitionProblem::BadKey, where + ": a sixth segment of key " + std::to_string(k));
      }
      // A position of 0 or blank falls back to the field number in bytes 31-32. A number that no
      // field carries gives position 0, which the range check below refuses.
      int pos = two_at(rec, 2);
      if (pos <= 0) {
        int number = two_at(rec, 31);
        pos = def.position_of(number);
      }
      int start = two_at(rec, 4);
      int length = two_at(rec, 6);
      if (pos < 1 || pos > n) {
        return fail(DefinitionProblem::BadKey, where + ": segment names no field (position " +
                                                   std::to_string(pos) + ")");
      }
      // A length of 0 passes and adds nothing to the key. The start is not checked against the
      // field's size, because append_key_value skips a start past the text.
      if (start < 1 || length > 99) {
        return fail(DefinitionProblem::BadKey, where + ": segment start " + std::to_string(start) +
                                                   " length " + std::to_string(length));
      }
      key.segments[static_cast<std::size_t>(key.segment_count)] = {pos, start, length};
      ++key.segment_count;
      // key_count becomes the highest key number seen, so a file that defines only I3 reports
      // three keys, the first two with no segments.
      if (k > def.key_count) def.key_count = k;
    } else if (code(rec[0]) < 0x20) {
      break;
    }
  }
  return {};
}

// Key loading runs only after the fields parse. A key failure clears every key but leaves the
// fields in place, and the key result is returned.
ParseResult parse_definition(std::string_view file, TableDefinition& def) {
  ParseResult r = parse_fields(file, def);
  if (!r.ok()) return r;
  r = load_keys(file, def);
  if (!r.ok()) {
    def.key_count = 0;
    for (KeyDef& k : def.keys) k.segment_count = 0;
  }
  return r;
}

std::string title_case(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string out(text.substr(b, e - b));
  auto lower = [](unsigned char c) -> unsigned char {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // Capitals from 0xC0 to 0xDE, except 0xD7, have their lowercase forms 32 codes higher in
    // Windows-1252.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<unsigned char>(c + 32);
    // These three letters have their lowercase forms 16 codes higher, and 0x9F pairs with 0xFF.
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);
    if (c == 0x9F) return 0xFF;
    return c;
  };
  auto upper = [](unsigned char c) -> unsigned char {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
    if (c == 0xFF) return 0x9F;
    return c;
  };
  bool raise = true;
  for (char& ch : out) {
    unsigned char c = static_cast<unsigned char>(ch);
    // Each character is lowered before it is raised, so a capital that starts a word stays
    // capital: "PLAN DE CUENTAS" becomes "Plan De Cuentas".
    c = raise ? upper(lower(c)) : lower(c);
    // Only a blank starts a new word: "PLAN-DE" becomes "Plan-de".
    raise = c == ' ';
    ch = static_cast<char>(c);
  }
  return out;
}

}  // namespace brivane

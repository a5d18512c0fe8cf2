// Table definitions: the layout of a record file, read from its ".BVA" file.
//
// A definition file is a run of 33-byte records of single-byte (Windows-1252)
// characters; every number in it is a two-character field read by
// two_digit_value():
//
//   record 0        bytes 0-1 field count n (1..99), 8-30 title
//   records 1..n    one per field position: 4-5 declared length, 6-7 type
//                   code, 8-30 name, 31-32 field number (blank/00 = none)
//   key records     follow; 0-1 "I" + key character ("I1".."I9", "I:" for
//                   key 10), 2-3 field position (00/blank: take the field
//                   through the field-number map from 31-32), 4-5 start
//                   (1-based) within the field's text, 6-7 length
//
// Key loading starts at the last field record (byte 33 n) and runs to the
// last whole record of the file: a record beginning with "I" adds a segment
// to its key, a record whose first byte is a control character (below a
// blank) ends the list, any other record is skipped.
//
// Invariants of a TableDefinition that parse_fields()/load_keys() accept:
// - 1 <= field count <= 99; field p (1-based) lies at offset(p) with
//   byte_length(p) bytes, offsets in position order without gaps, and
//   offset(n + 1) == record_length + 1 (so that a lock range ending at the
//   last field covers one byte of the next record);
// - text fields have a declared length of at most 99 bytes;
// - field_map[k] is the position of the last field record carrying field
//   number k (0 when none); repetition i of field k lies at field_map[k] + i;
// - 0 <= key_count <= 10; every key 1..key_count has 0..5 segments, each
//   naming a position 1..n, a start >= 1 and a length <= 99.
// Names and the title are kept as the file's 1252 bytes (23 each, blanks
// kept). Definitions that break these rules are rejected with a message, so
// no later step reads outside a record or a slot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/numbers.h"

namespace brivane {

inline constexpr int kDefinitionRecord = 33;
inline constexpr int kMaxFields = 99;
inline constexpr int kMaxKeys = 10;
inline constexpr int kMaxSegments = 5;
// The first bytes of a definition that the field reader looks at.
inline constexpr std::size_t kDefinitionHead = 4000;
// Definition files larger than this are refused as damaged.
inline constexpr std::size_t kMaxDefinitionFile = 1u << 20;

// The two-character number of a definition: a = code of the first character
// - 48, b = code of the second - 48; a < 0: b when b > 0, else 0; otherwise
// b < 0: a; else 10 a + b. "12" 12, " 7" and "7 " 7, "  " 0, "I1" 251,
// "I:" 260. Codes are taken as unsigned bytes.
int two_digit_value(char first, char second);

// Stored bytes of a field of type `type` with declared length `declared`:
// 1 -> 2; 2, 6 -> 4; 3, 7, 80-85 -> 8; 4 -> 4; 5 -> 6; other -> declared.
int field_byte_length(int type, int declared);

enum class FieldKind { Int16, Int32, Single, Double, Text };
FieldKind field_kind(int type);

struct FieldDef {
  int type = 0;
  int declared = 0;
  int bytes = 0;
  std::uint32_t offset = 0;
  int number = 0;      // field number carried by the record, 0 = none
  std::string name;    // 23 bytes, blank-padded
  FieldKind kind = FieldKind::Text;
};

struct KeySegment {
  int position = 0;  // 1..field count
  int start = 1;     // 1-based
  int length = 0;
};

struct KeyDef {
  int segment_count = 0;
  std::array<KeySegment, kMaxSegments> segments{};
};

struct TableDefinition {
  std::string title;  // 23 bytes
  std::vector<FieldDef> fields;  // fields[p - 1] is position p
  std::uint32_t record_length = 0;
  std::array<int, 100> field_map{};
  int key_count = 0;
  std::array<KeyDef, kMaxKeys + 1> keys{};  // keys[1..10]; keys[0] unused

  int field_count() const { return static_cast<int>(fields.size()); }
  const FieldDef& field(FieldNo p) const { return fields[static_cast<std::size_t>(p.value - 1)]; }
  // Offset of position p for p = 1..n + 1 (n + 1 gives record_length + 1).
  std::uint32_t offset(int p) const;
  // Position of field number k (0 when no field carries it).
  int position_of(int number) const {
    return number >= 0 && number < 100 ? field_map[static_cast<std::size_t>(number)] : 0;
  }
  // The longest key (sum of its segment lengths).
  int longest_key() const;
};

// Outcome of a parse step: the definition, or why it was refused.
enum class DefinitionProblem {
  None,
  NoFields,       // field count blank or 0: the table counts as missing
  TooManyFields,  // field count above 99
  Truncated,      // the file ends before the last field record
  TooLarge,       // the file is larger than any definition can be
  BadField,       // a text field longer than 99 bytes
  BadKey,         // a key number outside 0..10, a sixth segment, a bad segment
};

struct ParseResult {
  DefinitionProblem problem = DefinitionProblem::None;
  std::string detail;  // plain text saying what was wrong (empty when fine)
  bool ok() const { return problem == DefinitionProblem::None; }
};

// Reads the header and the field records from the file's bytes (only the
// first kDefinitionHead are looked at) into `def`, replacing its fields,
// title, record length and field-number map. Keys are left untouched.
ParseResult parse_fields(std::string_view file, TableDefinition& def);

// Loads the key definitions from the whole file into `def` (whose fields
// must come from parse_fields()). On a bad key record the keys read before
// it are kept and the problem is returned.
ParseResult load_keys(std::string_view file, TableDefinition& def);

// Both steps; a definition whose keys are bad is refused as a whole.
ParseResult parse_definition(std::string_view file, TableDefinition& def);

// Key value of key k for the field texts `text(p)` (p = 1..n): the
// concatenation over its segments of `length` characters of the field's
// text from character `start` (fewer when the text ends earlier).
template <class TextOf>
void append_key_value(const TableDefinition& def, int k, TextOf&& text, std::string& out) {
  const KeyDef& key = def.keys[static_cast<std::size_t>(k)];
  for (int s = 0; s < key.segment_count; ++s) {
    const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
    std::string_view t = text(seg.position);
    std::size_t start = static_cast<std::size_t>(seg.start - 1);
    if (start >= t.size()) continue;
    out.append(t.substr(start, static_cast<std::size_t>(seg.length)));
  }
}

// "Plan De Cuentas": letters lowered, then the first character and every
// character after a blank raised; the text is trimmed first. Works on 1252
// bytes (accented capitals included).
std::string title_case(std::string_view text);

}  // namespace brivane

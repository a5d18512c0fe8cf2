// The layouts of the reference installation's tables, in one table, and
// the writer that turns a layout into its definition file (".BVA").
//
// A layout lists its fields in position order: field number, name (at most
// 23 characters), type code, declared length and repetitions. A field with
// repetitions occupies that many consecutive positions; only the first
// carries the field number. Every other position carries one number, so in
// tables without repetitions position = field number.
//
// Keys are listed as segments (key number, field number, start, length) in
// file order; the writer puts the field's position into bytes 2-3 and the
// field number into bytes 31-32 of each key record.
//
// Definition bytes written (33-byte records, ASCII):
//   header   "nn" count, 6 blanks, title (23), 2 blanks
//   field    4 blanks, "ll" declared length, "tt" type, name (23), "kk" number
//   key      "I" + ('0' + key), "pp" position, "ss" start, "ll" length,
//            23 blanks, "kk" field number
// Field records start with four blanks, never NUL or "I", because the key
// loader looks at the first bytes of the last field record.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brivane {

struct FieldLayout {
  int number;
  const char* name;
  int type;
  int declared;
  int repeat;
};

struct SegmentLayout {
  int key;
  int number;
  int start;
  int length;
};

struct TableLayout {
  const char* name;   // table name, at most 5 characters
  const char* title;  // at most 23 characters
  std::span<const FieldLayout> fields;
  std::span<const SegmentLayout> keys;
};

// Every table of the reference installation: PLANC, EXTRA, DATOS, IVA01,
// EFECT, Presu, Costo, PlanA, Anali, GUID1, inmo3, Datgl.
std::span<const TableLayout> reference_layouts();

// The layout of a table by name (letter case ignored); nullptr when none.
const TableLayout* find_layout(std::string_view name);

// The bytes of the definition file of `layout`.
std::string definition_bytes(const TableLayout& layout);

}  // namespace brivane

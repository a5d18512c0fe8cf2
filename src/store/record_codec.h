// Encoding and decoding of fixed-length records through value slots.
//
// Value slots hold the current record of a table as text, one per field
// position. The rule of this layer: a slot holds the field's Windows-1252
// bytes exactly as they lie in the file (text fields) or the number's text
// (number fields); field lengths are byte lengths. Conversion to UTF-8
// happens only at the automation boundary, never here.
//
// Slot forms after decode_record():
//   type 1, 4              decimal integer ("-5", "12")
//   types 2, 6 / 3, 7, 80-85  slot_number_text() with 7 / 15 significant
//                          digits (".5", "-2.25", "1E+20")
//   any other (5 included) the field's bytes, exactly its byte length
//
// encode_record() writes each slot back: numbers from leading_value() of the
// slot (blanks ignored; no number = 0), whole types rounded half to even;
// a value outside the field's type raises error 6 (Overflow) before any
// byte is written. Text slots are cut or blank-padded to the field length.
//
// Slots is a vector of n + 1 strings (index = position, index 0 unused);
// decoding assigns in place and allocates nothing once every slot has the
// capacity prepare_slots() gives it.
//
// Little-endian, IEEE 754 throughout, as the files are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/table_definition.h"

namespace brivane {

// A cancelled record carries "ANULADO" over its first bytes (over all of
// them when the record is shorter); its other bytes are those of an empty
// record. Both the record layer and the table reader write and test it so.
inline constexpr std::string_view kCancelMark = "ANULADO";

// Writes the cancel mark over the first bytes of `record`.
void put_cancel_mark(std::string& record);
// Whether `record` (as in the file) carries the cancel mark (asked of every
// record a scan reads, so inline).
inline bool has_cancel_mark(std::string_view record) {
  const std::size_t n = record.size() < kCancelMark.size() ? record.size() : kCancelMark.size();
  return n > 0 && record.substr(0, n) == kCancelMark.substr(0, n);
}

using Slots = std::vector<std::string>;

// n + 1 slots, slot p = blanks of the field's byte length, each with room
// for the longest number text.
void prepare_slots(const TableDefinition& def, Slots& slots);

// Decodes one field from its bytes (`bytes` holds at least field.bytes).
void decode_field(const FieldDef& field, const char* bytes, std::string& slot);

// The numeric value of one field from its bytes without going through a
// slot: numbers as stored (a single widened to double), a text field by
// its leading number (leading_value; 0 without one).
double field_number(const FieldDef& field, const char* bytes);

// Decodes the record `record` (record_length bytes) into slots 1..n.
void decode_record(const TableDefinition& def, std::string_view record, Slots& slots);

// Encodes one slot into `out` (field.bytes bytes).
void encode_field(const FieldDef& field, std::string_view slot, char* out);

// Encodes slots 1..n into `out`, resized to the record length. Every number
// is converted first, so an overflow leaves `out` as it was.
void encode_record(const TableDefinition& def, const Slots& slots, std::string& out);

// Number codecs: the first 2, 4, 4 or 8 characters of a text, each standing
// for the byte of its code, as a little-endian number; missing bytes count
// as zeros.
std::int16_t EnteroDeTexto(std::string_view text);
std::int32_t LargoDeTexto(std::string_view text);
float SimpleDeTexto(std::string_view text);
double DobleDeTexto(std::string_view text);
// The 8 bytes of a double as such a text.
std::string TextoDeDoble(double v);

}  // namespace brivane

// A filter bound to a table: field names resolved to positions, values
// read by the field's type, and the test of one record's bytes.
//
// Comparison by field type (the stored side is read from the record bytes;
// nothing else of the record is decoded):
//   numbers (types 1, 2, 3, 4, 6, 7, 80-85)  as numbers; the value must be a
//       number ("12", " -3.5", "1E3"). A single-precision field compares with
//       the value rounded to single precision. ABS() compares the magnitude.
//   dates (type 5)  in calendar order (filter_dates.h): the value may be
//       yymmdd (stored form or digits), dd/mm/yy or dd/mm/yyyy; an empty
//       value is "no date" and matches blank dates; a stored text that is
//       not a date never passes.
//   text (any other type)  the stored bytes without trailing blanks (and
//       NULs) against the value without trailing blanks, byte by byte in
//       Windows-1252; letter case is significant.
//   LIKE  the field's text (numbers in their slot form) against a pattern
//       with "*" and "?", letter case ignored.
// Long-text (memo) fields cannot be filtered: their record bytes are a
// reference.
//
// bind_filter() raises automation error 5 naming the term when a field is
// unknown or a value does not suit its field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/filter_ast.h"
#include "store/table_definition.h"

namespace brivane {

enum class CompareAs { Number, Date, Text };

struct BoundTerm {
  int position = 0;
  std::uint32_t offset = 0;
  int bytes = 0;
  FieldKind kind = FieldKind::Text;
  CompareAs as = CompareAs::Text;
  FilterOp op = FilterOp::Equal;
  bool absolute = false;
  double number = 0;        // CompareAs::Number
  std::int32_t date = 0;    // CompareAs::Date (date_sort_key)
  std::string text;         // Text: 1252 bytes, trailing blanks removed;
                            // Date: the stored six characters (or empty)
  std::string pattern;      // LIKE: 1252 bytes, upper case
};

class BoundFilter {
 public:
  BoundFilter() = default;
  bool empty() const { return terms_.empty(); }
  const std::vector<BoundTerm>& terms() const { return terms_; }
  // Whether a live record (record_length bytes) passes every term.
  bool matches(const char* record) const;
  // Whether the record passes one term.
  static bool term_matches(const BoundTerm& t, const char* record);

 private:
  friend BoundFilter bind_filter(const FilterExpr& expr, const TableDefinition& def,
                                 const std::function<int(std::string_view)>& position_of);
  std::vector<BoundTerm> terms_;
};

BoundFilter bind_filter(const FilterExpr& expr, const TableDefinition& def);
// The same with the field names looked up by `position_of` (a name as the
// term holds it -> what field_position_by_name answers for it in def): for
// callers that keep the answers of earlier look-ups.
BoundFilter bind_filter(const FilterExpr& expr, const TableDefinition& def,
                        const std::function<int(std::string_view)>& position_of);

// Position of the field whose trimmed name equals `name` (UTF-8, trimmed),
// letter case ignored; the first such field; 0 when none.
int field_position_by_name(const TableDefinition& def, std::string_view name);

// The field's stored bytes as the filter compares text: trailing blanks and
// NULs removed.
std::string_view stored_text(const char* bytes, int length);

// The value of a number field from its bytes.
double stored_number(const FieldDef& field, const char* bytes);

// Case-insensitive wildcard match of 1252 bytes against an upper-case
// pattern ("*" any run, "?" one byte).
bool like_match(std::string_view upper_pattern, std::string_view text);

// Upper case of 1252 bytes (ASCII and the Latin-1 letters).
std::string upper_1252(std::string_view text);

}  // namespace brivane

/*
 * Binds a parsed filter to a table definition and tests raw record bytes against it. bind_filter
 * resolves each term's field to its position, offset, size and kind, and decides whether the field
 * compares as a number, a date or text. It converts the value once into that form and refuses a
 * bad term with an InvalidCall error. BoundFilter::matches then only reads each field's bytes and
 * compares. Values and LIKE patterns are held in Windows-1252, the files' encoding, so no record
 * needs converting.
 */
#include "store/filter_eval.h"

#include <cstring>

#include "platform/automation_error.h"
#include "platform/case_fold.h"
#include "platform/cp1252.h"
#include "store/filter_dates.h"
#include "store/memo_file.h"
#include "store/number_text.h"
#include "store/record_codec.h"

namespace brivane {

namespace {

// Never returns: raises InvalidCall with a Spanish message that quotes the term as written.
[[noreturn]] void refuse(std::string_view why, const FilterTerm& t) {
  std::string d = "filtro no válido: ";
  d.append(why);
  d.append(" en el término \"");
  d.append(t.text);
  d.append("\"");
  raise_platform(PlatformError::InvalidCall, d);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A whole number text: sign, digits with at most one ".", optional exponent.
bool is_number_text(std::string_view s) {
  // "-1.5e3" and "7." pass; ".", "1e" and "1.2.3" fail, the last because the second dot stops the
  // scan with characters left.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !dot) {
      dot = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      exp = true;
      ++i;
    }
    if (!exp) return false;
  }
  return i == s.size();
}

// Capital of a Windows-1252 byte: a-z and the listed upper-half bytes map to their capitals, and
// every other byte is unchanged. Patterns and the text matched against them are both folded with
// it.
unsigned char upper_byte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);
  if (c == 0xFF) return 0x9F;
  return c;
}

int compare_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // memcmp compares as unsigned bytes; on a common prefix the shorter text sorts first, so "AB" <
  // "ABC".
  const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <class T>
bool holds(FilterOp op, T stored, T value) {
  switch (op) {
    case FilterOp::Equal:
      return stored == value;
    case FilterOp::NotBelow:
      return stored >= value;
    case FilterOp::NotAbove:
      return stored <= value;
    // LIKE terms are answered by like_match before any caller reaches here.
    case FilterOp::Like:
      return false;
  }
  return false;
}

// Text fields give their stored bytes without trailing padding; other kinds are decoded to text,
// so LIKE can match numbers as written.
std::string field_text_for_like(const BoundTerm& t, const char* bytes) {
  if (t.kind == FieldKind::Text) return std::string(stored_text(bytes, t.bytes));
  FieldDef f;
  f.kind = t.kind;
  f.bytes = t.bytes;
  std::string slot;
  decode_field(f, bytes, slot);
  return slot;
}

}  // namespace

// Trailing blanks and NULs are a fixed-width field's padding, so "AB" followed by either reads as
// "AB".
std::string_view stored_text(const char* bytes, int length) {
  std::size_t n = static_cast<std::size_t>(length);
  while (n > 0 && (bytes[n - 1] == ' ' || bytes[n - 1] == '\0')) --n;
  return {bytes, n};
}

// Read through memcpy, so the record bytes need no alignment; only field.kind is used, and a text
// field gives 0.
double stored_number(const FieldDef& field, const char* b) {
  switch (field.kind) {
    case FieldKind::Int16: {
      std::int16_t v;
      std::memcpy(&v, b, 2);
      return v;
    }
    case FieldKind::Int32: {
      std::int32_t v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case FieldKind::Single: {
      float v;
      std::memcpy(&v, b, 4);
      return v;
    }
    case FieldKind::Double: {
      double v;
      std::memcpy(&v, b, 8);
      return v;
    }
    case FieldKind::Text:
      break;
  }
  return 0;
}

std::string upper_1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(upper_byte(static_cast<unsigned char>(c)));
  return out;
}

bool like_match(std::string_view p, std::string_view s) {
  // Iterative wildcard match with one backtrack point for the last "*".
  std::size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    // The pattern was folded at binding, so only the record's byte is folded here; '?' matches any
    // one byte.
    if (pi < p.size() && (p[pi] == '?' ||
                          static_cast<unsigned char>(p[pi]) == upper_byte(static_cast<unsigned char>(s[si])))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Trailing stars match an empty rest, so "AB*" matches "ab".
  return pi == p.size();
}

namespace {

bool is_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool equal_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

// Returns the first 1-based position whose trimmed name matches, or 0 when none does.
int field_position_by_name(const TableDefinition& def, std::string_view name) {
  name = trim_blanks(name);
  // Every filter and every named field value looks names up, so the usual
  // case is kept cheap: a name of ASCII letters against a stored name of
  // ASCII bytes (the same bytes in Windows-1252 and UTF-8) compares byte by
  // byte with A-Z folded, which is what folding does to ASCII; folding never
  // turns another letter into an ASCII one, so such a name cannot equal a
  // stored name with other letters. Only a stored name with other letters
  // is converted and folded in full.
  const bool ascii_name = is_ascii(name);
  for (int p = 1; p <= def.field_count(); ++p) {
    const std::string_view stored = trim_blanks(def.field(FieldNo{p}).name);
    if (is_ascii(stored)) {
      if (ascii_name && equal_ascii_fold(stored, name)) return p;
      continue;
    }
    const std::string utf8 = cp1252_to_utf8(def.field(FieldNo{p}).name);
    if (equal_fold(trim_blanks(utf8), name)) return p;
  }
  return 0;
}

BoundFilter bind_filter(const FilterExpr& expr, const TableDefinition& def) {
  return bind_filter(expr, def, [&](std::string_view name) { return field_position_by_name(def, name); });
}

BoundFilter bind_filter(const FilterExpr& expr, const TableDefinition& def,
                        const std::function<int(std::string_view)>& position_of) {
  BoundFilter bf;
  for (const FilterTerm& t : expr.terms) {
    const int p = position_of(t.field);
    // An unknown name or a memo field rejects the whole filter before any record is read.
    if (p == 0) refuse("campo desconocido \"" + t.field + "\"", t);
    const FieldDef& f = def.field(FieldNo{p});
    if (is_memo_field(f)) refuse("el campo \"" + t.field + "\" es un texto largo y no admite filtros", t);
    BoundTerm b;
    b.position = p;
    b.offset = f.offset;
    b.bytes = f.bytes;
    b.kind = f.kind;
    b.op = t.op;
    b.absolute = t.absolute;
    // Every non-text kind compares as a number; a text field of type 5 compares as a date; other
    // text compares by bytes.
    b.as = f.kind != FieldKind::Text ? CompareAs::Number : (f.type == 5 ? CompareAs::Date : CompareAs::Text);
    if (t.absolute && b.as != CompareAs::Number) refuse("ABS() sólo se aplica a campos numéricos", t);
    // Converted to Windows-1252 once here; a character the files cannot hold rejects the term.
    const auto converted = try_utf8_to_cp1252(t.value);
    if (!converted) refuse("el valor tiene caracteres que los archivos no admiten", t);
    if (t.op == FilterOp::Like) {
      // LIKE keeps the value as folded pattern text for any field kind, with no number or date
      // check.
      b.pattern = upper_1252(*converted);
      bf.terms_.push_back(std::move(b));
      continue;
    }
    switch (b.as) {
      case CompareAs::Number: {
        const std::string_view v = trim_blanks(*converted);
        if (!is_number_text(v)) refuse("el campo \"" + t.field + "\" es numérico y el valor no es un número", t);
        b.number = leading_value(v);
        // Rounded through float for single fields, so "0.1" equals a stored 0.1f, which as a
        // double is 0.100000001490116..., not 0.1.
        if (b.kind == FieldKind::Single) b.number = static_cast<double>(static_cast<float>(b.number));
        break;
      }
      case CompareAs::Date: {
        // An empty value gives key 0, which matches fields holding no date; b.text then stays
        // empty.
        b.date = date_sort_key(*converted);
        if (b.date < 0) refuse("\"" + t.value + "\" no es una fecha (dd/mm/aa, dd/mm/aaaa o aammdd)", t);
        if (b.date > 0) {
          const auto stored = stored_date_of_key(b.date);
          if (!stored) refuse("fecha fuera del intervalo 1960-2199", t);
          b.text = *stored;
        }
        break;
      }
      case CompareAs::Text:
        // Trailing blanks and NULs are dropped as they are from stored fields, so the value
        // compares with a padded field's text.
        b.text = std::string(stored_text(converted->data(), static_cast<int>(converted->size())));
        break;
    }
    bf.terms_.push_back(std::move(b));
  }
  return bf;
}

bool BoundFilter::matches(const char* record) const {
  // Terms are tested in order and the first failure stops; an empty filter matches every record.
  for (const BoundTerm& t : terms_)
    if (!term_matches(t, record)) return false;
  return true;
}

bool BoundFilter::term_matches(const BoundTerm& t, const char* record) {
  const char* bytes = record + t.offset;
  if (t.op == FilterOp::Like) return like_match(t.pattern, field_text_for_like(t, bytes));
  switch (t.as) {
    case CompareAs::Number: {
      // Only kind is set, since stored_number reads nothing else.
      FieldDef f;
      f.kind = t.kind;
      double v = stored_number(f, bytes);
      // ABS compares the magnitude: a stored -250 holds against >= 100.
      if (t.absolute && v < 0) v = -v;
      return holds(t.op, v, t.number);
    }
    case CompareAs::Date: {
      const std::int32_t d = date_sort_key(std::string_view(bytes, static_cast<std::size_t>(t.bytes)));
      // Stored bytes that are not a date (key -1) never match; a blank date has key 0, so it
      // passes <= any date and fails >= any date.
      return d >= 0 && holds(t.op, d, t.date);
    }
    case CompareAs::Text:
      // The sign of the byte comparison is set against 0: >= holds when the stored text sorts at
      // or after the value.
      return holds(t.op, compare_bytes(stored_text(bytes, t.bytes), t.text), 0);
  }
  return false;
}

}  // namespace brivane

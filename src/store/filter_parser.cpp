/*
 * Turns a filter text into a FilterExpr. parse_filter cuts the text at each AND that has a blank
 * on both sides. parse_term then trims each piece, finds its operator or LIKE, takes an ABS()
 * wrapper off the field name and keeps the trimmed value. A malformed piece stops the whole parse
 * through refuse, so no partial tree comes back. format_filter goes the other way: it joins the
 * terms with " AND " and writes each operator through filter_op_text.
 */
#include "store/filter_parser.h"

#include <cctype>
#include <string>

#include "platform/automation_error.h"

namespace brivane {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The byte goes to toupper as unsigned char, because a Windows-1252 byte above 127 held in a
// signed char would be a negative argument.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Whether `word` (upper case) lies at s[i] in any letter case.
bool word_at(std::string_view s, std::size_t i, std::string_view word) {
  // Checked first so the loop never reads past the end; a word that would run off the end of s is
  // not there.
  if (i + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (upper(s[i + k]) != word[k]) return false;
  return true;
}

// Never returns: callers go on as if the failed check had held, for example parse_term reads
// t[op_at] right after the missing-operator check.
[[noreturn]] void refuse(std::string_view why, std::string_view term) {
  std::string d = "filtro no válido: ";
  d.append(why);
  d.append(" en el término \"");
  d.append(term);
  d.append("\"");
  raise_platform(PlatformError::InvalidCall, d);
}

// Positions where the joining word AND starts: a blank before, a blank after.
std::vector<std::pair<std::size_t, std::size_t>> split_terms(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> pieces;  // [begin, end)
  std::size_t begin = 0;
  for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
    // A leading or trailing AND counts too: it leaves an empty term.
    if ((i == 0 || is_blank(s[i - 1])) && word_at(s, i, "AND") &&
        (i + 3 == s.size() || is_blank(s[i + 3]))) {
      pieces.emplace_back(begin, i);
      begin = i + 3;
      // Jumps over the word; with the loop's ++i the scan resumes one past the trailing blank.
      // That is enough, because a following AND needs that blank before it, so "A=1 AND AND B=2"
      // still yields an empty middle piece.
      i += 3;
    }
  }
  // The last piece always closes the list, so n joining words give n + 1 pieces; "A=1 AND" leaves
  // an empty second piece, which parse_term refuses.
  pieces.emplace_back(begin, s.size());
  return pieces;
}

FilterTerm parse_term(std::string_view raw, std::string_view whole) {
  const std::string_view t = trim_filter_blanks(raw);
  // An empty piece has no text of its own, so the message quotes the whole filter.
  if (t.empty()) refuse("término vacío", trim_filter_blanks(whole));
  // The first operator character, and the first " LIKE " before it.
  std::size_t op_at = t.find_first_of("=<>");
  std::size_t like_at = std::string_view::npos;
  // LIKE is looked for only before the first operator character, so " like " inside a value after
  // =, >= or <= stays in the value. The scan starts at 1 because a blank must come before the
  // word: for "NAME like A*", like_at is 5 and the value starts at 9.
  for (std::size_t i = 1; i + 5 <= t.size() && i < op_at; ++i) {
    if (is_blank(t[i - 1]) && word_at(t, i, "LIKE") && (i + 4 == t.size() || is_blank(t[i + 4]))) {
      like_at = i;
      break;
    }
  }
  FilterTerm term;
  term.text = std::string(t);
  std::size_t value_at = 0;
  std::string_view field;
  if (like_at != std::string_view::npos) {
    term.op = FilterOp::Like;
    field = t.substr(0, like_at);
    value_at = like_at + 4;
  } else {
    if (op_at == std::string_view::npos) refuse("falta el operador (=, >=, <=)", t);
    field = t.substr(0, op_at);
    const char c = t[op_at];
    const char next = op_at + 1 < t.size() ? t[op_at + 1] : '\0';
    // Two-character operators by default: for "IMP>=10", op_at is 3 and the value starts at 5
    // ("10"). A lone "=" moves the start back one.
    value_at = op_at + 2;
    if (c == '=') {
      if (next == '>') {
        term.op = FilterOp::NotBelow;
      } else if (next == '<') {
        term.op = FilterOp::NotAbove;
      } else {
        term.op = FilterOp::Equal;
        value_at = op_at + 1;
      }
    } else if (next == '=') {
      // Both orders of the pair are accepted: ">=" and "=>" give NotBelow, "<=" and "=<" give
      // NotAbove.
      term.op = c == '>' ? FilterOp::NotBelow : FilterOp::NotAbove;
    } else {
      refuse(c == '>' ? "operador no admitido \">\"" : "operador no admitido \"<\"", t);
    }
  }
  field = trim_filter_blanks(field);
  if (field.empty()) refuse("falta el nombre del campo", t);
  // ABS( matches in any letter case, and at least five characters are needed for "ABS()".
  // "abs(IMPORTE)" gives the field "IMPORTE" with absolute set; "ABS()" leaves an empty name and
  // is refused.
  if (field.size() >= 5 && word_at(field, 0, "ABS(") && field.back() == ')') {
    term.absolute = true;
    field = trim_filter_blanks(field.substr(4, field.size() - 5));
    if (field.empty()) refuse("falta el nombre del campo", t);
  }
  term.field = std::string(field);
  const std::string_view value = trim_filter_blanks(t.substr(value_at));
  // "X==5" parses as Equal with the value "=5"; a leftover operator character like this is refused
  // rather than kept as part of the value.
  if (!value.empty() && (value.front() == '=' || value.front() == '<' || value.front() == '>'))
    refuse("operador repetido", t);
  term.value = std::string(value);
  return term;
}

}  // namespace

const char* filter_op_text(FilterOp op) {
  switch (op) {
    case FilterOp::Equal:
      return "=";
    case FilterOp::NotBelow:
      return ">=";
    case FilterOp::NotAbove:
      return "<=";
    case FilterOp::Like:
      return " LIKE ";
  }
  return "=";
}

std::string_view trim_filter_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

FilterExpr parse_filter(std::string_view text) {
  FilterExpr expr;
  // Checked before splitting, because a blank text would otherwise become one empty piece, which
  // parse_term refuses.
  if (trim_filter_blanks(text).empty()) return expr;
  for (const auto& [b, e] : split_terms(text)) {
    // Each term is parsed from its own slice; the whole text goes along only for the empty-term
    // message.
    expr.terms.push_back(parse_term(text.substr(b, e - b), text));
  }
  return expr;
}

std::string format_filter(const FilterExpr& expr) {
  std::string out;
  for (const FilterTerm& t : expr.terms) {
    if (!out.empty()) out += " AND ";
    if (t.absolute) out += "ABS(";
    out += t.field;
    if (t.absolute) out += ")";
    out += filter_op_text(t.op);
    out += t.value;
  }
  return out;
}

}  // namespace brivane

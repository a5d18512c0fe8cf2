/*
 * Parses the backslash- and slash-separated text form of index commands into an IndexCommand, and
 * turns an IndexCommand back into text. The parser fills views that point into the caller's text,
 * so that text must outlive the command. parse_index_command first resets the command, so a failed
 * parse leaves an op and whatever fields were read before the failure. index_command_text writes
 * each operation in the field order the parser reads.
 */
#include "store/index_commands.h"

#include <charconv>

#include "store/number_text.h"

namespace brivane {

namespace {

// Blanks are trimmed on both sides, and from_chars must use up the whole rest. So " 12 " gives 12,
// while "12x", "+5" and an all-blank field are refused.
bool number(std::string_view s, std::int64_t& out) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  const char* end = s.data() + s.size();
  auto r = std::from_chars(s.data(), end, out);
  return r.ec == std::errc() && r.ptr == end;
}

// Numbers outside -1000000..1000000 are refused, so that the cast to int cannot overflow.
bool small_number(std::string_view s, int& out) {
  std::int64_t v;
  if (!number(s, v) || v < -1000000 || v > 1000000) return false;
  out = static_cast<int>(v);
  return true;
}

// Takes the next "\"-separated field from rest (rest keeps what follows).
bool field(std::string_view& rest, std::string_view& out) {
  // Fails only when nothing is left. A trailing "\" gives one more call an empty field, and no "\"
  // takes the whole rest and leaves it empty.
  if (rest.empty()) return false;
  const std::size_t at = rest.find('\\');
  out = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return true;
}

// When keys are present, an empty rest still makes one empty key. Without a "\", the whole rest is
// a single key.
bool keys(std::string_view rest, bool present, IndexCommand& c) {
  c.key_fields = 0;
  if (!present) return true;
  for (;;) {
    const std::size_t at = rest.find('\\');
    // This check runs before each store, so an eleventh key makes the parse fail and key_fields is
    // never written past the array.
    if (c.key_fields == static_cast<int>(c.keys.size())) return false;
    c.keys[c.key_fields++] = rest.substr(0, at);
    if (at == std::string_view::npos) return true;
    rest = rest.substr(at + 1);
  }
}

// Removes "/" + a number from the end of s.
bool trailing_number(std::string_view& s, int& out) {
  // The last "/" is used, so a path that holds "/" keeps all of it. Example: "a/b/7" gives 7 and
  // leaves "a/b".
  const std::size_t at = s.rfind('/');
  if (at == std::string_view::npos) return false;
  if (!small_number(s.substr(at + 1), out)) return false;
  s = s.substr(0, at);
  return true;
}

}  // namespace

bool parse_index_command(std::string_view text, IndexCommand& c) {
  c = IndexCommand{};
  // Example: "/C/x/y/8/2/A/3" gives table 3, then drops "/A", then key_count 2, key_length 8, and
  // path "x/y".
  if (text.size() >= 3 && text[0] == '/' && text[2] == '/' && (text[1] == 'O' || text[1] == 'C')) {
    c.op = text[1];
    std::string_view s = text.substr(3);
    if (!trailing_number(s, c.table)) return false;
    if (c.op == 'C') {
      if (s.size() < 2 || s.substr(s.size() - 2) != "/A") return false;
      s.remove_suffix(2);
      if (!trailing_number(s, c.key_count) || !trailing_number(s, c.key_length)) return false;
    }
    c.path = s;
    return !s.empty();
  }
  if (text.empty()) return false;
  c.op = text[0];
  // K carries no fields, so any text after the letter is ignored.
  if (c.op == 'K') return true;
  if (text.size() < 2 || text[1] != '\\') return false;
  std::string_view rest = text.substr(2);
  std::string_view f1, f2, f3;
  switch (c.op) {
    case 'S':
    case 'G':
      if (!field(rest, f1) || !field(rest, f2)) return false;
      // After two fields the value is the untouched rest, so a "\" inside it stays part of the
      // value.
      c.value = rest;
      return small_number(f1, c.key) && small_number(f2, c.table);
    case 'F':
    case 'L':
      if (!field(rest, f1) || !field(rest, f2)) return false;
      return small_number(f1, c.key) && small_number(f2, c.table);
    case 'N':
    case 'P':
    case 'M':
      return field(rest, f1) && small_number(f1, c.table);
    case 'A':
    case 'E':
      if (!field(rest, f1) || !field(rest, f2) || !field(rest, f3)) return false;
      c.value = rest;
      return small_number(f1, c.key) && number(f2, c.record) && small_number(f3, c.table);
    case 'I': {
      if (!field(rest, f1) || !small_number(f1, c.table)) return false;
      // Keys are present only if a "\" follows the table field. This tells "I\3" (no keys) apart
      // from "I\3\" (one empty key).
      const std::size_t at = text.substr(2).find('\\');
      return keys(rest, at != std::string_view::npos, c);
    }
    case 'D': {
      if (!field(rest, f1) || !field(rest, f2) || !field(rest, f3)) return false;
      // The second field is read but never checked; the text form always writes "Y" there.
      if (!number(f1, c.record) || !small_number(f3, c.table)) return false;
      // Present when the text goes on after the table number.
      const bool more = f3.data() + f3.size() < text.data() + text.size();
      return keys(rest, more, c);
    }
    case 'R': {
      if (!field(rest, f1) || !field(rest, f2) || !field(rest, f3)) return false;
      if (!small_number(f1, c.key) || !number(f2, c.record) || !small_number(f3, c.table)) return false;
      const std::size_t first = rest.find('\\');
      if (first == std::string_view::npos) return false;
      // With exactly one "\" left, it is the separator.
      if (rest.find('\\', first + 1) == std::string_view::npos) {
        c.value = rest.substr(0, first);
        c.new_value = rest.substr(first + 1);
        return true;
      }
      // When the keys themselves hold "\", old and new must be of equal length. Example: "a\b\c\d"
      // has length 7 and a "\" at index 3, so old is "a\b" and new is "c\d".
      if (rest.size() % 2 == 1 && rest[rest.size() / 2] == '\\') {
        c.value = rest.substr(0, rest.size() / 2);
        c.new_value = rest.substr(rest.size() / 2 + 1);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

std::string index_command_text(const IndexCommand& c) {
  const auto n = [](std::int64_t v) { return std::to_string(v); };
  // Used for the numbers the header gives a leading blank. number() trims that blank again when
  // the text is parsed back.
  const auto blank = [](std::int64_t v) { return plain_number_text(static_cast<double>(v)); };
  std::string keys;
  for (int i = 0; i < c.key_fields; ++i) {
    keys += '\\';
    keys.append(c.keys[static_cast<std::size_t>(i)]);
  }
  const std::string op(1, c.op);
  switch (c.op) {
    case 'S':
    case 'G':
      return op + "\\" + n(c.key) + "\\" + n(c.table) + "\\" + std::string(c.value);
    case 'F':
    case 'L':
      return op + "\\" + n(c.key) + "\\" + n(c.table);
    case 'N':
    case 'P':
    case 'M':
      return op + "\\" + n(c.table);
    case 'A':
    case 'E':
      return op + "\\" + n(c.key) + "\\" + n(c.record) + "\\" + n(c.table) + "\\" + std::string(c.value);
    case 'I':
      return "I\\" + n(c.table) + keys;
    case 'D':
      // The fixed "Y" fills the field that the parser skips.
      return "D\\" + n(c.record) + "\\Y\\" + blank(c.table) + keys;
    case 'R':
      return "R\\" + n(c.key) + "\\" + n(c.record) + "\\" + n(c.table) + "\\" + std::string(c.value) + "\\" +
             std::string(c.new_value);
    case 'K':
      return "K";
    case 'O':
      return "/O/" + std::string(c.path) + "/" + n(c.table);
    case 'C':
      return "/C/" + std::string(c.path) + "/" + blank(c.key_length) + "/" + blank(c.key_count) + "/A/" +
             blank(c.table);
    default:
      return op;
  }
}

}  // namespace brivane

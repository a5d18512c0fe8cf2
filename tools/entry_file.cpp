/*
 * Turns a JSON or CSV file of entries into FileEntry values, each holding its date, optional
 * number and a list of add-operation lines. read_entry_file picks the format and hands the whole
 * text to one of the two parsers. Both parsers use kSections to map a JSON key or CSV class letter
 * to the add operation a line will call. Only the shape is checked. Any problem is thrown through
 * fail as std::runtime_error carrying a file line.
 */
#include "entry_file.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "platform/dispatch.h"

namespace brivane::tool {
namespace {

using json = nlohmann::json;

// Links one kind of line across both formats, so a JSON key and its CSV letter produce the same
// member.
struct Section {
  const char* key;     // JSON key
  const char* clase;   // CSV class letter
  const char* member;  // the add operation
};
constexpr Section kSections[] = {{"Apuntes", "A", "AñadirApunte"},
                                 {"IVA", "I", "AñadirIVA"},
                                 {"Cartera", "C", "AñadirCartera"},
                                 {"Analitica", "N", "AñadirAnalitica"}};

// Both sides go through fold_name, so any spellings it folds alike match.
bool is_key(const std::string& k, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (fold_name(k) == fold_name(n)) return true;
  }
  return false;
}

// This never returns, which lets the value-returning helpers end in a call to it without a return
// statement.
[[noreturn]] void fail(int line, const std::string& what) {
  throw std::runtime_error("line " + std::to_string(line) + ": " + what);
}

// Lines where the elements of the top-level array begin, in order (the
// parser gives no positions, so the text is scanned once for them).
std::vector<int> element_lines(const std::string& text) {
  std::vector<int> lines;
  // The depth counts open brackets and braces outside strings, so the top-level array's elements
  // are opened at depth 1. For example, "[\n {..},\n {..}\n]" yields {2, 3}.
  int line = 1, depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (c == '\n') ++line;
    if (in_string) {
      // Tracking escapes keeps \" from ending a string, so brackets inside texts are never
      // counted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (depth == 1) lines.push_back(line);
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return lines;
}

Variant json_value(const json& v, int line, const std::string& key) {
  if (v.is_string()) return Variant(v.get<std::string>());
  if (v.is_boolean()) return Variant(v.get<bool>());
  if (v.is_number_integer()) {
    const auto n = v.get<long long>();
    // Integers that fit 32 bits become int32. Larger ones become doubles, so 3000000000 is passed
    // as 3e9.
    if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<std::int32_t>(n));
    return Variant(static_cast<double>(n));
  }
  if (v.is_number()) return Variant(v.get<double>());
  // null becomes a missing value. Arrays and objects are rejected.
  if (v.is_null()) return Variant::missing();
  fail(line, "\"" + key + "\" must be a text, a number or true/false");
}

std::string json_text(const json& v, int line, const std::string& key) {
  if (v.is_string()) return v.get<std::string>();
  // Numbers and booleans are accepted as their JSON spelling, so "Número": 12 reads as "12".
  if (v.is_number() || v.is_boolean()) return v.dump();
  fail(line, "\"" + key + "\" must be a text");
}

// CSV fields of one line; quotes may hold separators and doubled quotes.
std::vector<std::string> csv_fields(const std::string& line, int n) {
  // Starting with one empty field means an empty line gives one empty field and "a," gives two.
  // For example, a,"b,""c""" gives a and b,"c".
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        out.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else if (c != '\r') {
      out.back() += c;
    }
  }
  if (quoted) fail(n, "a quoted field is not closed");
  return out;
}

}  // namespace

std::vector<FileEntry> parse_json_entries(const std::string& text) {
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::parse_error& e) {
    int line = 1;
    // The parser's byte offset is turned into a line by counting the line breaks before it.
    for (std::size_t i = 0; i < e.byte && i < text.size(); ++i) line += text[i] == '\n';
    fail(line, std::string("not valid JSON (") + e.what() + ")");
  } catch (const json::exception& e) {
    // Read but not representable: a number beyond every number type.
    fail(1, std::string("not valid JSON (") + e.what() + ")");
  }
  if (!doc.is_array()) fail(1, "the file must hold an array of entries");
  const std::vector<int> lines = element_lines(text);
  std::vector<FileEntry> entries;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    const json& e = doc[i];
    FileEntry fe;
    fe.line = i < lines.size() ? lines[i] : 1;
    if (!e.is_object()) fail(fe.line, "an entry must be an object");
    // nlohmann::json keeps object keys sorted, so sections are appended in key order, not file
    // order: Analitica, then Apuntes, Cartera and IVA. Within one array, the lines keep their
    // order.
    for (const auto& [key, value] : e.items()) {
      if (is_key(key, {"Fecha"})) {
        fe.fecha = json_text(value, fe.line, key);
        continue;
      }
      if (is_key(key, {"Número", "Numero", "Number"})) {
        fe.numero = json_text(value, fe.line, key);
        continue;
      }
      const Section* section = nullptr;
      for (const Section& s : kSections) {
        // No break is used. If several sections matched, the last one would be kept.
        if (is_key(key, {s.key})) section = &s;
      }
      if (section == nullptr) fail(fe.line, "unknown key \"" + key + "\" in an entry");
      if (!value.is_array()) fail(fe.line, "\"" + key + "\" must be an array of lines");
      for (const json& l : value) {
        if (!l.is_object()) fail(fe.line, "the lines of \"" + key + "\" must be objects");
        FileLine fl;
        fl.member = section->member;
        for (const auto& [name, v] : l.items()) fl.values.emplace_back(name, json_value(v, fe.line, name));
        fe.lines.push_back(std::move(fl));
      }
    }
    // A "Fecha" given as an empty text fails here, the same as one left out. A missing number
    // stays empty.
    if (fe.fecha.empty()) fail(fe.line, "the entry has no \"Fecha\"");
    entries.push_back(std::move(fe));
  }
  return entries;
}

std::vector<FileEntry> parse_csv_entries(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  int n = 0;
  std::vector<std::string> header;
  // Blank lines before the header are skipped. A file with no non-blank line gives no entries
  // instead of an error.
  while (header.empty() && std::getline(in, raw)) {
    ++n;
    if (raw.find_first_not_of(" \t\r") != std::string::npos) header = csv_fields(raw, n);
  }
  if (header.empty()) return {};
  int col_entrada = -1, col_clase = -1, col_fecha = -1, col_numero = -1;
  for (std::size_t c = 0; c < header.size(); ++c) {
    const std::string& h = header[c];
    const int ci = static_cast<int>(c);
    if (is_key(h, {"Entrada"})) col_entrada = ci;
    else if (is_key(h, {"Clase"})) col_clase = ci;
    else if (is_key(h, {"Fecha"})) col_fecha = ci;
    else if (is_key(h, {"Número", "Numero", "Number"})) col_numero = ci;
  }
  // The "Número" column is optional. Without it, every entry's number stays empty.
  if (col_entrada < 0 || col_clase < 0 || col_fecha < 0) {
    fail(1, "the header needs the columns Entrada, Clase and Fecha");
  }
  std::vector<FileEntry> entries;
  std::string current_key;
  while (std::getline(in, raw)) {
    ++n;
    if (raw.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::vector<std::string> f = csv_fields(raw, n);
    if (f.size() > header.size()) fail(n, "more fields than the header has");
    // Short lines are padded with empty fields, so every column index below is valid.
    f.resize(header.size());
    const std::string& key = f[static_cast<std::size_t>(col_entrada)];
    // Only consecutive lines share an entry. A key that returns after a different key starts a new
    // entry, and so does the first data line.
    if (entries.empty() || key != current_key) {
      FileEntry fe;
      fe.line = n;
      // Date and number come from the entry's first line only. The same columns on its later lines
      // are ignored.
      fe.fecha = f[static_cast<std::size_t>(col_fecha)];
      if (col_numero >= 0) fe.numero = f[static_cast<std::size_t>(col_numero)];
      if (fe.fecha.empty()) fail(n, "the entry's first line has no Fecha");
      entries.push_back(std::move(fe));
      current_key = key;
    }
    const std::string& clase = f[static_cast<std::size_t>(col_clase)];
    const Section* section = nullptr;
    for (const Section& s : kSections) {
      if (fold_name(clase) == fold_name(s.clase)) section = &s;
    }
    if (section == nullptr) fail(n, "Clase must be A, I, C or N, not \"" + clase + "\"");
    FileLine fl;
    fl.member = section->member;
    for (std::size_t c = 0; c < header.size(); ++c) {
      const int ci = static_cast<int>(c);
      if (ci == col_entrada || ci == col_clase || ci == col_fecha || ci == col_numero) continue;
      // Empty cells are left out, so a line passes only the parameters its class fills. Every
      // value stays text for the link object to convert.
      if (f[c].empty()) continue;
      fl.values.emplace_back(header[c], Variant(f[c]));
    }
    entries.back().lines.push_back(std::move(fl));
  }
  return entries;
}

std::vector<FileEntry> read_entry_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  std::string lower;
  // ASCII-only lowercasing is enough to compare against ".json", so "A.JSON" matches.
  for (char c : path) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const auto first = text.find_first_not_of(" \t\r\n");
  // Content can also choose JSON: a file such as "x.txt" whose first non-blank character is "[" is
  // read as JSON.
  const bool is_json = lower.ends_with(".json") || (first != std::string::npos && text[first] == '[');
  return is_json ? parse_json_entries(text) : parse_csv_entries(text);
}

}  // namespace brivane::tool

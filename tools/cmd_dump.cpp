// brivane dump FILE: the live records of a record file with the field names
// of its definition.
#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

#include "commands.h"
#include "text_columns.h"
#include "store/filter_eval.h"
#include "store/filter_parser.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "store/number_text.h"
#include "store/record_codec.h"
#include "store/record_file.h"
#include "table_files.h"

namespace brivane::tool {

namespace {

// Text is the default; --csv and --json switch to the other two. When more than one is given, the
// last one wins.
enum class Format { Text, Csv, Json };


// Quotes a string as a JSON literal. It escapes the quote, the backslash and control bytes, and
// passes bytes from 0x20 up through unchanged.
std::string json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A number slot as a JSON number (".5" -> 0.5); texts that are not finite
// numbers ("NAN", "INF" from damaged bytes) as strings.
std::string json_number(const std::string& s) {
  // A slot whose last character is not a digit is emitted as a string: the empty slot gives "",
  // and "NAN" or "INF" stay quoted.
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) return json(s);
  // JSON needs a digit before the point: ".5" becomes 0.5 and "-.25" becomes -0.25.
  if (s[0] == '.') return "0" + s;
  if (s.rfind("-.", 0) == 0) return "-0" + s.substr(1);
  return s;
}

// Only text slots go through display_text; number slots are used as decoded.
std::string cell(const FieldDef& f, const std::string& slot) {
  return f.kind == FieldKind::Text ? display_text(slot) : slot;
}

}  // namespace

int cmd_dump(int argc, char** argv) {
  const char* usage =
      "usage: brivane dump FILE [--definition BVA | --program DIR] [--filter EXPR] [--csv|--json]\n\n"
      "Prints the live records (cancelled ones left out) of the record file FILE (.BVD) with\n"
      "the field names of its definition: TABLE.BVA of the program folder (DIR, or the\n"
      "setting Directory), TABLE being the file name without its company code, or the\n"
      "definition given with --definition. Repeated fields are named NAME+i.\n"
      "--filter takes the table reader's filter: FIELD=value, FIELD>=value, FIELD<=value,\n"
      "FIELD LIKE *text*, joined by ' AND ' (numbers by value, dates in calendar order in\n"
      "any form, texts without trailing blanks). Output: tab-separated with a header, or\n"
      "CSV, or one JSON array of objects. The first column is the record number.\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::string file, definition, program, filter;
  Format format = Format::Text;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Consumes the next argument as the option's value, advancing i. It returns false when the
    // option was the last argument.
    auto value = [&](std::string& out) {
      if (++i >= argc) return false;
      out = argv[i];
      return true;
    };
    if (a == "--csv") {
      format = Format::Csv;
    } else if (a == "--json") {
      format = Format::Json;
    } else if (a == "--definition") {
      if (!value(definition)) return usage_error("dump", "--definition needs a file");
    } else if (a == "--program") {
      if (!value(program)) return usage_error("dump", "--program needs a folder");
    } else if (a == "--filter") {
      if (!value(filter)) return usage_error("dump", "--filter needs an expression");
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("dump", "unknown option");
    } else if (file.empty()) {
      file = argv[i];
    } else {
      return usage_error("dump", "too many arguments");
    }
  }
  if (file.empty()) return usage_error("dump", "missing FILE");
  // A record file that file_size gives nothing for is reported as missing before any definition is
  // loaded.
  std::string path = resolve_path(file);
  auto size = file_size(path);
  if (!size) {
    std::fprintf(stderr, "brivane dump: no record file %s\n", file.c_str());
    return 1;
  }
  TableDefinition def;
  std::string def_path, error;
  // Without --definition, the table name comes from the record file's name. With it, the given
  // text is passed as TABLE, so it is resolved like the TABLE of describe.
  std::string table = definition.empty() ? table_of_record_file(path) : definition;
  if (!load_definition(table, program, def, def_path, error)) {
    std::fprintf(stderr, "brivane dump: %s\n", error.c_str());
    return 1;
  }
  // The table reader's filter language: field names as defined, "=",
  // ">=", "<=", LIKE, terms joined by AND; values read by field type.
  BoundFilter bound;
  // With no --filter, bound stays empty, and the check at the loop lets every live record through.
  if (!filter.empty()) {
    try {
      bound = bind_filter(parse_filter(filter), def);
    } catch (const AutomationError& e) {
      std::fprintf(stderr, "brivane dump: %s\n", e.description().c_str());
      // A filter that cannot be parsed or bound to the definition's fields exits with 2, before
      // any output.
      return 2;
    }
  }
  // Column names: repetitions of a field get "+i".
  std::vector<std::string> names(static_cast<std::size_t>(def.field_count() + 1));
  std::string last;
  int rep = 0;
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    std::string n = display_text(f.name);
    // A field numbered 0 with the same name as the run's first field is a repetition. For example,
    // AMOUNT, then two unnumbered AMOUNT fields, gives AMOUNT, AMOUNT+1, AMOUNT+2. last changes
    // only in the else branch, and rep restarts there.
    if (f.number == 0 && n == last) {
      names[static_cast<std::size_t>(p)] = n + "+" + std::to_string(++rep);
    } else {
      names[static_cast<std::size_t>(p)] = n;
      rep = 0;
      last = n;
    }
  }
  const char sep = format == Format::Csv ? ',' : '\t';
  if (format != Format::Json) {
    // The header's first column "#" stands for the record number. Each name is preceded by the
    // separator, matching the data rows.
    std::printf("#");
    for (int p = 1; p <= def.field_count(); ++p) {
      std::printf("%c%s", sep, format == Format::Csv ? csv_field(names[static_cast<std::size_t>(p)]).c_str()
                                                     : names[static_cast<std::size_t>(p)].c_str());
    }
    std::printf("\n");
  } else {
    std::printf("[");
  }
  std::ifstream in(path, std::ios::binary);
  const std::uint32_t L = def.record_length;
  std::string rec(L, '\0');
  Slots slots;
  prepare_slots(def, slots);
  // Whole records only. For example, 1000 bytes with L = 96 gives 10 records, and the last 40
  // bytes are not read. A zero record length gives no records instead of a division by zero.
  std::uint64_t count = L ? *size / L : 0;
  bool first = true;
  try {
    // r counts every record in the file, cancelled ones included, so the "#" column is the
    // record's position in the file.
    for (std::uint64_t r = 1; r <= count; ++r) {
      in.read(rec.data(), L);
      // A short read ends the listing even if count promised more records.
      if (!in) break;
      // Cancelled records and filter misses are both rejected on the raw bytes, before
      // decode_record runs.
      if (RegistroAnulado(rec)) continue;
      if (!bound.empty() && !bound.matches(rec.data())) continue;
      decode_record(def, rec, slots);
      if (format == Format::Json) {
        // Every object after the first is preceded by a comma, and each object starts on its own
        // line.
        std::printf("%s\n {\"#\": %llu", first ? "" : ",", static_cast<unsigned long long>(r));
        for (int p = 1; p <= def.field_count(); ++p) {
          const FieldDef& f = def.field(FieldNo{p});
          const std::string& s = slots[static_cast<std::size_t>(p)];
          std::string v = f.kind == FieldKind::Text ? json(cell(f, s)) : json_number(s);
          std::printf(", %s: %s", json(names[static_cast<std::size_t>(p)]).c_str(), v.c_str());
        }
        std::printf("}");
      } else {
        std::printf("%llu", static_cast<unsigned long long>(r));
        for (int p = 1; p <= def.field_count(); ++p) {
          std::string v = cell(def.field(FieldNo{p}), slots[static_cast<std::size_t>(p)]);
          std::printf("%c%s", sep, format == Format::Csv ? csv_field(v).c_str() : v.c_str());
        }
        std::printf("\n");
      }
      // first is cleared only after a record is printed, so skipped records never cause a leading
      // comma.
      first = false;
    }
  } catch (const AutomationError& e) {
    // A decoding error stops the listing with exit 1. Lines already printed stay on standard
    // output.
    std::fprintf(stderr, "brivane dump: error %u: %s\n", e.number(), e.description().c_str());
    return 1;
  }
  // With no records printed, the output is "[]". Otherwise "]" goes on a line of its own.
  if (format == Format::Json) std::printf("%s]\n", first ? "" : "\n");
  return 0;
}

}  // namespace brivane::tool

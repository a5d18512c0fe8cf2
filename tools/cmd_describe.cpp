// brivane describe TABLE: the fields and keys of a table definition.
#include <cstdio>

#include "commands.h"
#include "json_output.h"
#include "platform/cp1252.h"
#include "table_files.h"

namespace brivane::tool {

namespace {

const char* kind_name(FieldKind k) {
  switch (k) {
    // Labels for the five field kinds, shared by the text table and the JSON "kind" member.
    case FieldKind::Int16: return "integer16";
    case FieldKind::Int32: return "integer32";
    case FieldKind::Single: return "single";
    case FieldKind::Double: return "double";
    case FieldKind::Text: return "text";
  }
  // Reached for any value that none of the cases above names.
  return "?";
}

// The definition as one JSON document: the same fields and keys as the text.
JsonDocument definition_json(const std::string& path, const TableDefinition& def) {
  JsonDocument fields = JsonDocument::array();
  // Field positions are 1-based and run up to field_count() inclusive, so "pos" in the output is
  // the same number that FieldNo takes.
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    fields.push_back({{"pos", p},
                      {"number", f.number},
                      {"name", display_text(f.name)},
                      {"type", f.type},
                      {"kind", kind_name(f.kind)},
                      {"declared", f.declared},
                      {"bytes", f.bytes},
                      {"offset", f.offset}});
  }
  JsonDocument keys = JsonDocument::array();
  // Keys are numbered from 1 to key_count, so keys[0] is never read, while a key's segments are
  // indexed from 0.
  for (int k = 1; k <= def.key_count; ++k) {
    const KeyDef& key = def.keys[static_cast<std::size_t>(k)];
    JsonDocument segments = JsonDocument::array();
    // A key's length is the sum of its segment lengths. For example, segments of 6 and 4 bytes
    // give "length": 10, as the text output does.
    int total = 0;
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      // The segment's field name is looked up by its field position, so seg.position has to be a
      // valid position in def.
      segments.push_back({{"field", display_text(def.field(FieldNo{seg.position}).name)},
                          {"pos", seg.position},
                          {"start", seg.start},
                          {"length", seg.length}});
      total += seg.length;
    }
    keys.push_back({{"key", k}, {"segments", std::move(segments)}, {"length", total}});
  }
  // The top-level object holds the resolved definition path, the title, the record length and the
  // two arrays built above.
  return {{"path", path},
          {"title", display_text(def.title)},
          {"record_length", def.record_length},
          {"fields", std::move(fields)},
          {"keys", std::move(keys)}};
}

}  // namespace

// Reads TABLE and its options, loads the definition, then prints it as JSON or as a fields table
// followed by a keys list. Returns 0 when done and 1 when the definition cannot be loaded; usage
// problems return whatever usage_error gives.
int cmd_describe(int argc, char** argv) {
  const char* usage =
      "usage: brivane describe TABLE [--program DIR] [--json]\n\n"
      "Prints the fields (position, field number, name, type, lengths, offset) and the keys\n"
      "of a table definition. TABLE is a table name (\"PLANC\"), looked up in DIR or in the\n"
      "program folder of the settings, or the path of a .BVA file.\n"
      "  --json  the definition as one object: path, title, record_length, fields\n"
      "          (pos, number, name, type, kind, declared, bytes, offset) and keys\n";
  if (wants_help(argc, argv, usage)) return 0;
  std::string table, program;
  bool json = false;
  // Options may come before or after TABLE. The first non-option argument is TABLE, and a second
  // one is an error.
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--program") {
      // The folder is the next argument. When --program is the last argument, there is nothing to
      // read and the call fails.
      if (++i >= argc) return usage_error("describe", "--program needs a folder");
      program = argv[i];
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("describe", "unknown option");
    } else if (table.empty()) {
      table = argv[i];
    } else {
      return usage_error("describe", "too many arguments");
    }
  }
  if (table.empty()) return usage_error("describe", "missing TABLE");
  TableDefinition def;
  std::string path, error;
  // On success, load_definition fills def and path, and path is printed as the first line. On
  // failure, only error is filled.
  if (!load_definition(table, program, def, path, error)) {
    std::fprintf(stderr, "brivane describe: %s\n", error.c_str());
    return 1;
  }
  if (json) {
    print_json(definition_json(path, def));
    return 0;
  }
  std::printf("%s\ntitle: %s\nfields: %d positions, record length %u bytes\n\n", path.c_str(),
              display_text(def.title).c_str(), def.field_count(), def.record_length);
  std::printf("%4s %4s  %-23s %4s %-9s %4s %5s %6s\n", "pos", "no.", "name", "type", "kind", "decl",
              "bytes", "offset");
  for (int p = 1; p <= def.field_count(); ++p) {
    const FieldDef& f = def.field(FieldNo{p});
    // A field number of 0 prints as an empty "no." column rather than "0".
    std::string no = f.number ? std::to_string(f.number) : "";
    std::printf("%4d %4s  %-23s %4d %-9s %4d %5d %6u\n", p, no.c_str(), display_text(f.name).c_str(),
                f.type, kind_name(f.kind), f.declared, f.bytes, f.offset);
  }
  std::printf("\nkeys: %d\n", def.key_count);
  for (int k = 1; k <= def.key_count; ++k) {
    const KeyDef& key = def.keys[static_cast<std::size_t>(k)];
    std::printf("  key %d:", k);
    int total = 0;
    for (int s = 0; s < key.segment_count; ++s) {
      const KeySegment& seg = key.segments[static_cast<std::size_t>(s)];
      // Each segment after the first is preceded by " +". For example, two segments give "key 1:
      // CODE (pos 1, from ..., 6) + NAME (pos 2, from ..., 4)  length 10".
      std::printf("%s %s (pos %d, from %d, %d)", s ? " +" : "",
                  display_text(def.field(FieldNo{seg.position}).name).c_str(), seg.position, seg.start,
                  seg.length);
      total += seg.length;
    }
    std::printf("  length %d\n", total);
  }
  return 0;
}

}  // namespace brivane::tool

/*
 * Reads table definitions and names record files directly from disk for the inspection commands.
 * load_definition finds a definition file, limits its size, reads it and parses it.
 * table_of_record_file gives the table name that load_definition then looks up. display_text
 * converts a stored text field for the terminal.
 */
#include "table_files.h"

#include <fstream>
#include <iterator>

#include "platform/cp1252.h"
#include "platform/file_paths.h"
#include "store/settings.h"

namespace brivane::tool {

bool load_definition(const std::string& table, std::string program_dir, TableDefinition& def,
                     std::string& path, std::string& error) {
  // A slash, or a ".BVA" or ".bva" suffix after at least one character, means the argument is used
  // as a path. Anything else is treated as a table name.
  bool is_path = table.find('/') != std::string::npos ||
                 (table.size() > 4 && (table.ends_with(".BVA") || table.ends_with(".bva")));
  if (is_path) {
    path = resolve_path(table);
  } else {
    // The parameter is taken by value, so filling in the setting here never changes the caller's
    // string.
    if (program_dir.empty()) program_dir = LeerAjusteTexto("Directory");
    if (program_dir.empty()) {
      error = "no program folder: give --program DIR or run 'brivane install' first";
      return false;
    }
    path = resolve_path(join_path(program_dir, table + ".BVA"));
  }
  // `path` is set before any check, so error messages and callers can name the file even when
  // loading fails.
  auto size = file_size(path);
  if (!size) {
    error = "no definition file " + path;
    return false;
  }
  // The size is checked before reading, so an oversized file is never loaded into memory.
  if (*size > kMaxDefinitionFile) {
    error = "definition file " + path + " is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ParseResult r = parse_definition(bytes, def);
  if (!r.ok()) {
    error = "damaged definition " + path + ": " + r.detail;
    return false;
  }
  return true;
}

std::string table_of_record_file(const std::string& path) {
  // Only "/" separates directories here. For example, "/d/PLANC01.BVD" gives "PLANC01.BVD", then
  // "PLANC01", then "PLANC".
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  // Names of two characters or fewer keep what they have.
  if (name.size() > 2) name.resize(name.size() - 2);
  return name;
}

std::string display_text(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  return cp1252_to_utf8(bytes);
}

}  // namespace brivane::tool

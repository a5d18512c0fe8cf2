// Reading a table's definition and record file directly, for the
// inspection subcommands (describe, dump). Nothing is opened through the
// record layer and no index is touched: the files are only read.
#pragma once

#include <string>

#include "store/table_definition.h"

namespace brivane::tool {

// The definition of TABLE: a path to a ".BVA" file, or a table name looked
// up in `program_dir` (the setting "Directory" when empty). False with
// `error` set when it cannot be read or is damaged.
bool load_definition(const std::string& table, std::string program_dir, TableDefinition& def,
                     std::string& path, std::string& error);

// The table name of a record file: its file name without the two-character
// company code and the extension ("/d/PLANC01.BVD" -> "PLANC").
std::string table_of_record_file(const std::string& path);

// Text of a 1252 field for the terminal: UTF-8, trailing blanks removed.
std::string display_text(std::string_view bytes);

}  // namespace brivane::tool

// JSON output of the tool's tables (--json): one document on standard
// output, keys in the order the table shows its columns.
#pragma once

#include <nlohmann/json.hpp>

namespace brivane::tool {

using JsonDocument = nlohmann::ordered_json;

// Prints `doc` indented, followed by a line break. Bytes that are not UTF-8
// (a damaged record) are replaced, never fatal.
void print_json(const JsonDocument& doc);

}  // namespace brivane::tool

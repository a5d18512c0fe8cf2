/*
 * Writes one JSON document to standard output for the --json tables.
 */
#include "json_output.h"

#include <cstdio>
#include <string>

namespace brivane::tool {

void print_json(const JsonDocument& doc) {
  const std::string text = doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace brivane::tool

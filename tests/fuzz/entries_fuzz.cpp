// Fuzz target of the entry files of `brivane post` (tools/entry_file.h):
// a file the user hands to the tool, JSON or CSV.
//
// The same bytes are read as JSON and as CSV. Each reader either gives
// the entries or refuses the file with a std::runtime_error naming the
// line ("line N: ..."); any other exception, a crash or a read out of
// bounds is a fault. What is accepted keeps the shape the poster relies
// on: every entry has a date, a line of the file, and lines of the four
// add operations only.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "entry_file.h"

using namespace brivane::tool;

namespace {

template <typename F>
void refused_only_naming_a_line(F f) {
  std::vector<FileEntry> entries;
  try {
    entries = f();
  } catch (const std::runtime_error& e) {
    if (std::string_view(e.what()).substr(0, 5) != "line ") __builtin_trap();
    return;
  }
  for (const FileEntry& e : entries) {
    if (e.fecha.empty() || e.line < 1) __builtin_trap();
    for (const FileLine& l : e.lines) {
      if (l.member != "AñadirApunte" && l.member != "AñadirIVA" && l.member != "AñadirCartera" &&
          l.member != "AñadirAnalitica")
        __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  refused_only_naming_a_line([&] { return parse_json_entries(text); });
  refused_only_naming_a_line([&] { return parse_csv_entries(text); });
  return 0;
}

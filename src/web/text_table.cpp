/*
 * Cuts text into lines and pieces and lays them into a TextTable. split_pieces cuts at one
 * separator, lines_of cuts at CR line ends, and TextoATabla sizes the table from the line count
 * and the widest kept line before copying the pieces in.
 */
#include "web/text_table.h"

#include <algorithm>

namespace brivane {

std::vector<std::string_view> split_pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  // The piece after the last separator is always added, so "" gives one empty piece and "a\t\tb"
  // gives "a", "", "b".
  out.push_back(text.substr(from));
  return out;
}

namespace {

// Lines of `text`, ended by CRLF or by a lone CR.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t cr = text.find('\r', from);
    if (cr == std::string_view::npos) break;
    out.push_back(text.substr(from, cr - from));
    from = cr + 1;
    // A CR followed by LF is one line end; "a\r\nb\r" gives "a", "b" and an empty last line.
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.push_back(text.substr(from));
  return out;
}

}  // namespace

TextTable TextoATabla(std::string_view text, std::size_t first_row, std::size_t first_column,
                      char separator) {
  if (text.empty()) return TextTable(1, 1);
  const std::vector<std::string_view> lines = lines_of(text);
  std::vector<std::vector<std::string_view>> kept;
  std::size_t widest = 1;
  // With first_row past the last line nothing is kept, and the table is lines.size() rows by
  // first_column + 1 columns.
  for (std::size_t i = first_row; i < lines.size(); ++i) {
    kept.push_back(split_pieces(lines[i], separator));
    widest = std::max(widest, kept.back().size());
  }
  // Tracing "a\tb\r\nc" with first_row 1 and first_column 2: there are 2 lines and kept is ["c"],
  // so the table is 2×3 with "c" at row 0, column 2 and row 1 empty.
  TextTable table(lines.size(), first_column + widest);
  for (std::size_t r = 0; r < kept.size(); ++r)
    for (std::size_t c = 0; c < kept[r].size(); ++c)
      table.at(r, first_column + c) = std::string(kept[r][c]);
  return table;
}

}  // namespace brivane

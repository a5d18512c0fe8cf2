// TextoATabla: lines and cells of reply texts and entry-document blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/text_table.h"

namespace brivane {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Reads every cell through at(r, c) over rows() by cols(), so padded cells come back as empty
// strings and a wrong table width shows up in the comparison.
Rows cells(const TextTable& t) {
  Rows out(t.rows());
  for (std::size_t r = 0; r < t.rows(); ++r)
    for (std::size_t c = 0; c < t.cols(); ++c) out[r].push_back(t.at(r, c));
  return out;
}

// Each case runs TextoATabla with its text, first row, first column and separator. For example,
// "a\tb\r\nc" with first column 2 gives rows four cells wide: two empty leading cells, then the
// pieces, with the short second row padded at the end.
TEST(TextoATabla, LinesCellsAndOffsets) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t first_row, first_column;
    char separator;
    Rows expected;
  } cases[] = {
      {"empty text is one empty cell", "", 0, 0, '\t', {{""}}},
      {"empty text ignores offsets", "", 2, 3, '\t', {{""}}},
      {"two CRLF lines of three cells and the empty line after",
       "a\tb\tc\r\nd\te\tf\r\n", 0, 0, '\t',
       {{"a", "b", "c"}, {"d", "e", "f"}, {"", "", ""}}},
      {"lone CR ends a line as CRLF does", "a\tb\rc\td", 0, 0, '\t', {{"a", "b"}, {"c", "d"}}},
      {"lone LF is not a line end", "a\nb\tc", 0, 0, '\t', {{"a\nb", "c"}}},
      {"CR CR LF is an empty line between", "a\r\r\nb", 0, 0, '\t', {{"a"}, {""}, {"b"}}},
      {"ragged rows padded to the widest", "a\r\nb\tc\td\r\ne\tf", 0, 0, '\t',
       {{"a", "", ""}, {"b", "c", "d"}, {"e", "f", ""}}},
      {"first row skips lines, rows keep the line count", "h1\th2\r\na\tb\r\nc", 1, 0, '\t',
       {{"a", "b"}, {"c", ""}, {"", ""}}},
      {"first column shifts every piece, none dropped", "a\tb\r\nc", 0, 2, '\t',
       {{"", "", "a", "b"}, {"", "", "c", ""}}},
      {"first row past the end keeps one empty column", "a\tb", 5, 0, '\t', {{""}}},
      {"another separator", "a;b\r\nc", 0, 0, ';', {{"a", "b"}, {"c", ""}}},
      {"separators at the ends make empty cells", "\ta\t", 0, 0, '\t', {{"", "a", ""}}},
  };
  // The case name is streamed so a failing row says which rule broke.
  for (const Case& c : cases) {
    EXPECT_EQ(cells(TextoATabla(c.text, c.first_row, c.first_column, c.separator)), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace brivane

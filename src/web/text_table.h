// TextoATabla: a text of lines turned into a table of cells.
//
// The hosted service answers many requests with lines of TAB-separated
// cells, and the entry document is assembled from such lines. This is the
// one reader of that shape:
//
//   "a\tb\tc\r\nd\te\tf\r\n"  ->  rows  | a | b | c |
//                                       | d | e | f |
//                                       |   |   |   |   (after the last CRLF)
//
// Rules (kept exactly, since documents built from tables depend on them):
// - An empty text is one row of one empty cell.
// - Lines end at CRLF or at a lone CR; a lone LF is not a line end (callers
//   that read LF-ended replies turn LF into CR first). A text that ends with
//   a line end has one more, empty, line.
// - The table has one row per line of the text. Lines before `first_row`
//   are skipped; the kept lines fill rows from 0, so with first_row > 0 the
//   last first_row rows stay empty.
// - A kept line's pieces go to its row from column `first_column` on. The
//   table is as wide as the widest kept line needs (first_column + its
//   piece count); shorter rows are padded with empty cells, so every row
//   has cols() cells and no piece is ever dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brivane {

class TextTable {
 public:
  TextTable(std::size_t rows, std::size_t cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

  std::size_t rows() const { return rows_; }
  std::size_t cols() const { return cols_; }
  // Cell (row, col), both from 0; must be inside the table.
  const std::string& at(std::size_t row, std::size_t col) const { return cells_[row * cols_ + col]; }
  std::string& at(std::size_t row, std::size_t col) { return cells_[row * cols_ + col]; }

 private:
  std::size_t rows_, cols_;
  std::vector<std::string> cells_;
};

TextTable TextoATabla(std::string_view text, std::size_t first_row = 0,
                      std::size_t first_column = 0, char separator = '\t');

// `text` cut at every `separator` (n separators give n + 1 pieces).
std::vector<std::string_view> split_pieces(std::string_view text, char separator);

}  // namespace brivane

// Index commands: the typed form every caller inside the library builds,
// and the text form of the engine's Execute, parsed onto the typed one.
//
// Typed commands are built by name (IndexCommand{.op = 'S', .key = 1,
// .table = 3, .value = code}) and run by IndexEngine::run or its named calls
// (seek, insert ...). A typed command's values are byte strings of any
// content: a "\" in a key is a byte like any other.
//
// A command is an operation letter and fields, each field preceded by "\";
// numbers are decimal and may carry leading blanks. Opening and creating
// use "/" and carry a path, which may itself hold "/": its trailing
// numbers are taken from the end. The parser does not copy: every text in
// IndexCommand points into the command text.
//
//   S\k\f\value  G\k\f\value      F\k\f[\]  L\k\f[\]  N\f  P\f
//   A\k\bound\f\value  E\k\bound\f\value       I\f\key1\...\keyn
//   D\r\Y\f\key1\...\keyn         R\k\r\f\old\new       M\f   K
//   /O/path/f   /C/path/m/c/A/f
//
// The value of S, G, A and E is the whole rest of the text (it may hold
// "\"). In R, old and new are split at the one "\" between them; when a
// key holds "\", old and new (keys of one layout have one length) are
// split in the middle. Keys of I and D cannot hold "\" in the text form;
// typed commands carry them as they are.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace brivane {

struct IndexCommand {
  char op = 0;  // S G F L N P A E I D R M K, 'O' for /O/, 'C' for /C/
  int key = 0;
  int table = 0;
  std::int64_t record = 0;
  std::string_view value;      // S G A E search value; R old key
  std::string_view new_value;  // R new key
  std::string_view path;       // /O/ and /C/
  int key_length = 0;          // /C/
  int key_count = 0;           // /C/
  std::array<std::string_view, 10> keys{};
  int key_fields = 0;          // number of key fields given to I and D
};

// The I or D command (`op`) of `table` and `record` with `keys` (texts of
// any kind, viewed, not copied); a command without an operation, which the
// engine refuses as malformed (4), when there are more keys than an index
// has.
template <typename Keys>
IndexCommand keys_command(char op, int table, std::int64_t record, const Keys& keys) {
  IndexCommand c{.op = op, .table = table, .record = record};
  if (std::size(keys) > c.keys.size()) return IndexCommand{};
  for (const auto& k : keys) c.keys[static_cast<std::size_t>(c.key_fields++)] = std::string_view(k);
  return c;
}

// False when the text is not a well-formed command.
bool parse_index_command(std::string_view text, IndexCommand& out);

// The text form of `c`, as messages about a failed command show it:
//   S\k\f\value   F\k\f   N\f   A\k\bound\f\value   I\f\key1...
//   D\r\Y\ f\key1...   R\k\r\f\old\new   M\f   K
//   /O/path/f   /C/path/ m/ c/A/ f
// (the numbers of /C/ and the table of D with one leading blank). Parsing it
// gives `c` back whenever no key or value holds "\".
std::string index_command_text(const IndexCommand& c);

}  // namespace brivane

// Patterns of the ledger queries: the account, level and title filters
// that clients pass to the chart, extract and third-party queries.
//
// A pattern is matched against the whole text, byte by byte and with
// letter case significant:
//   *        any run of characters, the empty run included
//   ?        any one character
//   #        any one digit 0-9
//   [abc]    one character of the list; a-z inside a list is a range
//   [!abc]   one character not in the list
//   any other character stands for itself
//
// Lists: "-" at the start or the end of a list stands for itself; a range
// whose ends are reversed holds nothing; "[]" matches no character at all
// (it consumes nothing). A "[" that no "]" closes stands for itself, and so
// does a lone "]": a client's pattern never makes a query fail.
//
// Texts and patterns are compared as the bytes they are given in. The
// queries match Windows-1252 record bytes, so they convert the client's
// pattern to 1252 first (a character 1252 cannot hold matches nothing).
//
// A Pattern is compiled once and matched many times; matching never
// allocates. The run time is O(text × pattern) at worst.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brivane {

class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(std::string_view pattern);

  bool matches(std::string_view text) const;

  // The pattern of the first `n` tokens (each "*", "?", "#", list or
  // character is one token): the part of the pattern that stands for the
  // first n characters of a text when no "*" comes before. The whole
  // pattern when it has n tokens or fewer.
  Pattern leading(std::size_t n) const;
  std::size_t token_count() const { return tokens_.size(); }

  // Whether the pattern holds a "*" or a "?" (the characters that make the
  // chart queries walk instead of looking a code up).
  static bool has_wildcard(std::string_view pattern);

 private:
  enum class Kind : std::uint8_t { Literal, AnyOne, Digit, Set, Star, Nothing };
  struct Token {
    Kind kind = Kind::Literal;
    unsigned char c = 0;
    std::uint16_t set = 0;  // index into sets_ for Kind::Set
  };
  bool token_matches(const Token& t, unsigned char c) const;

  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
};

// One-off match: Pattern(pattern).matches(text).
bool like(std::string_view text, std::string_view pattern);

}  // namespace brivane

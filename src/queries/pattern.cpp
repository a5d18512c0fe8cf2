/*
 * Compiles a pattern text once into a flat list of tokens, then matches texts against it without
 * allocating. Each run of stars, "?", "#", bracket list or plain byte becomes one Token. A list
 * becomes a 256-bit set kept in sets_, and its token holds only the set's index.
 */
#include "queries/pattern.h"

#include <algorithm>
#include <cstddef>

namespace brivane {

Pattern::Pattern(std::string_view p) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    Token t;
    if (c == '*') {
      // A run of stars is one star.
      if (!tokens_.empty() && tokens_.back().kind == Kind::Star) continue;
      t.kind = Kind::Star;
    } else if (c == '?') {
      t.kind = Kind::AnyOne;
    } else if (c == '#') {
      t.kind = Kind::Digit;
    } else if (c == '[' && p.find(']', i + 1) != std::string_view::npos) {
      std::size_t close = p.find(']', i + 1);
      std::string_view body = p.substr(i + 1, close - i - 1);
      i = close;
      if (body.empty()) {
        t.kind = Kind::Nothing;
        tokens_.push_back(t);
        continue;
      }
      bool negate = false;
      if (body.front() == '!') {
        negate = true;
        body.remove_prefix(1);
      }
      std::bitset<256> set;
      for (std::size_t k = 0; k < body.size(); ++k) {
        const unsigned char lo = static_cast<unsigned char>(body[k]);
        // A range needs a byte on both sides of "-". In "a-" the k+2 test fails, so "a" and "-"
        // are both set, and with lo above hi the loop sets nothing.
        if (k + 2 < body.size() && body[k + 1] == '-') {
          const unsigned char hi = static_cast<unsigned char>(body[k + 2]);
          for (unsigned v = lo; v <= hi; ++v) set.set(v);
          k += 2;
        } else {
          set.set(lo);
        }
      }
      if (negate) set.flip();
      t.kind = Kind::Set;
      // The token records the index that the set receives on the next line.
      t.set = static_cast<std::uint16_t>(sets_.size());
      sets_.push_back(set);
    } else {
      t.kind = Kind::Literal;
      t.c = c;
    }
    tokens_.push_back(t);
  }
}

bool Pattern::token_matches(const Token& t, unsigned char c) const {
  switch (t.kind) {
    case Kind::Literal: return c == t.c;
    case Kind::AnyOne: return true;
    case Kind::Digit: return c >= '0' && c <= '9';
    case Kind::Set: return sets_[t.set].test(c);
    // matches handles Star and Nothing before it tests any byte, so they answer false here.
    case Kind::Star:
    case Kind::Nothing: break;
  }
  return false;
}

// Greedy matching with one backtracking point: every token but "*" and
// "[]" takes exactly one character, so on a mismatch it is enough to let
// the last star take one more character and go on from there.
bool Pattern::matches(std::string_view text) const {
  std::size_t ti = 0, pi = 0;
  std::size_t star_p = SIZE_MAX, star_t = 0;
  const std::size_t n = tokens_.size();
  while (true) {
    while (pi < n && tokens_[pi].kind == Kind::Nothing) ++pi;
    if (pi < n && tokens_[pi].kind == Kind::Star) {
      // On a later mismatch, tokens restart from star_p, with the star having taken the bytes from
      // star_t onward.
      star_p = ++pi;
      star_t = ti;
      continue;
    }
    if (ti == text.size()) {
      if (pi == n) return true;
    } else if (pi < n && token_matches(tokens_[pi], static_cast<unsigned char>(text[ti]))) {
      ++pi;
      ++ti;
      continue;
    }
    // Example: "a*b" on "axb". The star records star_t 1 and "b" fails on "x". The star then takes
    // "x" (star_t 2), and "b" matches the last byte.
    if (star_p == SIZE_MAX || star_t >= text.size()) return false;
    pi = star_p;
    ti = ++star_t;
  }
}

Pattern Pattern::leading(std::size_t n) const {
  Pattern p;
  // Every set is copied, so the indices held by the kept Set tokens still name their sets.
  p.sets_ = sets_;
  p.tokens_.assign(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(std::min(n, tokens_.size())));
  return p;
}

bool Pattern::has_wildcard(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool like(std::string_view text, std::string_view pattern) {
  return Pattern(pattern).matches(text);
}

}  // namespace brivane

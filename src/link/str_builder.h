// StrBuilder: assembles long texts (request documents, listings, the
// extended-settings area of a company descriptor) by appending and
// prepending in place.
//
// The buffer holds the content with a reserve of blanks on both sides:
//
//   buffer:  [ left reserve | content | right reserve ]
//              1 ..start-1    start .. start+next-2    (positions from 1)
//
// Invariants:
// - start >= 1 and the content is the next - 1 bytes of the buffer from
//   position start; every byte of the buffer outside the content is a blank.
// - An append that would leave fewer than two free bytes on the right (the
//   buffer shorter than start + next + n) grows the right side by 2^e blanks
//   with e = ++right exponent (2048, then 4096, 8192 ...), as many times as
//   needed. A prepend that would push start to 0 or below grows the left
//   side by 2^e blanks with e = ++left exponent. Both exponents start at 10.
//   Growth is geometric and independent on each side, so n short additions
//   cost O(n) in all, with O(log n) buffer copies.
// - Lengths and positions are counted in bytes of UTF-8 text, and the
//   reserve is counted in bytes. A write is always a whole string, so the
//   bytes of one character are never split.
// - found() searches the whole buffer, reserve included: a text of blanks
//   is found as soon as there is a reserve, and a text may match across the
//   end of the content into the reserve ("b " after appending "ab").
// - Appending or prepending an empty text changes nothing, the buffer
//   included.
//
// Clients reach it through StrBuilderObject (automation/str_builder_object.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivane {

class StrBuilder {
 public:
  void append(std::string_view s);
  void prepend(std::string_view s);

  // The content.
  std::string str() const { return std::string(view()); }
  // The content, valid until the next change.
  std::string_view view() const {
    return std::string_view(buffer_).substr(start_ - 1, next_ - 1);
  }
  std::size_t size() const { return next_ - 1; }
  bool empty() const { return next_ == 1; }

  // True when `s` occurs anywhere in the buffer, reserve blanks included.
  // An empty `s` is found in any buffer that is not empty.
  bool found(std::string_view s) const;

  // Back to the initial state; the memory is released.
  void clear();

  // The buffer's length in bytes, reserve included, and the content's
  // position in it (from 1).
  std::size_t buffer_size() const { return buffer_.size(); }
  std::size_t start() const { return start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 1;
  std::size_t next_ = 1;
  unsigned right_exponent_ = 10;
  unsigned left_exponent_ = 10;
};

}  // namespace brivane

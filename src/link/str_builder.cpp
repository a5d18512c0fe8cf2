#include "link/str_builder.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/automation_error.h"

namespace brivane {
namespace {

// Raises the exponent by one and gives the number of blanks to add.
std::size_t next_growth(unsigned& exponent) {
  if (exponent + 1 >= std::numeric_limits<std::size_t>::digits - 1) {
    raise_platform(PlatformError::Overflow, "StrBuilder buffer");
  }
  ++exponent;
  return std::size_t{1} << exponent;
}

// True when `s` lies inside `buffer` (a view of the builder's own content).
bool inside(const std::string& buffer, std::string_view s) {
  const std::less_equal<const char*> le;
  return !s.empty() && le(buffer.data(), s.data()) && le(s.data(), buffer.data() + buffer.size());
}

}  // namespace

void StrBuilder::append(std::string_view s) {
  if (s.empty()) return;
  if (inside(buffer_, s)) {
    const std::string copy(s);
    append(copy);
    return;
  }
  const std::size_t n = s.size();
  std::size_t length = buffer_.size();
  std::size_t add = 0;
  while (length + add < start_ + next_ + n) add += next_growth(right_exponent_);
  if (add != 0) buffer_.append(add, ' ');
  std::copy(s.begin(), s.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + next_ - 2));
  next_ += n;
}

void StrBuilder::prepend(std::string_view s) {
  if (s.empty()) return;
  if (inside(buffer_, s)) {
    const std::string copy(s);
    prepend(copy);
    return;
  }
  const std::size_t n = s.size();
  // The new start is start - n; while that is 0 or less the left side grows.
  std::size_t add = 0;
  while (start_ + add <= n) add += next_growth(left_exponent_);
  if (add != 0) buffer_.insert(std::size_t{0}, add, ' ');
  start_ = start_ + add - n;
  next_ += n;
  std::copy(s.begin(), s.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_ - 1));
}

bool StrBuilder::found(std::string_view s) const {
  if (buffer_.empty()) return false;
  return buffer_.find(s) != std::string::npos;
}

void StrBuilder::clear() { *this = StrBuilder(); }

}  // namespace brivane

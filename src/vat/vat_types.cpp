/*
 * Turns VAT type codes, numbers and rates into one another and reads the VAT types file. Each
 * lookup builds a VatFile, which holds the whole file in memory, and takes record n from byte (n -
 * 1) * 33. Texts are measured in characters through code_points. ValTIVA and
 * vat_type_number_of_index share the formula 10 * code - 550 + digit, which CodigoTipoIva inverts
 * for capitals: "A5" is 650 - 550 + 5 = 105.
 */
#include "vat/vat_types.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "platform/variant.h"
#include "store/folders.h"
#include "store/kept_files.h"
#include "store/number_text.h"
#include "store/server_state.h"

namespace brivane {
namespace {

// Code points of a UTF-8 text; a byte that starts no valid sequence counts
// as one character of that byte's value.
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx
    // three and 11110xxx four; any other byte gives 0.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      auto cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    // A sequence with a byte not of the form 10xxxxxx yields only its lead byte, and the bytes
    // after it are read again as new starts.
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(c);
    i += n;
  }
  return out;
}

// The numeric value of one character.
double char_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<double>(c - '0');
  return 0.0;
}

// Rounds to a 32-bit whole number, halves to even; none when out of range.
std::optional<std::int32_t> to_long(double v) {
  double r = round_half_even(v);
  // The range test is negated so that NaN, which fails every comparison, also gives none.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return static_cast<std::int32_t>(r);
}

std::int32_t to_long_or_zero(double v) { return to_long(v).value_or(0); }

std::string trim_blanks(std::string_view s) { return std::string(trim_spaces(s)); }

// True when the whole text (blanks around it allowed) is one number.
bool is_number_text(std::string_view s) {
  // " -12.5e3 " is a number; "1e", "." and "12abc" are not.
  std::size_t i = 0, n = s.size();
  auto blank = [&](std::size_t k) { return s[k] == ' ' || s[k] == '\t'; };
  while (i < n && blank(i)) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < n; ++i) {
    if (s[i] >= '0' && s[i] <= '9') {
      digits = true;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    bool exp_digits = false;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      exp_digits = true;
      ++i;
    }
    if (!exp_digits) return false;
  }
  while (i < n && blank(i)) ++i;
  return i == n;
}

// The VAT types file as it is now, read whole (kept while the file stays
// the same one: kept_files.h).
constexpr std::size_t kMaxVatTypesFile = std::size_t{16} << 20;

class VatFile {
 public:
  VatFile() : bytes_(read_types()) {}

  // A partial record at the end is not counted: 70 bytes give 2.
  std::int64_t record_count() const { return static_cast<std::int64_t>(bytes_.size() / kVatRecordSize); }

  std::optional<VatTypeRecord> read(std::int32_t number) const {
    if (number < 1 || number > record_count()) return std::nullopt;
    // The description is bytes 0-20, the keys are 21-22 and 23-24, the quota is 25-28 and the
    // surcharge is 29-32; the floats are copied as raw bytes.
    const char* buf = bytes_.data() + static_cast<std::size_t>(number - 1) * kVatRecordSize;
    VatTypeRecord r;
    r.description = cp1252_to_utf8(std::string_view(buf, 21));
    r.clave_op2 = trim_blanks(cp1252_to_utf8(std::string_view(buf + 21, 2)));
    r.clave_op = trim_blanks(cp1252_to_utf8(std::string_view(buf + 23, 2)));
    std::memcpy(&r.quota, buf + 25, sizeof r.quota);
    std::memcpy(&r.surcharge, buf + 29, sizeof r.surcharge);
    return r;
  }

 private:
  static std::string read_types() {
    std::optional<FileIdentity> id;
    const std::string path = vat_types_path(&id);
    // When the kept file cannot be read, the numbered files open it so that the opening raises its
    // failure. If that opening succeeds, the file counts as empty and has no records.
    if (std::optional<std::string> bytes = read_kept_file(path, kMaxVatTypesFile, id)) return std::move(*bytes);
    // Not there: the failure an opening of it gives.
    NumberedFiles& files = server_state().numbered_files;
    const int n = files.free_number();
    files.open(n, path, OpenMode{FileAccess::Read, FileShare::Shared});
    files.close(n);
    return {};
  }

  std::string bytes_;
};

}  // namespace

std::int32_t ValTIVA(std::string_view des) {
  std::vector<char32_t> cp = code_points(des);
  if (cp.size() == 1) return to_long_or_zero(leading_value(des));
  if (cp.size() == 2) {
    // Above 64 means from 'A' on: "A5" gives 105 and "a0" gives 420; "05" falls through to its
    // value, 5.
    if (cp[0] > 64) {
      return static_cast<std::int32_t>(10 * static_cast<std::int64_t>(cp[0]) - 550 +
                                       static_cast<std::int64_t>(char_value(cp[1])));
    }
    return to_long_or_zero(leading_value(des));
  }
  return 0;
}

std::string CodigoTipoIva(std::int32_t number) {
  // The sign goes before the padded digits: -1 gives "-01" and 0 gives "00".
  if (number < 100) {
    std::string digits = std::to_string(number < 0 ? -static_cast<std::int64_t>(number) : number);
    if (digits.size() < 2) digits.insert(0, 1, '0');
    return number < 0 ? "-" + digits : digits;
  }
  if (number > 359) return {};
  std::int32_t k = number - 100;
  return {static_cast<char>('A' + k / 10), static_cast<char>('0' + k % 10)};
}

std::string vat_types_path(std::optional<FileIdentity>* identidad) {
  // No company's own copy: characters 6 and 7 of "IVA03.BVF" are ".B",
  // which no company opens with (a code must hold a number), so the types
  // file is the same whichever company asks.
  return RutaAjuste(CompanyPlace{}, "IVA_DIR", "IVA03.BVF", identidad);
}

std::optional<VatTypeRecord> read_vat_type(std::int32_t number) {
  if (number < 1) return std::nullopt;
  VatFile f;
  return f.read(number);
}

std::optional<std::int32_t> vat_type_number_of_index(std::string_view index) {
  if (index.empty()) return std::nullopt;
  // Only texts that are wholly a number go by value. Otherwise the last character is the digit, so
  // "A5" and "Ax5" both give 105, and "x" alone gives 10 * 120 - 550 = 650.
  if (is_number_text(index)) return to_long(leading_value(index));
  std::vector<char32_t> cp = code_points(index);
  std::int64_t n = 10 * static_cast<std::int64_t>(cp.front()) - 550 +
                   static_cast<std::int64_t>(char_value(cp.back()));
  return static_cast<std::int32_t>(n);
}

std::int32_t vat_type_by_rate(std::string_view rate) {
  // The comparison is in float: "26.2" matches 21 + 5.2 only when their float sum equals the float
  // of 26.2.
  const float wanted = static_cast<float>(leading_value(rate));
  VatFile f;
  // Records past 300 or past the file's end are never read. The first match wins, so repeated
  // rates give the lowest number.
  const std::int64_t last = std::min<std::int64_t>(kVatRateLookupLast, f.record_count());
  for (std::int32_t n = 1; n <= last; ++n) {
    std::optional<VatTypeRecord> r = f.read(n);
    if (!r) break;
    const float total = r->quota + r->surcharge;
    if (total == wanted) return n;
  }
  return 0;
}

VatLineType resolve_vat_line_type(
    std::string_view tipo_iva, const std::function<std::int32_t(std::string_view)>& rate_lookup) {
  const std::size_t length = code_points(tipo_iva).size();
  VatLineType t;
  if (length == 1) {
    t.number = to_long_or_zero(leading_value(tipo_iva));
    t.code = CodigoTipoIva(t.number);
  } else if (length == 0 || length == 2) {
    t.number = ValTIVA(tipo_iva);
    t.code = std::string(tipo_iva);
  } else {
    t.number = rate_lookup(tipo_iva);
    t.code = CodigoTipoIva(t.number);
  }
  return t;
}

}  // namespace brivane

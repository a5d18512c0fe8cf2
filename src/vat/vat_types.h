// VAT types: the two-character type codes, the VAT types file and the
// resolution of a VAT line's type.
//
// Codes and numbers. A type is stored under a number; clients and the VAT
// book use its code: "01".."99" are the numbers 1..99, a capital letter and
// a digit "A0".."Z9" are 100 + 10 * (letter position, A = 0) + digit
// ("A5" = 105), and "00" (or no type) is 0, exempt.
//
// VAT types file "IVA03.BVF", in the folder the setting "IVA_DIR" names:
// no header, 33-byte records, record n (at byte (n - 1) * 33) holds type
// number n: description (21 bytes, Windows-1252, blank-padded), second
// operation key (2), operation key (2), quota percentage (single) and
// surcharge percentage (single), little-endian (store/fixed_files.h writes
// it).
//
// Invariants:
// - Every read opens the file under a free number of the process's
//   numbered files and closes it before returning, also on failure.
// - Each read fills its own VatTypeRecord; no record buffer is shared
//   between readers.
// - Only whole records count: a record number below 1, or a record that
//   does not lie entirely inside the file, is no type.
// - Percentages keep their single-precision values; widening to double
//   happens where they are handed to clients.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_identity.h"

namespace brivane {

inline constexpr std::size_t kVatRecordSize = 33;
// The rate lookup examines records 1 to this number at most.
inline constexpr std::int32_t kVatRateLookupLast = 300;

// One record of the VAT types file, texts in UTF-8.
struct VatTypeRecord {
  std::string description;  // the 21 characters as stored, blanks kept
  std::string clave_op2;    // trimmed
  std::string clave_op;     // trimmed
  float quota = 0.0f;
  float surcharge = 0.0f;
};

// Type number of a code text (counted in characters):
// - one character: its numeric value (leading-number reading, "x" is 0)
//   rounded to the nearest whole number, halves to even;
// - two characters whose first has a character code above 64:
//   10 * (that code) - 550 + numeric value of the second ("A5" = 105,
//   "a0" = 420);
// - two other characters: the numeric value of the text, rounded ("05" =
//   5, "-1" = -1);
// - any other length: 0.
std::int32_t ValTIVA(std::string_view des);

// Code of a type number: below 100 the number with at least two digits
// ("05", "-01"); 100 to 359 the letter at position (n - 100) / 10 and the
// digit (n - 100) % 10 ("A5"); above 359 there is no letter: "".
std::string CodigoTipoIva(std::int32_t number);

// Full path of the VAT types file (RutaAjuste for no company, "IVA_DIR",
// "IVA03.BVF": no company has its own copy of it), which may also give its
// identity.
std::string vat_types_path(std::optional<FileIdentity>* identidad = nullptr);

// Record `number` of the VAT types file; none when the number is below 1
// or the record is not entirely in the file. File errors raise
// AutomationError (numbered_files.h).
std::optional<VatTypeRecord> read_vat_type(std::int32_t number);

// Number of a type given by a client's index: a number when `index` reads
// as one entirely (blanks around it allowed), rounded; otherwise the code
// formula on its first character and its last character read as a digit.
// None when a number does not fit a 32-bit integer or the text is empty.
std::optional<std::int32_t> vat_type_number_of_index(std::string_view index);

// The first record among 1 to kVatRateLookupLast (and the end of the file)
// whose quota plus surcharge, in single precision, equals the numeric value
// of `rate` in single precision; 0 when none. A file that cannot be opened
// raises.
std::int32_t vat_type_by_rate(std::string_view rate);

// A VAT line's type, resolved from its TipoIva text.
struct VatLineType {
  std::int32_t number = 0;
  std::string code;
};

// Rules, by the text's length in characters:
// 1. one character: number = its numeric value rounded; code =
//    CodigoTipoIva(number) ("5" gives "05");
// 2. none or two: number = ValTIVA(text); code = the text unchanged;
// 3. three or more: the text is a rate; number = rate_lookup(text); code =
//    CodigoTipoIva(number).
// The caller decides what the number means (0 exempt, below 0 no type).
// `rate_lookup` is vat_type_by_rate in the local posting.
VatLineType resolve_vat_line_type(
    std::string_view tipo_iva,
    const std::function<std::int32_t(std::string_view)>& rate_lookup = vat_type_by_rate);

}  // namespace brivane

/*
 * Builds the byte images of two fixed-record files. vat_types_file writes one 33-byte record for
 * each type number from 1 up to the highest number given. currency_file writes exactly ten 64-byte
 * records. Each record starts as blanks with its number slots zeroed. put_text then writes
 * descriptions converted to Windows-1252, and put copies the raw bytes of numbers.
 * reference_vat_types hands out the built-in table.
 */
#include "store/fixed_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/cp1252.h"

namespace brivane {

namespace {

// Numbers 1-10 VAT of the peninsula and the Balearics, 11-17 IGIC of the
// Canary Islands, 21-28 VAT rates of earlier years (kept so that old
// entries find their type).
constexpr VatType kVatTypes[] = {
    {1, "IVA GENERAL 21%", 21.0f, 0.0f},
    {2, "IVA REDUCIDO 10%", 10.0f, 0.0f},
    {3, "IVA SUPERREDUCIDO 4%", 4.0f, 0.0f},
    {4, "IVA 21% + R.E. 5,2%", 21.0f, 5.2f},
    {5, "IVA 10% + R.E. 1,4%", 10.0f, 1.4f},
    {6, "IVA 4% + R.E. 0,5%", 4.0f, 0.5f},
    {7, "IVA TIPO CERO 0%", 0.0f, 0.0f},
    {8, "IVA EXENTO", 0.0f, 0.0f},
    {9, "IVA REDUCIDO 5%", 5.0f, 0.0f},
    {10, "IVA 5% + R.E. 0,62%", 5.0f, 0.62f},
    {11, "IGIC TIPO CERO 0%", 0.0f, 0.0f},
    {12, "IGIC REDUCIDO 3%", 3.0f, 0.0f},
    {13, "IGIC GENERAL 7%", 7.0f, 0.0f},
    {14, "IGIC INCREMENT. 9,5%", 9.5f, 0.0f},
    {15, "IGIC INCREMENT. 15%", 15.0f, 0.0f},
    {16, "IGIC ESPECIAL 20%", 20.0f, 0.0f},
    {17, "IGIC EXENTO", 0.0f, 0.0f},
    {21, "IVA GENERAL 18%", 18.0f, 0.0f},
    {22, "IVA REDUCIDO 8%", 8.0f, 0.0f},
    {23, "IVA 18% + R.E. 4%", 18.0f, 4.0f},
    {24, "IVA 8% + R.E. 1%", 8.0f, 1.0f},
    {25, "IVA GENERAL 16%", 16.0f, 0.0f},
    {26, "IVA REDUCIDO 7%", 7.0f, 0.0f},
    {27, "IVA 16% + R.E. 4%", 16.0f, 4.0f},
    {28, "IVA 7% + R.E. 1%", 7.0f, 1.0f},
};

// The width limit counts Windows-1252 bytes, not UTF-8 bytes: "ñ" takes two bytes in UTF-8 and one
// here. A shorter text overwrites only its own bytes, so the rest of the slot keeps its blanks.
void put_text(std::string& out, std::size_t at, const char* utf8, std::size_t width) {
  std::string bytes = utf8_to_cp1252(utf8);
  if (bytes.size() > width) throw std::logic_error(std::string("text too long: ") + utf8);
  out.replace(at, bytes.size(), bytes);
}

template <class T>
void put(std::string& out, std::size_t at, T v) {
  // memcpy can write at any offset, including float and double slots at unaligned positions such
  // as 25 and 55.
  std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

std::span<const VatType> reference_vat_types() { return kVatTypes; }

std::string vat_types_file(std::span<const VatType> types) {
  int last = 0;
  // The record count follows the highest number, not the number of entries: the reference table
  // ends at 28 with 18-20 unused, giving 28 records (924 bytes).
  for (const VatType& t : types) last = std::max(last, t.number);
  std::string out;
  for (int n = 1; n <= last; ++n) {
    std::string rec(33, ' ');
    // Zeroed first so a number without a type gets zero percentages rather than blank bytes.
    put(rec, 25, 0.0f);
    put(rec, 29, 0.0f);
    // Every entry carrying number n is written in turn, so when two share a number the later one's
    // values stand.
    for (const VatType& t : types) {
      if (t.number != n) continue;
      // Bytes 21 to 24, between the description and the quota, stay blank.
      put_text(rec, 0, t.description, 21);
      put(rec, 25, t.quota);
      put(rec, 29, t.surcharge);
    }
    out += rec;
  }
  return out;
}

std::string currency_file(std::span<const Currency> currencies) {
  // Fewer than ten currencies leave the remaining records with blank name and code, which marks
  // them free.
  if (currencies.size() > 10) throw std::logic_error("more than ten currencies");
  std::string out;
  for (std::size_t i = 0; i < 10; ++i) {
    std::string rec(64, ' ');
    put(rec, 51, std::int32_t{0});
    put(rec, 55, 0.0);
    if (i < currencies.size()) {
      const Currency& c = currencies[i];
      put_text(rec, 1, c.name, 22);
      put_text(rec, 23, c.code, 3);
      put(rec, 55, c.rate);
      // Only the last decimal digit fits the one-character slot; values 0 to 9 are written as the
      // digits '0' to '9'.
      rec[63] = static_cast<char>('0' + c.decimals % 10);
    }
    out += rec;
  }
  return out;
}

}  // namespace brivane

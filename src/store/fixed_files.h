// The fixed files of the reference installation: the VAT types file
// "IVA03.BVF" and the currency files "Moneda.bvf" / "Moneda1.bvf".
//
// VAT types file: no header, 33-byte records, record n (at byte (n - 1) 33)
// holds type number n: description (21, blank-padded), second operation key
// (2), operation key (2), quota percentage (single), surcharge percentage
// (single), little-endian. Numbers without a type are blank records with
// zero percentages.
//
// Currency file: ten 64-byte records, record r = currency entry r - 1:
// byte 0 blank, name (22) at 1, code (3) at 23, 25 blanks at 26, a 32-bit 0
// at 51, the exchange rate (double) at 55, the number of decimals as one
// digit character at 63. A record whose name and code are blank is free.
//
// Texts are written in Windows-1252.
#pragma once

#include <span>
#include <string>

namespace brivane {

struct VatType {
  int number;             // type number (1..359)
  const char* description;  // UTF-8, at most 21 characters
  float quota;            // percentage
  float surcharge;        // equivalence surcharge percentage
};

struct Currency {
  const char* name;  // at most 22 characters
  const char* code;  // 3 characters
  double rate;       // exchange rate to the base currency
  int decimals;      // 0..9
};

// The Spanish VAT and Canary IGIC types of the reference installation.
std::span<const VatType> reference_vat_types();

std::string vat_types_file(std::span<const VatType> types);

// Ten records: the given currencies first, then free records.
std::string currency_file(std::span<const Currency> currencies);

// The peseta's rate to the euro as the company table set keeps it.
inline constexpr double kPesetaRate = 1.0 / 166.386;

}  // namespace brivane

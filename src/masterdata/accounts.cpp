// Accounts on the local road: creation on the three chart-shaped tables
// and deletion from the chart, each inside one write unit.
#include "masterdata/accounts.h"

#include <algorithm>
#include <cctype>

#include "platform/blanks.h"

#ifndef BRIVANE_WEB_ONLY

#include "companies/company_open.h"
#include "link/link_lifecycle.h"
#include "masterdata/record_fields.h"
#include "masterdata/update_fields.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/record_file.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

#endif

namespace brivane {

// Gives the next decimal code after `found`, keeping its width. Trailing 9s roll over to 0 and the
// first digit from the right that is not a 9 goes up by one; a code of all nines grows by a
// leading 1. Examples: "0041" gives "0042", "0099" gives "0100", "99" gives "100". The result is
// empty when the trimmed text is empty or contains anything but digits.
std::string next_code(std::string_view found) {
  std::string digits(trim_spaces(found));
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return {};
  }
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  return "1" + digits;
}

}  // namespace brivane

#ifndef BRIVANE_WEB_ONLY

namespace brivane {
namespace {

using masterdata::in_width;
using masterdata::pos;
using masterdata::put_slot;
using masterdata::put_text;

// Number of repeated slots in fields 12 and 13: all of them are zeroed when an account is created
// and checked for zero before it is deleted.
constexpr int kPeriods = 15;
constexpr std::size_t kCodeWidth = 10;  // a drawn code: prefix, zeros, "1"

// A refusal is shown as an exclamation message rather than raised; the callers then return false.
void refuse(std::string_view operation, std::string_view account, std::string_view why) {
  show_message(std::string(operation) + ": " + std::string(account) + ": " + std::string(why),
               MessageIcon::Exclamation);
}

// Runs `work` on the tables `tablas` of the company inside one write unit,
// with the epilogue at its end (also when it raises).
template <class Work>
bool in_unit(LinkState& s, std::span<const int> tablas, Work&& work) {
  // The unit begins before any table is opened. cerrar_tablas runs on both the normal and the
  // raising path, and the commit is reached only when the work returned without raising.
  WriteUnit unit;
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  bool result = false;
  try {
    abrir_tablas_empresa(s, tablas);
    result = work();
  } catch (...) {
    cerrar_tablas(s, false);
    throw;
  }
  cerrar_tablas(s, false);
  raise_if_failed(unit.commit());
  return result;
}

// The code a "*" pattern asks for in table n (1252), or empty when there
// is no rule for it (reported).
std::string draw_code(int n, const std::string& cuenta) {
  // The prefix is everything before the first "*", converted to 1252 so that its length is counted
  // in bytes of the stored code.
  const std::string prefix = utf8_to_cp1252(cuenta.substr(0, cuenta.find('*')));
  if (prefix.size() > kCodeWidth - 1) {
    refuse("CrearCuenta", cuenta, "prefijo de más de 9 caracteres");
    return {};
  }
  // Seeks prefix + "z" in the width of key 1; an answer of NotFoundLower gives the record that
  // sorts just below it, the candidate for the last code under the prefix.
  const IndexResult below = process_index_engine().seek({.table = TableNo{n}, .key = KeyNo{1}},
                                                        in_width(n, 1, prefix + "z"));
  // The first code of a prefix: the prefix, zeros up to 9 bytes, then "1"; prefix "43" gives
  // "4300000001".
  const std::string first = prefix + std::string(kCodeWidth - 1 - prefix.size(), '0') + "1";
  // Nothing sorts below: no code with the prefix yet.
  if (below.status == IndexStatus::NotFoundHigher || below.status == IndexStatus::None) return first;
  if (below.status != IndexStatus::NotFoundLower) return {};
  raise_if_failed(LeerRegistro(TableNo{n}, below.record));
  const std::string found = *value_or_raise(Campo(TableNo{n}, FieldNo{pos(n, 1)}));
  // The record below may belong to a smaller prefix, for example "4299999999" for prefix "43";
  // then the prefix has no codes yet and its first code is used.
  if (found.compare(0, prefix.size(), prefix) != 0) return first;
  // Example: "4300000007" gives "4300000008".
  std::string next = next_code(found);
  if (next.empty()) refuse("CrearCuenta", cuenta, "la última cuenta del prefijo no es numérica");
  return next;
}

bool create(int n, std::string& cuenta, const std::string& titulo, const std::string& nivel,
            bool is_analitica, const std::string& nif) {
  if (cuenta.find('*') != std::string::npos) {
    const std::string drawn = draw_code(n, cuenta);
    if (drawn.empty()) return false;
    // The drawn code is written back to the caller's `cuenta` in UTF-8, so the caller learns which
    // code was created.
    cuenta = cp1252_to_utf8(drawn);
  }
  if (trim_spaces(cuenta).empty()) {
    refuse("CrearCuenta", cuenta, "cuenta en blanco; no se ha grabado nada");
    return false;
  }
  const std::string key = in_width(n, 1, utf8_to_cp1252(cuenta));
  const std::int32_t found = masterdata::find(n, 1, key);
  if (found == 0) {
    // "-1" and "-6" are not stored as levels: both store level "0", and "-6" also forces the
    // analytic flag to "1".
    const bool forced = nivel == "-6";
    const std::string level = nivel == "-1" || forced ? "0" : nivel;
    masterdata::blank_slots(n);
    put_slot(n, pos(n, 1), key);
    put_text(n, 2, titulo);
    put_text(n, 3, level);
    for (int field : {12, 13}) {
      for (int rep = 0; rep < kPeriods; ++rep) put_slot(n, pos(n, field) + rep, "0");
    }
    put_slot(n, pos(n, 6), is_analitica || forced ? "1" : "0");
    // The NIF field is written only when a value was given; otherwise it keeps the blank from
    // blank_slots.
    if (nif != kNotGiven) put_text(n, 14, nif);
    // The result is true only when AltaRegistro answers a positive record number.
    return value_or_raise(AltaRegistro(TableNo{n})) > 0;
  }
  // For an existing account, "-1" rewrites only the title and "-6" only the analytic flag; any
  // other level changes nothing and still answers true.
  if (nivel == "-1") {
    // A refused move of the title's key is shown by the record layer; the
    // title is written all the same.
    raise_if_failed(CambiarCampo(TableNo{n}, RecordNo{found}, FieldNo{pos(n, 2)},
                                 in_width(n, 2, utf8_to_cp1252(titulo))));
    return true;
  }
  if (nivel == "-6") {
    raise_if_failed(GrabarCampo(TableNo{n}, RecordNo{found}, FieldNo{pos(n, 6)}, is_analitica ? "1" : "0"));
  }
  return true;
}

// Whether some entry of key `at` begins with `prefix` and names a record
// other than `except`; true as well when the index cannot be walked.
bool any_entry(IndexKey at, std::string_view prefix, std::int32_t except = 0) {
  bool seen = false;
  const IndexStatus status = process_index_engine().scan_prefix(
      at, prefix,
      [&](std::string_view, std::int32_t record) {
        // Returning true skips the excepted record and keeps scanning; any other record sets
        // `seen` and stops the scan.
        if (record == except) return true;
        seen = true;
        return false;
      },
      [&] { seen = false; });
  // A scan that does not end Ok counts as a match, so an index that cannot be walked blocks a
  // deletion instead of allowing it.
  return seen || status != IndexStatus::Ok;
}

}  // namespace

bool crear_cuenta_local(LinkState& s, int tabla, std::string& cuenta, const std::string& titulo,
                        const std::string& nivel, bool is_analitica, const std::string& nif) {
  const int tablas[] = {tabla};
  return in_unit(s, tablas, [&] { return create(tabla, cuenta, titulo, nivel, is_analitica, nif); });
}

bool anular_cuenta_local(LinkState& s, const std::string& cuenta) {
  constexpr int kP = tabla::kPlan;
  constexpr int kD = tabla::kDatos;
  constexpr int kE = tabla::kApuntes;
  // Plan, entries and data tables are opened in this order for the deletion checks and writes.
  const int tablas[] = {kP, kE, kD};
  return in_unit(s, tablas, [&] {
    const std::string code = utf8_to_cp1252(cuenta);
    if (trim_spaces(code).empty()) return false;
    const std::string key = in_width(kP, 1, code);
    const std::int32_t r = masterdata::find(kP, 1, key);
    if (r == 0) return false;
    // Any entry on key 2 of the entries table that begins with this code blocks the deletion.
    if (any_entry({.table = TableNo{kE}, .key = KeyNo{2}}, in_width(kE, 2, code))) {
      refuse("AnularCuenta", cuenta, "la cuenta tiene apuntes; no se ha borrado");
      return false;
    }
    // The raw read loads the record, so ValorCampo below reads this account's period slots.
    raise_if_failed(LeerRegistroCrudo(TableNo{kP}, RecordNo{r}));
    for (int field : {12, 13}) {
      for (int rep = 0; rep < kPeriods; ++rep) {
        if (value_or_raise(ValorCampo(TableNo{kP}, FieldNo{pos(kP, field) + rep})) != 0) {
          refuse("AnularCuenta", cuenta, "la cuenta tiene saldos; no se ha borrado");
          return false;
        }
      }
    }
    // Any other plan record whose key begins with this trimmed code is a subaccount; the account's
    // own record `r` is excepted.
    if (any_entry({.table = TableNo{kP}, .key = KeyNo{1}}, trim_spaces(key), r)) {
      refuse("AnularCuenta", cuenta, "la cuenta tiene subcuentas; no se ha borrado");
      return false;
    }
    raise_if_failed(AnularRegistro(TableNo{kP}, RecordNo{r}));
    // A data record with the same code is deleted as well when one exists; when none exists, the
    // deletion still succeeds.
    if (const std::int32_t d = masterdata::find(kD, 1, in_width(kD, 1, code))) raise_if_failed(AnularRegistro(TableNo{kD}, RecordNo{d}));
    return true;
  });
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY

#include "queries/extract.h"

#include <optional>
#include <string>

#include "link/errors.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "queries/line_table.h"
#include "queries/pattern.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/rounding.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

constexpr const char* kOpenStart = "      ";
constexpr const char* kOpenEnd = "zzzzzz";

// Calls list(code) for every code of table `chart` (its field 1, as stored)
// that `pattern` matches, in code order.
template <class List>
void for_each_matching_account(int chart, const Pattern& pattern, List&& list) {
  raise_if_failed(RechazarTablaAveriada(TableNo{chart}));  // damaged files: say what is wrong
  if (!TablaAbierta(TableNo{chart})) {
    raise_platform(PlatformError::InvalidCall,
                   "table " + std::to_string(chart) + " is not one of the open company's tables");
  }
  IndexEngine& ix = process_index_engine();
  const int code = value_or_raise(Tabla(TableNo{chart}))->def.position_of(1);
  for (IndexResult r = ix.first({.table = TableNo{chart}, .key = KeyNo{1}}); r.ok(); r = ix.next(TableNo{chart})) {
    raise_if_failed(LeerRegistroCrudo(TableNo{chart}, r.record));
    const std::string stored(value_or_raise(BytesCampo(TableNo{chart}, FieldNo{code})));
    if (pattern.matches(stored)) list(stored);
  }
}

// The lines of one account (stored form) into the extract collection.
void list_account(LinkState& s, const LineTable& t, std::string_view account,
                  const ExtractRange& range) {
  IndexEngine& ix = process_index_engine();
  IndexResult r = ix.first_at_or_above({.table = TableNo{t.n}, .key = KeyNo{t.key}}, account);
  const std::string_view desde = range.desde, hasta = range.hasta;
  // Opening balance: the lines before the start date, unrounded.
  for (; r.ok(); r = ix.next(TableNo{t.n})) {
    t.read(r.record);
    if (t.cancelled()) continue;  // before the account: "ANULADO" covers its first byte
    if (t.bytes(t.account) != account) return;
    if (t.bytes(t.date) >= desde) break;
    s.extract_balance += t.number(t.amount);
  }
  for (; r.ok(); r = ix.next(TableNo{t.n})) {
    t.read(r.record);
    if (t.cancelled()) continue;  // before the account: "ANULADO" covers its first byte
    if (t.bytes(t.account) != account) return;
    if (t.bytes(t.date) > hasta) return;
    append_line(s, t, r.record.value);
  }
}

// Writes `text` and a TAB, or a CR for the last column.
void write_column(std::string& out, std::string_view text, bool last = false) {
  out += text;
  out += last ? '\r' : '\t';
}

// The lines of one account of "EXTRA" as text lines; `balance` runs on.
void list_account_text(std::string& out, const LineTable& t, std::string_view account,
                       const ExtractRange& range, double& balance) {
  IndexEngine& ix = process_index_engine();
  std::string key(account);
  key += range.desde;
  for (IndexResult r = ix.first_at_or_above({.table = TableNo{t.n}, .key = KeyNo{t.key}}, key); r.ok();
       r = ix.next(TableNo{t.n})) {
    t.read(r.record);
    if (t.cancelled()) continue;  // before the account: "ANULADO" covers its first byte
    if (t.bytes(t.account) != account) return;
    balance = redondear(balance + t.number(t.amount));
    const std::string_view date = t.bytes(t.date);
    if (date < std::string_view(range.desde)) continue;
    if (date > std::string_view(range.hasta)) return;
    // Room for the next line before it is written: the text grows in large
    // steps, never line by line.
    if (out.capacity() - out.size() < 300) out.reserve(out.capacity() + 32767);
    const bool debit = leading_value(t.bytes(t.side)) == 1.0;
    const std::string amount = slot_number_text(t.number(t.amount));
    write_column(out, plain_number_text(r.record.value));
    write_column(out, t.text(t.account));
    write_column(out, cp1252_to_utf8(date));
    write_column(out, t.text(t.entry));
    write_column(out, t.text(t.description));
    write_column(out, debit ? amount : "0");
    write_column(out, debit ? "0" : amount);
    write_column(out, plain_number_text(balance));
    write_column(out, t.text(t.check));
    write_column(out, t.text(t.journal));
    write_column(out, t.text(t.channel));
    write_column(out, t.text(t.reference), true);
  }
}

}  // namespace

bool is_extract_table(std::int32_t archivo) {
  return archivo == tabla::kApuntes || archivo == tabla::kAnalitica;
}

ExtractRange extract_range(const FiscalYear& fy, std::string_view desde, std::string_view hasta) {
  const auto convert = [&](std::string_view fecha, const char* open) {
    if (fecha.empty()) return std::string(open);
    std::string stored = validar_fecha(fecha, fy);
    if (stored.empty()) raise_error(Err::FormatoFechaNoValido, fecha);
    return stored;
  };
  ExtractRange r;
  r.desde = convert(desde, kOpenStart);
  r.hasta = convert(hasta, kOpenEnd);
  return r;
}

bool leer_extracto(LinkState& s, std::string_view cuenta, const ExtractRange& range,
                   std::int32_t archivo) {
  const LineTable t(archivo);
  s.extract_balance = 0.0;
  Collection& out = s.collection(ResultSet::Extracto);
  out.clear();
  const std::optional<std::string> key = laid_key(cuenta, t.account_width);
  if (!key) return false;
  if (!Pattern::has_wildcard(*key)) {
    list_account(s, t, *key, range);
  } else {
    const int chart = archivo == tabla::kAnalitica ? tabla::kCostes : tabla::kPlan;
    for_each_matching_account(chart, Pattern(trim_spaces(*key)), [&](const std::string& code) {
      list_account(s, t, std::string_view(code).substr(0, t.account_width), range);
    });
  }
  return out.count() > 0;
}

std::string leer_extracto_ex(std::string_view cuenta, const ExtractRange& range) {
  const LineTable t(tabla::kApuntes);
  std::string out;
  out.reserve(32767);
  double balance = 0.0;
  const std::optional<std::string> key = laid_key(cuenta, t.account_width);
  if (!key) return out;
  if (!Pattern::has_wildcard(*key)) {
    list_account_text(out, t, *key, range, balance);
  } else {
    for_each_matching_account(tabla::kPlan, Pattern(trim_spaces(*key)), [&](const std::string& code) {
      list_account_text(out, t, std::string_view(code).substr(0, t.account_width), range, balance);
    });
  }
  out.shrink_to_fit();
  return out;
}

}  // namespace brivane

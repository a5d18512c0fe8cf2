// Cancelling entries on the local road: the walks that collect an entry's
// records along their keys, the balance upkeep run backwards, and the
// table-reader deletions of the VAT book and the portfolio.
#include "entries/entry_cancelling.h"

#ifndef BRIVANE_WEB_ONLY

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companies/company_open.h"
#include "companies/dates.h"
#include "entries/posting_run.h"
#include "link/errors.h"
#include "link/link_lifecycle.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/cp1252.h"
#include "store/balance_upkeep.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/table_reader.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

constexpr int kE = tabla::kApuntes;
constexpr int kV = tabla::kIva;
constexpr int kC = tabla::kCartera;
constexpr int kA = tabla::kAnalitica;
constexpr int kP = tabla::kPlan;

using posting::en_ancho;
using posting::pos;

// Field k of table n's record buffer, as stored.
std::string_view stored(int n, int k) { return value_or_raise(BytesCampo(TableNo{n}, FieldNo{pos(n, k)})); }

// The records of one entry along key `key` of table n, in key order: the
// walk starts on an exact hit of date + number and stops at the first
// record whose number field or date field differs.
std::vector<std::int32_t> collect(int n, int key, int number_field, int date_field, std::string_view date,
                                  std::string_view number) {
  std::vector<std::int32_t> found;
  IndexEngine& engine = process_index_engine();
  const std::string d = en_ancho(n, date_field, date);
  const std::string num = en_ancho(n, number_field, number);
  for (IndexResult at = engine.seek({.table = TableNo{n}, .key = KeyNo{key}}, d + num); at.ok(); at = engine.next(TableNo{n})) {
    raise_if_failed(LeerRegistroCrudo(TableNo{n}, at.record));
    if (stored(n, number_field) != num || stored(n, date_field) != d) break;
    found.push_back(at.record.value);
  }
  return found;
}

struct Cancelling {
  LinkState& s;
  TotalesEmpresa totals;
  IndexStatus failure = IndexStatus::Ok;

  // False when the index refused to let the record go.
  bool cancel(int n, std::int32_t r) {
    raise_if_failed(AnularRegistro(TableNo{n}, RecordNo{r}));
    const auto status = static_cast<IndexStatus>(server_state().index_status);
    if (status == IndexStatus::Ok) return true;
    failure = status;
    return false;
  }

  // The journal line in the slots of "EXTRA" taken off its account.
  void unpost_line(std::int32_t r) {
    raise_if_failed(LeerRegistro(TableNo{kE}, RecordNo{r}));
    *value_or_raise(Campo(TableNo{kP}, FieldNo{1})) = en_ancho(kP, 1, *value_or_raise(Campo(TableNo{kE}, FieldNo{pos(kE, 2)})));
    raise_if_failed(ActualizarSaldoCuenta(-1, totals));
    cancel(kE, r);
  }

  // Every analytic record of analytic number `number` (as stored in the
  // journal line): taken off its cost centre and cancelled.
  void unpost_analytic(std::string_view number) {
    if (leading_value(number) == 0) return;
    IndexEngine& engine = process_index_engine();
    const std::string key = en_ancho(kA, 18, number);
    for (;;) {
      const IndexResult at = engine.seek({.table = TableNo{kA}, .key = KeyNo{3}}, key);
      if (!at.ok()) break;
      raise_if_failed(LeerRegistro(TableNo{kA}, at.record));
      raise_if_failed(ActualizarSaldoCentro(-1, *value_or_raise(Campo(TableNo{kA}, FieldNo{pos(kA, 19)}))));
      if (!cancel(kA, at.record.value)) break;  // the key stays: do not spin on it
    }
  }

  // Writes the company totals moved so far. An error before it needs no
  // care: the unit then takes everything back.
  void finish() { raise_if_failed(GrabarTotalesEmpresa(s.archivo_empresa, totals)); }
};

}  // namespace

std::int16_t anular_asiento_local(LinkState& s, const std::string& fecha, const std::string& numero) {
  // One unit: a stop at any instant leaves the entry posted or cancelled, never half.
  WriteUnit unit;
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  abrir_tablas_empresa(s);
  const std::string date = validar_fecha(fecha, ejercicio(s));
  const std::string number = utf8_to_cp1252(numero);

  const std::vector<std::int32_t> lines = collect(kE, 1, 3, 1, date, number);
  std::vector<std::string> analytic_numbers;
  for (std::int32_t r : lines) {
    raise_if_failed(LeerRegistroCrudo(TableNo{kE}, RecordNo{r}));
    analytic_numbers.emplace_back(stored(kE, 18));
  }
  const std::vector<std::int32_t> vat = collect(kV, 4, 8, 21, date, number);
  const std::vector<std::int32_t> items = collect(kC, 2, 9, 8, date, number);

  Cancelling c{s};
  for (auto r = lines.rbegin(); r != lines.rend(); ++r) c.unpost_line(*r);
  for (auto r = vat.rbegin(); r != vat.rend(); ++r) c.cancel(kV, *r);
  for (auto r = items.rbegin(); r != items.rend(); ++r) c.cancel(kC, *r);
  for (const std::string& a : analytic_numbers) c.unpost_analytic(a);
  c.finish();
  cerrar_tablas(s, false);
  raise_if_failed(unit.commit());
  if (c.failure != IndexStatus::Ok) {
    raise_error(Err::ErrorIndexados, std::to_string(status_number(c.failure)));
  }
  s.asiento_en_curso = true;
  return 0;
}

bool anular_apunte_por_referencia_local(LinkState& s, const std::string& referencia, bool incluir_iva) {
  // One unit: a stop at any instant leaves the entry posted or cancelled, never half.
  WriteUnit unit;
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  abrir_tablas_empresa(s);
  const std::string wanted = std::string(trim_spaces(referencia));
  if (wanted.empty()) {
    cerrar_tablas(s, false);
    return false;
  }
  const std::string key = en_ancho(kE, 22, utf8_to_cp1252(referencia));
  const std::string wanted_1252 = utf8_to_cp1252(wanted);

  // The lines of the reference, and the distinct entries they belong to
  // (first seen first).
  std::vector<std::int32_t> lines;
  std::vector<std::pair<std::string, std::string>> entries;
  IndexEngine& engine = process_index_engine();
  for (IndexResult at = engine.seek({.table = TableNo{kE}, .key = KeyNo{4}}, key); at.ok(); at = engine.next(TableNo{kE})) {
    raise_if_failed(LeerRegistroCrudo(TableNo{kE}, at.record));
    if (trim_spaces(stored(kE, 22)) != wanted_1252) break;
    std::pair<std::string, std::string> entry{std::string(stored(kE, 1)), std::string(stored(kE, 3))};
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
    lines.push_back(at.record.value);
  }

  Cancelling c{s};
  double vat_sum = 0, total_sum = 0;
  for (auto r = lines.rbegin(); r != lines.rend(); ++r) {
    raise_if_failed(LeerRegistroCrudo(TableNo{kE}, RecordNo{*r}));
    c.unpost_analytic(std::string(stored(kE, 18)));
    raise_if_failed(LeerRegistroCrudo(TableNo{kE}, RecordNo{*r}));
    const double amount = value_or_raise(ValorCampo(TableNo{kE}, FieldNo{pos(kE, 6)}));
    const std::string_view account = stored(kE, 2);
    if (account.substr(0, 3) == "477" || account.substr(0, 3) == "472") vat_sum += amount;
    total_sum += amount;
    c.unpost_line(*r);
  }
  c.finish();

  if (incluir_iva) {
    try {
      TableReader book;
      raise_if_failed(book.Open(s.company_place().data_file("IVA01")));
      bool whole = false;
      if (wanted.size() > 4) {
        raise_if_failed(book.SetFilter("REFERENCIA = " + wanted));
        raise_if_failed(book.MoveFirst());
        if (value_or_raise(book.RecordCount()) != 0) {
          raise_if_failed(book.Delete(-1));
          whole = true;
        }
      }
      if (!whole) {
        for (const auto& [date, number] : entries) {
          const std::string shown = convertir_fecha(date);
          const std::string n = cp1252_to_utf8(number);
          try {
            raise_if_failed(book.SetFilter("FECHA CONTABLE = " + shown + " AND ASIENTO (DOC) CONTABLE  = " + n));
          } catch (const AutomationError&) {
            raise_if_failed(book.SetFilter("FECHA CONTABLE = " + shown + " AND ASIENTO CONTABLE  = " + n));
          }
          const double quota = value_or_raise(book.Sum("CUOTA IVA/IGIC"));
          if (std::fabs(vat_sum) >= std::fabs(quota)) {
            raise_if_failed(book.Delete(-1));
            continue;
          }
          raise_if_failed(book.MoveFirst());
          while (!value_or_raise(book.AtEnd())) {
            const std::string invoice = std::string(trim_spaces(value_or_raise(book.GetField(5)).to_text()));
            if (!invoice.empty() && referencia.find(invoice) != std::string::npos) {
              raise_if_failed(book.Delete(value_or_raise(book.RecordNumber())));
            }
            raise_if_failed(book.MoveNext());
          }
        }
      }
      raise_if_failed(book.Close());
    } catch (const AutomationError&) {
      // The VAT book's part is done as far as it goes.
    }
  }

  try {
    TableReader portfolio;
    raise_if_failed(portfolio.Open(s.company_place().data_file("EFECT")));
    for (const auto& [date, number] : entries) {
      raise_if_failed(portfolio.SetFilter("FECHA CONTABLE = " + convertir_fecha(date) + " AND ASIENTO CONTABLE = " +
                          cp1252_to_utf8(number)));
      raise_if_failed(portfolio.Delete(-1));
    }
    raise_if_failed(portfolio.Close());
  } catch (const AutomationError&) {
    if (!incluir_iva) throw;
  }
  cerrar_tablas(s, false);
  raise_if_failed(unit.commit());
  return total_sum == 0;
}

bool anular_apunte_por_registro_local(LinkState& s, std::int32_t registro, bool incluir_analitica) {
  // One unit: a stop at any instant leaves the entry posted or cancelled, never half.
  WriteUnit unit;
  raise_if_failed(unit.begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
  abrir_tablas_empresa(s);
  // A record that is not there or already cancelled is left alone: its
  // amounts were taken off its account when it was cancelled.
  if (registro <= 0 || registro > value_or_raise(RegistrosTabla(TableNo{kE}))) {
    cerrar_tablas(s, false);
    return false;
  }
  raise_if_failed(LeerRegistroCrudo(TableNo{kE}, RecordNo{registro}));
  const auto& record = value_or_raise(Tabla(TableNo{kE}))->buffer;
  if (RegistroAnulado(std::string_view(record.data(), record.size()))) {
    cerrar_tablas(s, false);
    return false;
  }
  Cancelling c{s};
  if (incluir_analitica) c.unpost_analytic(std::string(stored(kE, 18)));
  c.unpost_line(registro);
  c.finish();
  cerrar_tablas(s, false);
  raise_if_failed(unit.commit());
  return false;
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY

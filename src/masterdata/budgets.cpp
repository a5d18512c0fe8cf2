/*
 * Runs the local budget operations on the company's "Presu" file. Each one takes the company write
 * lock, seeks the code on key 1 with a TableReader, edits or adds the record, and commits. Every
 * store call runs through Steps, so a failure only turns the answer to false while the later calls
 * still run, the commit included when the lock was had.
 */
#include "masterdata/budgets.h"

#ifndef BRIVANE_WEB_ONLY

#include <memory>

#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/blanks.h"
#include "platform/message_log.h"
#include "store/table_reader.h"
#include "store/write_unit.h"

namespace brivane {
namespace {

constexpr int kMonths = 12;

// Runs the steps of one budget operation: each step that raises marks the
// operation failed and the next step runs all the same.
struct Steps {
  // Set by any step that raised an AutomationError; other exception types pass through Steps.
  bool failed = false;
  template <class Step>
  void operator()(Step&& step) {
    try {
      step();
    } catch (const AutomationError&) {
      failed = true;
    }
  }
};

// The company's write lock for the operation; none (and a failed
// operation) when it cannot be had.
std::unique_ptr<WriteUnit> lock_company(const LinkState& s, Steps& steps) {
  std::unique_ptr<WriteUnit> unit;
  // A failed begin leaves unit null, so callers skip the commit but still do the reader work.
  steps([&] {
    auto begun = std::make_unique<WriteUnit>();
    raise_if_failed(begun->begin(s.carpeta_empresa, s.codigo_empresa, durable_units()));
    unit = std::move(begun);
  });
  return unit;
}

}  // namespace

bool crear_presupuesto_local(LinkState& s, const std::string& cuenta, const std::string& titulo,
                             const std::string& nivel, const std::string& analitica) {
  if (trim_spaces(cuenta).empty()) {
    show_message("CrearPresupuesto: cuenta en blanco; no se ha grabado nada", MessageIcon::Exclamation);
    return false;
  }
  Steps step;
  std::unique_ptr<WriteUnit> unit = lock_company(s, step);
  TableReader reader;
  step([&] { raise_if_failed(reader.Open(s.company_place().data_file("Presu"))); });
  std::int32_t found = 0;
  step([&] { raise_if_failed(reader.Seek(Variant(cuenta), 1, found)); });
  // A found value at or below zero means no record holds this code; only then is field 1 written,
  // since an edited record keeps its key.
  if (found <= 0) {
    step([&] { raise_if_failed(reader.AddNew()); });
    step([&] { raise_if_failed(reader.SetField(1, 0, Variant(cuenta))); });
  } else {
    step([&] { raise_if_failed(reader.Edit()); });
  }
  step([&] { raise_if_failed(reader.SetField(2, 0, Variant(titulo))); });
  // All twelve repetitions of field 3 are reset to "0", so creating a budget that already exists
  // wipes its amounts.
  for (int m = 0; m < kMonths; ++m) step([&] { raise_if_failed(reader.SetField(3, m, Variant("0"))); });
  step([&] { raise_if_failed(reader.SetField(4, 0, Variant(nivel))); });
  step([&] { raise_if_failed(reader.SetField(5, 0, Variant(analitica))); });
  step([&] { raise_if_failed(reader.Update()); });
  step([&] { raise_if_failed(reader.Close()); });
  if (unit) step([&] { raise_if_failed(unit->commit()); });
  return !step.failed;
}

bool modificar_presupuesto_local(LinkState& s, const std::string& cuenta, std::int32_t mes,
                                 double importe) {
  // Rejected before any lock or file is touched; mes 3, for example, writes repetition 2.
  if (mes < 1 || mes > kMonths) return false;
  Steps step;
  std::unique_ptr<WriteUnit> unit = lock_company(s, step);
  TableReader reader;
  step([&] { raise_if_failed(reader.Open(s.company_place().data_file("Presu"))); });
  std::int32_t found = 0;
  step([&] { raise_if_failed(reader.Seek(Variant(cuenta), 1, found)); });
  // A missing budget closes the reader and answers false without a commit.
  if (found <= 0) {
    step([&] { raise_if_failed(reader.Close()); });
    return false;
  }
  step([&] { raise_if_failed(reader.Edit()); });
  step([&] { raise_if_failed(reader.SetField(3, mes - 1, Variant(importe))); });
  step([&] { raise_if_failed(reader.Update()); });
  step([&] { raise_if_failed(reader.Close()); });
  if (unit) step([&] { raise_if_failed(unit->commit()); });
  return !step.failed;
}

}  // namespace brivane

#endif  // BRIVANE_WEB_ONLY

// Test fixture of the posting tests: a reference installation in a
// temporary folder, a company of the 2013 fiscal year opened through a link
// object, the working date 15/03/13 and entry number 000007, and readers
// of what the posting wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "link/link_lifecycle.h"
#include "companies/company_open.h"
#include "companies/currency.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "support/stored_fields.h"
#include "support/temp_root.h"
#include "link/store_failures.h"

namespace brivane::testing_support {

class PostingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<TempRoot>("posting");
    root_ = temp_->path();
    raise_if_failed(install_reference((root_ / "prog").string(), (root_ / "datos").string()));
    e_ = create_enlace();
    std::string pw = "/C /A:13 /N:12000";
    abrir_empresa_local(s(), "Libros", pw);
    std::string none;
    abrir_empresa_local(s(), pw, none);
    e_->let("Fecha", {Variant("15/03/13")});
    s().numero_trabajo = "000007";
    // The working currency is process-wide: no test inherits another's.
    set_moneda_trabajo("");
    set_cambio_trabajo(0);
  }
  void TearDown() override {
    cerrar_tablas(s(), true);
    e_.reset();
    temp_.reset();
    set_message_echo(true);
  }

  LinkState& s() { return e_->state(); }

  void apunte(const std::string& cuenta, int tipo, double importe, const std::string& diario = "1",
              const std::string& notas = "", const std::string& imagen = "",
              const std::string& canal = "000", const std::string& descripcion = "Linea") {
    e_->call("AñadirApunte", {Variant(cuenta), Variant(descripcion),
                              Variant(static_cast<std::uint8_t>(tipo)), Variant(importe),
                              Variant(diario), Variant(std::int16_t{0}), Variant(canal), Variant(""),
                              Variant(notas), Variant(imagen)});
  }

  // AñadirIVA with the eight required arguments, then `tail` in order.
  void iva(const std::string& factura, const std::string& tipo, double base, double total,
           const std::string& srtc = "S", std::vector<Variant> tail = {}) {
    std::vector<Variant> a = {Variant("4300001"), Variant("4770000"), Variant(factura),
                              Variant("05/03/13"), Variant(tipo), Variant(srtc),
                              Variant(base), Variant(total)};
    a.insert(a.end(), tail.begin(), tail.end());
    e_->call("AñadirIVA", a);
  }

  void analitica(const std::string& cuenta, const std::string& centro, double importe,
                 const std::string& descripcion = "") {
    e_->call("AñadirAnalitica", {Variant(cuenta), Variant(centro), Variant(descripcion),
                                 Variant(std::uint8_t{1}), Variant(importe), Variant("1")});
  }

  // GrabarAsiento through the link object: the error it raised, if any.
  std::optional<AutomationError> grabar() {
    try {
      Variant r = e_->call("GrabarAsiento");
      EXPECT_EQ(r.to_int16(), 0);
    } catch (const AutomationError& e) {
      return e;
    }
    return std::nullopt;
  }
  static std::uint32_t numero(const std::optional<AutomationError>& e) { return e ? e->number() : 0; }

  // Opens the company's tables for reading what was written.
  void abrir() {
    comprobar_empresa(s());
    raise_if_failed(AbrirTablasEmpresa(s().company_place(), 1));
  }
  void cerrar() { cerrar_tablas(s(), false); }

  // Adds an account to the chart (analytic flag "1" or "0").
  void cuenta(const std::string& code, const std::string& analitica_flag) {
    abrir();
    TableEntry& t = *value_or_raise(Tabla(TableNo{tabla::kPlan}));
    prepare_slots(t.def, t.slots);
    *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = code;
    value_or_raise(Campo(TableNo{1}, FieldNo{1}))->resize(10, ' ');
    *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = "Cuenta de pruebas";
    *value_or_raise(Campo(TableNo{1}, FieldNo{t.def.position_of(6)})) = analitica_flag;
    ASSERT_GT(value_or_raise(AltaRegistro(TableNo{tabla::kPlan})), 0);
    cerrar();
  }

  // The slots of every record of table n (tables open).
  static std::vector<Slots> registros(int n) {
    std::vector<Slots> out;
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{n})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{n}, RecordNo{r}));
      out.push_back(value_or_raise(Tabla(TableNo{n}))->slots);
    }
    return out;
  }
  // Field k of a record of table n, trailing blanks removed.
  static std::string f(int n, const Slots& rec, int k) {
    std::string v = rec[static_cast<std::size_t>(value_or_raise(Tabla(TableNo{n}))->def.position_of(k))];
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
  }
  static double d(int n, const Slots& rec, int k) { return leading_value(f(n, rec, k)); }

  // Record number of code `code` in chart-like table n, or 0.
  static std::int32_t buscar(int n, const std::string& code) {
    std::string k = code;
    k.resize(static_cast<std::size_t>(value_or_raise(Tabla(TableNo{n}))->def.field(FieldNo{1}).bytes), ' ');
    server_state().index_command = "S\\1\\" + std::to_string(n) + "\\" + k;
    return execute_index_command() == 0 ? server_state().index_record : 0;
  }
  // Period total (field 12 debit, 13 credit, repetition rep) of record r.
  static double periodo(int n, std::int32_t r, int field, int rep) {
    return testing_support::stored_number(TableNo{n}, RecordNo{r}, FieldNo{value_or_raise(Tabla(TableNo{n}))->def.position_of(field) + rep});
  }

  std::unique_ptr<TempRoot> temp_;
  std::filesystem::path root_;
  std::shared_ptr<Enlace> e_;
};

}  // namespace brivane::testing_support

// The generic table utilities through the link object: Util_TextoToArray,
// Util_LeerTablas, Util_LeerCampos and Util_LeerDatos on every table of the
// company set of a posted fixture, with the errors of blank and bad table
// names and bad filters.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "entries/posting_fixture.h"
#include "link/errors.h"
#include "store/settings.h"
#include "support/error_of.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::error_of;

constexpr std::uint32_t k60000 = kErrorBase + 60000;

// Every table of the company set, by the name a client gives, and its title.
struct SetTable {
  const char* name;
  const char* title;
};
const SetTable kCompanyTables[] = {
    {"PLANC", "Plan De Cuentas"}, {"EXTRA", "Apuntes"}, {"DATOS", "Clientes Y Proveedores"},
    {"IVA01", "Libro De Iva/igic"}, {"EFECT", ""},     {"Presu", ""},
    {"Costo", ""},                {"PlanA", ""},        {"Anali", "Apuntes Analiticos"}};

std::vector<std::string> split(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t next; (next = text.find(sep, at)) != std::string::npos; at = next + sep.size())
    out.push_back(text.substr(at, next - at));
  out.push_back(text.substr(at));
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string description_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return e.description();
  }
  return "(nothing raised)";
}

class TableUtilities : public testing_support::PostingFixture {
 protected:
  void SetUp() override {
    PostingFixture::SetUp();
    e_->let("Fecha", {Variant("10/01/13")});
    s().numero_trabajo = "000001";
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    iva("F-1", "01", 100, 121);
    ASSERT_EQ(numero(grabar()), 0u);
  }

  ArrayRef array(const char* member, const std::string& argument) {
    return e_->call(member, {Variant(argument)}).to_array();
  }
  std::string datos(const std::string& tabla, const std::string& campo, const std::string& valor,
                    const std::string& filtro) {
    return e_->call("Util_LeerDatos", {Variant(tabla), Variant(campo), Variant(valor), Variant(filtro)})
        .to_text();
  }
  // The 0-based array's texts.
  static std::vector<std::string> texts(const ArrayRef& a) {
    std::vector<std::string> out;
    for (const Variant& v : a->items) out.push_back(v.to_text());
    return out;
  }
};

TEST_F(TableUtilities, TextoToArrayRowsAtCarriageReturnsColumnsAtTabs) {
  struct Case {
    const char* text;
    std::vector<std::vector<const char*>> cells;  // nullptr: a cell left Empty
  };
  const Case cases[] = {
      {"a\tb\r\nc", {{"a", "b"}, {"c", nullptr}}},
      {"", {{nullptr}}},
      {"x\ny", {{"x\ny"}}},  // line feeds alone split nothing
      {"a\r", {{"a"}, {""}}},  // a final CR: an empty last row
      {"a\rb\t\tc", {{"a", nullptr, nullptr}, {"b", "", "c"}}},
  };
  for (const Case& c : cases) {
    const ArrayRef a = array("Util_TextoToArray", c.text);
    ASSERT_EQ(a->dims(), 2u) << c.text;
    EXPECT_EQ(a->bounds[0].lower, 0);
    EXPECT_EQ(a->bounds[1].lower, 0);
    ASSERT_EQ(a->bounds[0].count, static_cast<std::int32_t>(c.cells.size())) << c.text;
    ASSERT_EQ(a->bounds[1].count, static_cast<std::int32_t>(c.cells[0].size())) << c.text;
    for (std::size_t r = 0; r < c.cells.size(); ++r) {
      for (std::size_t k = 0; k < c.cells[r].size(); ++k) {
        const Variant& v = a->at(static_cast<std::int32_t>(r), static_cast<std::int32_t>(k));
        if (c.cells[r][k] == nullptr) {
          EXPECT_EQ(v.type(), VarType::Empty) << c.text << " " << r << "," << k;
        } else {
          EXPECT_EQ(v.to_text(), c.cells[r][k]) << c.text << " " << r << "," << k;
        }
      }
    }
  }
}

TEST_F(TableUtilities, LeerTablasListsEveryDefinitionWithItsTitle) {
  const std::string text = e_->call("Util_LeerTablas").to_text();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  std::vector<std::string> rows = split(text.substr(0, text.size() - 2), "\r\n");
  std::map<std::string, std::string> titles;
  for (const std::string& row : rows) {
    const std::vector<std::string> cells = split(row, "\t");
    ASSERT_EQ(cells.size(), 2u) << row;
    titles[cells[0]] = cells[1];
  }
  for (const SetTable& t : kCompanyTables) {
    ASSERT_TRUE(titles.count(t.name)) << t.name << " missing from " << text;
    EXPECT_FALSE(titles[t.name].empty()) << t.name;
    if (*t.title) {
      EXPECT_EQ(titles[t.name], t.title) << t.name;
    }
  }
  // Without the setting there is no folder to list.
  GuardarAjuste("Directory", "");
  EXPECT_EQ(e_->call("Util_LeerTablas").to_text(), "");
}

TEST_F(TableUtilities, LeerCamposOfEveryTableOfTheSet) {
  for (const SetTable& t : kCompanyTables) {
    const std::vector<std::string> names = texts(array("Util_LeerCampos", t.name));
    abrir();
    int n = 0;
    for (int k = 1; k <= 10; ++k) {
      if (k != 7 && rtrim(value_or_raise(Tabla(TableNo{k}))->nombre) == t.name) n = value_or_raise(Tabla(TableNo{k}))->def.field_count();
    }
    cerrar();
    ASSERT_GT(n, 0) << t.name;
    ASSERT_EQ(names.size(), static_cast<std::size_t>(n) + 1) << t.name;
    EXPECT_EQ(names[0], "") << t.name;
    for (int k = 1; k <= n; ++k) EXPECT_EQ(names[static_cast<std::size_t>(k)].size(), 23u) << t.name << " " << k;
  }
  const std::vector<std::string> extra = texts(array("Util_LeerCampos", "EXTRA"));
  EXPECT_EQ(rtrim(extra[4]), "DESCRIPCION");
  EXPECT_EQ(rtrim(extra[22]), "REFERENCIA");
  // A full path without the extension names the definition itself.
  EXPECT_EQ(texts(array("Util_LeerCampos", (root_ / "prog" / "EXTRA").string())), extra);
  // A table without a definition: element 0 alone.
  EXPECT_EQ(texts(array("Util_LeerCampos", "NADA")), std::vector<std::string>{""});
  for (const char* blank : {"", "   "}) {
    EXPECT_EQ(error_of([&] { array("Util_LeerCampos", blank); }), k60000);
    EXPECT_EQ(description_of([&] { array("Util_LeerCampos", blank); }), "Tabla Obligatorio");
  }
}

TEST_F(TableUtilities, LeerDatosOfEveryTableOfTheSet) {
  for (const SetTable& t : kCompanyTables) {
    // The first field's name selects by a value no record holds: nothing.
    const std::vector<std::string> names = texts(array("Util_LeerCampos", t.name));
    EXPECT_EQ(datos(t.name, rtrim(names[1]), "991231", ""), "") << t.name;
  }
  // The journal lines of entry 1: one row per line, every data field
  // followed by a TAB, CR LF at the end.
  const std::string lines = datos("EXTRA", "Asiento", "000001", "");
  std::vector<std::string> rows = split(lines, "\r\n");
  ASSERT_EQ(rows.size(), 4u) << lines;  // three lines and the rest after the last CR LF
  EXPECT_EQ(rows[3], "");
  const std::vector<std::string> first = split(rows[0], "\t");
  ASSERT_EQ(first.size(), 23u);  // 22 fields, each ended by TAB
  EXPECT_EQ(first[22], "");
  EXPECT_EQ(rtrim(first[1]), "4300001");
  EXPECT_EQ(first[5], "121");
  // FILTRO wins over CampoTabla and valor; its own terms are read as given.
  EXPECT_EQ(split(datos("EXTRA", "Asiento", "000001", "CUENTA=7000001 and Asiento=000001"), "\r\n").size(), 2u);
  // The chart: the account asked for.
  const std::vector<std::string> plan = split(datos("PLANC", "CUENTA", "4300001", ""), "\t");
  EXPECT_EQ(rtrim(plan[0]), "4300001");
  // The VAT book by its invoice number.
  EXPECT_NE(datos("IVA01", "FACTURA No.", "F-1", "").find("F-1"), std::string::npos);
}

TEST_F(TableUtilities, LeerDatosErrors) {
  struct Case {
    const char* tabla;
    const char* campo;
    const char* filtro;
    std::uint32_t number;
    const char* description;  // nullptr: not checked
  };
  const Case cases[] = {
      {"", "CUENTA", "", k60000, "Tabla Obligatorio"},
      {"   ", "CUENTA", "", k60000, "Tabla Obligatorio"},
      // A blank FILTRO uses CampoTabla + "=" + valor, an empty field name too.
      {"EXTRA", "", "   ", 5, nullptr},
      {"EXTRA", "NOPE", "", 5, nullptr},
      {"EXTRA", "", "NOPE=1", 5, nullptr},
      // A table name that leaves the company's folder.
      {"../EXTRA", "CUENTA", "", 75, nullptr},
      {"sub/EXTRA", "CUENTA", "", 75, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { datos(c.tabla, c.campo, "1", c.filtro); }), c.number) << c.tabla << " " << c.filtro;
    if (c.description != nullptr) {
      EXPECT_EQ(description_of([&] { datos(c.tabla, c.campo, "1", c.filtro); }), c.description);
    }
  }
  // A table without a definition fails, and leaves no record file behind.
  EXPECT_NE(error_of([&] { datos("NADA", "CUENTA", "1", ""); }), 0u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s().carpeta_empresa) / ("NADA" + s().codigo_empresa + ".bvd")));
  // After a failure the reader is closed: the next read works.
  EXPECT_FALSE(datos("EXTRA", "Asiento", "000001", "").empty());
  // No company: the table check comes first, then the company's.
  e_->call("CerrarEmpresa");
  EXPECT_EQ(description_of([&] { datos("", "CUENTA", "1", ""); }), "Tabla Obligatorio");
  EXPECT_EQ(error_of([&] { datos("EXTRA", "CUENTA", "1", ""); }), k60000);
  EXPECT_EQ(description_of([&] { datos("EXTRA", "CUENTA", "1", ""); }), "Empresa no Abierta");
}

}  // namespace
}  // namespace brivane

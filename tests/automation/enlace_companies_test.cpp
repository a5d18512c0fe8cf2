// The companies members of the link object, reached by name as a client
// reaches them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/enlace.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "store/settings.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

template <typename F>
std::pair<std::uint32_t, std::string> error_of(F f) {
  try {
    f();
  } catch (const AutomationError& e) {
    return {e.number(), e.description()};
  }
  return {0, ""};
}

class EnlaceCompanies : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("enlace_companies_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"config", "data", "datos", "prog"}) fs::create_directories(root_ / d);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    datos_ = (root_ / "datos").string() + "/";
    GuardarAjuste("DATOS_DIR", datos_);
    GuardarAjuste("Directory", (root_ / "prog").string() + "/");
    for (const char* f : {"PLANC01.BVD", "PLANC01.BVC"}) std::ofstream(root_ / "prog" / f) << "x";
    e_ = create_enlace();
  }
  void TearDown() override {
    e_.reset();
    fs::remove_all(root_);
  }

  // Creates a company through AbrirEmpresa's "/C" and opens it.
  std::string create_and_open(const std::string& name, const std::string& switches) {
    std::vector<Variant> args{Variant(name), Variant("/C " + switches)};
    e_->invoke("AbrirEmpresa", InvokeKind::Method, args);
    const std::string path = args[1].to_text();
    e_->call("AbrirEmpresa", {Variant(path), Variant("")});
    return path;
  }

  fs::path root_;
  std::string datos_;
  std::shared_ptr<Enlace> e_;
};

TEST_F(EnlaceCompanies, CreationListsAndOpensTheCompany) {
  const std::string path = create_and_open("Nueva", "/A:13 /N:12345");
  EXPECT_EQ(path, datos_ + "Nueva.BVT");
  EXPECT_EQ(e_->call("NumeroEmpresa").to_text(), "01");
  EXPECT_EQ(e_->call("Empresa").to_text(), path);
  EXPECT_EQ(e_->call("MesInicioEjercicio").to_text(), "01");
  auto empresas = e_->get("Empresas").to_object();
  ASSERT_NE(empresas, nullptr);
  EXPECT_EQ(empresas->get("Count").to_int32(), 1);

  // A second link object lists it when it is created.
  auto other = create_enlace();
  EXPECT_EQ(other->get("Empresas").to_object()->get("Count").to_int32(), 1);

  EXPECT_EQ(e_->call("CrearEmpresa", {Variant("Otra")}).to_text(), datos_ + "Otra.BVT");
  EXPECT_EQ(empresas->get("Count").to_int32(), 2);

  e_->call("CerrarEmpresa");
  EXPECT_EQ(e_->call("NumeroEmpresa").to_text(), "");
}

TEST_F(EnlaceCompanies, WorkingDate) {
  // The working date needs an open company.
  EXPECT_EQ(error_of([&] { e_->let("Fecha", {Variant("31/12/13")}); }).first, 0x8004C356u);
  create_and_open("Fechas", "/A:13");
  struct Case {
    const char* in;
    const char* out;  // Fecha read back; nullptr: refused
  } cases[] = {
      {"31/12/13", "131231"}, {"131231", "131231"}, {"31/12/2013", "131231"},
      {"29/02/13", "130229"}, {"", ""},             {"1/1", ""},
      {"31/02/13", nullptr},  {"31/12/14", nullptr},
  };
  for (const auto& c : cases) {
    auto [num, text] = error_of([&] { e_->let("Fecha", {Variant(c.in)}); });
    if (c.out == nullptr) {
      EXPECT_EQ(num, 0x8004C353u) << c.in;
    } else {
      EXPECT_EQ(num, 0u) << c.in << ": " << text;
      EXPECT_EQ(e_->get("Fecha").to_text(), c.out) << c.in;
    }
  }
  EXPECT_EQ(error_of([&] { e_->let("Fecha", {Variant("31/12/14")}); }).second,
            "Año contable: 13\r\nFecha no válida: 31/12/14");
  EXPECT_EQ(e_->call("año").to_text(), "13");
  std::vector<Variant> mes{Variant(std::int16_t{13})};
  EXPECT_EQ(e_->invoke("year", InvokeKind::Method, mes).to_text(), "13");
}

TEST_F(EnlaceCompanies, ChannelCurrencyAndConversion) {
  e_->let("Canal", {Variant("7")});
  EXPECT_EQ(e_->get("Canal").to_text(), "007");
  e_->let("Canal", {Variant(2.5)});
  EXPECT_EQ(e_->get("Canal").to_text(), "002");
  e_->let("Canal", {Variant("abc")});
  EXPECT_EQ(e_->get("Canal").to_text(), "000");
  EXPECT_EQ(error_of([&] { e_->let("Canal", {Variant(70000)}); }).first, 6u);
  e_->let("Moneda", {Variant("EURO")});
  EXPECT_EQ(e_->get("Moneda").to_text(), "EUR");
  e_->let("CambioMoneda", {Variant(0.0)});
  EXPECT_EQ(e_->get("CambioMoneda").to_double(), 0.0);
  std::vector<Variant> args{Variant(1000.0), Variant(1.0), Variant(2.0)};
  Variant r = e_->invoke("CalcularMoneda", InvokeKind::Method, args);
  EXPECT_EQ(r.type(), VarType::Byte);
  EXPECT_EQ(args[2].to_double(), 1000.0);  // pesetas: the amount at 0 decimals
  e_->let("Moneda", {Variant("")});
}

TEST_F(EnlaceCompanies, ConfigurationValues) {
  EXPECT_EQ(e_->get("Config", {Variant("NIF")}).to_text(), "No hay una empresa abierta");
  create_and_open("Config", "/A:13");
  e_->let("Config", {Variant("NIF"), Variant("B12345678")});
  EXPECT_EQ(e_->get("Config", {Variant("nif")}).to_text(), "B12345678      ");
  e_->call("PutTotal", {Variant("CANALACTIVO"), Variant(12345)});
  EXPECT_EQ(e_->call("GetTotal", {Variant("CANALACTIVO")}).to_text(), "123");
  EXPECT_EQ(e_->call("PUT_TOTAL", {Variant("Empresa Anterior"), Variant("VIEJA.BVT")}).to_int32(), 0);
  EXPECT_EQ(e_->call("GET_TOTAL", {Variant("EMPRESA ANTERIOR")}).to_text(), "VIEJA.BVT");
  EXPECT_EQ(e_->call("EmpresaAñoAnterior").to_text(), datos_ + "VIEJA.BVT");
  auto c = std::dynamic_pointer_cast<Collection>(e_->get("LeerConfig").to_object());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->count(), 72);  // 71 names and the one extended setting
  EXPECT_EQ(c->item(1).to_text(), "Comun_Brivane\t");
  EXPECT_EQ(c->item(2).to_text(), "ANALITICA\t0");
  EXPECT_EQ(c->item(72).to_text(), "EMPRESA ANTERIOR\tVIEJA.BVT");
}

// PUT_TOTAL's third argument names a company's descriptor as AbrirEmpresa
// takes it; one that does not exist is refused with 50001 and no file is
// made, wherever the name points.
TEST_F(EnlaceCompanies, PutTotalWritesOnlyIntoADescriptorThatExists) {
  const std::string own = create_and_open("Propia", "/A:13");
  const std::string other = create_and_open("Otra", "/A:13");
  e_->call("AbrirEmpresa", {Variant(own), Variant("")});
  // By path, and by bare name with or without the extension (data folder).
  const std::string bare = fs::path(other).stem().string();
  for (const std::string& name : {other, bare, bare + ".BVT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(e_->call("PUT_TOTAL", {Variant("Clave"), Variant(name), Variant(name)}).to_int32(), 0);
  }
  e_->call("AbrirEmpresa", {Variant(other), Variant("")});
  EXPECT_EQ(e_->call("GET_TOTAL", {Variant("CLAVE")}).to_text(), bare + ".BVT");
  e_->call("AbrirEmpresa", {Variant(own), Variant("")});
  EXPECT_EQ(e_->call("GET_TOTAL", {Variant("CLAVE")}).to_text(), "");

  const fs::path cwd = fs::current_path();
  fs::create_directories(root_ / "work");
  fs::current_path(root_ / "work");
  for (const std::string name : {"Empresa", "../fuera.BVT", "..\\..\\EMP", "/nohay/X.BVT", "NoEsta"}) {
    SCOPED_TRACE(name);
    const auto [num, text] = error_of([&] { e_->call("PUT_TOTAL", {Variant("A"), Variant("1"), Variant(name)}); });
    EXPECT_EQ(num, 0x8004C351u);
    EXPECT_EQ(text, "Empresa Quirvana no existe: \n" + name);
  }
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
  EXPECT_FALSE(fs::exists(root_ / "fuera.BVT"));
  std::size_t descriptors = 0;
  for (const auto& f : fs::directory_iterator(datos_)) descriptors += f.path().extension() == ".BVT";
  EXPECT_EQ(descriptors, 2u);

  // Without `Empresa` the setting goes to the descriptor the link object
  // last tried; after a refused opening that one does not exist, and it is
  // not made either: the call is refused (a write the disk refuses is an
  // error, not a success).
  EXPECT_NE(error_of([&] { e_->call("AbrirEmpresa", {Variant("NoEsta")}); }).first, 0u);
  const auto [refused, why] = error_of([&] { e_->call("PUT_TOTAL", {Variant("A"), Variant("1")}); });
  EXPECT_NE(refused, 0u);
  EXPECT_NE(why.find("NoEsta.BVT"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(datos_ + "NoEsta.BVT"));
}

TEST_F(EnlaceCompanies, RefusedOpeningsGiveTheirErrors) {
  auto [num, text] = error_of([&] { e_->call("AbrirEmpresa", {Variant("NoEsta")}); });
  EXPECT_EQ(num, 0x8004C351u);
  EXPECT_EQ(text, "Empresa Quirvana no existe: \nNoEsta");
  // No company is open afterwards: data operations are refused.
  EXPECT_EQ(error_of([&] { e_->call("LeerPlan", {Variant("4*")}); }).first, 0x8004C356u);
}

}  // namespace
}  // namespace brivane

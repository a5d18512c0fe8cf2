/*
 * Exercises opening companies through abrir_empresa_local. When its password argument holds
 * creation switches it creates the company and writes the new path back into that argument;
 * otherwise it opens a descriptor, given by bare name or by path, and fills LinkState and the
 * shared server state. The fixture builds the same isolated folder tree as the creation tests and
 * supplies the plan 2 chart files. open() turns an AutomationError into its number and keeps its
 * description, while patch() rewrites descriptor bytes in place to fake stored passwords or a bad
 * code.
 */
#include "companies/company_open.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "companies/company_create.h"
#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "store/server_state.h"
#include "store/settings.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

class CompanyOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("company_open_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    for (const char* d : {"config", "data", "datos", "prog", "otra"}) fs::create_directories(root_ / d);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    datos_ = (root_ / "datos").string() + "/";
    GuardarAjuste("DATOS_DIR", datos_);
    GuardarAjuste("Directory", (root_ / "prog").string() + "/");
    // The plan 2 chart files let the "/Z:4" creation below succeed.
    std::ofstream(root_ / "prog" / "PLANC02.BVD") << "d";
    std::ofstream(root_ / "prog" / "PLANC02.BVC") << "c";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Opens and returns the error number (0 when it opened).
  std::uint32_t open(LinkState& s, const std::string& empresa, std::string password = "") {
    try {
      abrir_empresa_local(s, empresa, password);
    } catch (const AutomationError& e) {
      last_ = e.description();
      return e.number();
    }
    return 0;
  }

  // Overwrites `bytes` at 0-based `at` of file `p`.
  static void patch(const std::string& p, std::size_t at, std::string_view bytes) {
    // Opening for both input and output keeps the existing bytes; opening for output alone would
    // truncate the file.
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path root_;
  std::string datos_;
  std::string last_;
};

TEST_F(CompanyOpenTest, CreateThroughOpenThenOpenByCodeAndByPath) {
  LinkState s;
  std::string pw = "/C /A:14 /N:12345 /Z:4";
  // pw is passed by reference and comes back holding the new descriptor's path.
  abrir_empresa_local(s, "Nueva", pw);
  EXPECT_EQ(pw, datos_ + "Nueva.BVT");
  EXPECT_TRUE(s.codigo_empresa.empty());  // creating does not open
  // The company list is 1-based, so its first entry is item(1).
  ASSERT_EQ(s.empresas->count(), 1);
  EXPECT_EQ(s.empresas->item(1).to_text(), datos_ + "Nueva.BVT");

  EXPECT_EQ(open(s, pw), 0u);
  EXPECT_EQ(s.codigo_empresa, "01");
  EXPECT_EQ(s.mes_inicio, "01");
  EXPECT_EQ(s.carpeta_empresa, datos_);
  // With /N:12345, index 3 holds the fourth digit (4) and index 4 the fifth (5).
  EXPECT_EQ(server_state().niveles_cuenta[3], 4);
  EXPECT_EQ(server_state().niveles_cuenta[4], 5);
  EXPECT_EQ(campo_de_registro(s.config_empresa, "AÑO"), "14");

  // A bare name is looked up in the data folder; the extension in any case.
  fs::copy_file(pw, root_ / "datos" / "01.BVT");
  LinkState t;
  EXPECT_EQ(open(t, "01"), 0u);
  EXPECT_EQ(t.archivo_empresa, datos_ + "01.BVT");
  EXPECT_EQ(t.carpeta_empresa, datos_);  // the data folder the descriptor was found in
  fs::copy_file(pw, root_ / "otra" / "x.bvt");
  // The file on disk is x.bvt but the open asks for X.BVT; the lookup finds it anyway, and
  // carpeta_empresa becomes the folder it was found in.
  EXPECT_EQ(open(t, (root_ / "otra" / "X.BVT").string()), 0u);
  EXPECT_EQ(t.carpeta_empresa, (root_ / "otra").string() + "/");
}

TEST_F(CompanyOpenTest, RefusedOpeningsLeaveNoCompanyOpen) {
  LinkState s;
  std::string pw = "/C /A:14";
  abrir_empresa_local(s, "Clave", pw);
  const std::string path = pw;

  // Even when the open is refused, archivo_empresa keeps the path that was tried: the data folder
  // plus the name with .BVT added.
  EXPECT_EQ(open(s, "NoEsta"), 0x8004C351u);
  EXPECT_EQ(last_, "Empresa Quirvana no existe: \nNoEsta");
  EXPECT_EQ(s.archivo_empresa, datos_ + "NoEsta.BVT");

  std::ofstream(root_ / "datos" / "Vacia.BVT") << "";
  // An empty descriptor is refused with the same number as a missing one.
  EXPECT_EQ(open(s, "Vacia"), 0x8004C351u);

  // A stored password: "1234" is kept as bytes 176..179.
  patch(path, 95, "\xB0\xB1\xB2\xB3");
  EXPECT_EQ(open(s, path, "1234"), 0u);
  EXPECT_EQ(s.codigo_empresa, "01");
  // A wrong password is refused and also clears the code left by the earlier successful open.
  EXPECT_EQ(open(s, path, "123"), 0x8004C354u);
  EXPECT_EQ(last_, "Password Empresa Quirvana no válido: \n" + path);
  EXPECT_TRUE(s.codigo_empresa.empty());

  // A blank password field accepts any password.
  patch(path, 95, "    ");
  EXPECT_EQ(open(s, path, "cualquiera"), 0u);

  // The code "00" at the start of the descriptor is rejected as an invalid company number.
  patch(path, 0, "00");
  EXPECT_EQ(open(s, path), 0x8004C352u);
  EXPECT_EQ(last_, "Número Empresa Quirvana no válido: \n" + path);
  EXPECT_TRUE(s.codigo_empresa.empty());

  // A descriptor too short to read fails with 59999, and its description tells the user to update
  // the program.
  std::ofstream(root_ / "datos" / "Corta.BVT") << "01 corta";
  EXPECT_EQ(open(s, "Corta"), 59999u);
  EXPECT_NE(last_.find(" - Debe actualizar Quirvana en todos los equipos que accedan a estos datos."),
            std::string::npos);
}

TEST_F(CompanyOpenTest, CostLevelsGlobalFolderAndPreviousYear) {
  LinkState s;
  std::string pw = "/C /A:14";
  abrir_empresa_local(s, "Niveles", pw);
  // These values go into the descriptor's extended settings, and the open below reads them back.
  escribir_ajuste_extendido(pw, "NivelesCosto", "1230010", false);
  escribir_ajuste_extendido(pw, "Global_Dir", "/global/", false);
  escribir_ajuste_extendido(pw, "Empresa Anterior", "ANTE.BVT", false);
  // The global folder setting is cleared first, so a value there after the open can only have come
  // from the descriptor.
  GuardarAjuste("GLOBAL_DIR", "");
  ASSERT_EQ(open(s, pw), 0u);
  const ServerState& st = server_state();
  // "1230010" gives levels 1, 2, 3, 0, 0 in entries 1 to 5, and its last two digits give 10 in
  // entry 0.
  EXPECT_EQ(st.niveles_coste[1], 1);
  EXPECT_EQ(st.niveles_coste[2], 2);
  EXPECT_EQ(st.niveles_coste[3], 3);
  EXPECT_EQ(st.niveles_coste[4], 0);
  EXPECT_EQ(st.niveles_coste[5], 0);
  EXPECT_EQ(st.niveles_coste[0], 10);
  EXPECT_EQ(st.carpeta_global, "/global/");
  EXPECT_EQ(LeerAjusteTexto("GLOBAL_DIR"), "/global/");

  // A relative name for the previous year is resolved against the data folder, while an absolute
  // one is returned unchanged.
  EXPECT_EQ(empresa_anio_anterior_local(s), datos_ + "ANTE.BVT");
  escribir_ajuste_extendido(pw, "Empresa Anterior", "/x/ANTE.BVT", false);
  EXPECT_EQ(empresa_anio_anterior_local(s), "/x/ANTE.BVT");
}

TEST_F(CompanyOpenTest, ListingWithoutDescriptorsOrFolder) {
  LinkState s;
  // The stale entry must disappear, which shows the list is rebuilt rather than appended to.
  s.empresas->add(Variant("stale"));
  load_empresas_local(s);
  EXPECT_EQ(s.empresas->count(), 0);
  // With no data folder set and the list pointer null, loading still creates an empty list.
  GuardarAjuste("DATOS_DIR", "");
  s.empresas = nullptr;
  load_empresas_local(s);
  ASSERT_NE(s.empresas, nullptr);
  EXPECT_EQ(s.empresas->count(), 0);
}

}  // namespace
}  // namespace brivane

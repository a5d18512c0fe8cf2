/*
 * Exercises company creation on a private folder tree. SetUp points the XDG config and data
 * variables at a per-process temporary root, then stores the data and program folders as settings,
 * so each test reads and writes only its own settings and files. The tests cover parsing the
 * creation switch string, building that string again, writing the descriptor, copying a chart of
 * accounts from the program folder, choosing a free company code, the errors raised when no code
 * is free or a chart is missing, the checker's rules on length and stamp, and decoding of stored
 * passwords.
 */
#include "companies/company_create.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "companies/company_file_checker.h"
#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "store/settings.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

class CompanyCreateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the process id keeps concurrent test processes apart, and remove_all
    // clears anything a crashed run left behind.
    root_ = fs::temp_directory_path() / ("company_create_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "datos");
    fs::create_directories(root_ / "prog");
    // The environment must be set before GuardarAjuste so that the settings land under the
    // temporary config folder and not in the user's own.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    // The trailing slash matters because the expected paths are built by plain concatenation, as
    // in datos_ + "Nueva.BVT".
    datos_ = (root_ / "datos").string() + "/";
    GuardarAjuste("DATOS_DIR", datos_);
    GuardarAjuste("Directory", (root_ / "prog").string() + "/");
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Each call truncates the file and writes the given content, "x" by default.
  static void touch(const fs::path& p, std::string_view content = "x") {
    std::ofstream(p, std::ios::binary) << content;
  }

  fs::path root_;
  std::string datos_;
};

TEST_F(CompanyCreateTest, SwitchesTable) {
  // Switch letters are accepted in either case ("/n" fills nivel), and switches that are absent
  // take defaults: aux "0010", apertura "01", and no IVA/IGIC value.
  auto sw = parse_creation_switches("/C /A:14 /n:12345 /Z:4");
  EXPECT_EQ(sw.anio, "14");
  EXPECT_EQ(sw.nivel, "12345");
  EXPECT_EQ(sw.aux, "0010");
  EXPECT_EQ(sw.apertura, "01");
  EXPECT_FALSE(sw.iva_igic.has_value());
  ASSERT_TRUE(sw.plan.has_value());
  EXPECT_EQ(*sw.plan, 2);

  struct Case {
    const char* z;
    int plan;
  } plans[] = {{"/Z:0", 0}, {"/Z:1", 0}, {"/Z:4", 2}, {"/Z:6", 2}, {"/Z:-1", 1}, {"/Z:3", 1}, {"/Z:7", 1}};
  for (const auto& c : plans) EXPECT_EQ(parse_creation_switches(c.z).plan.value_or(-9), c.plan) << c.z;
  // With no /Z switch at all the plan stays empty, unlike an unlisted value, which yields 1.
  EXPECT_FALSE(parse_creation_switches("/C").plan.has_value());

  // A year argument that is not a plain year still produces a string that starts with "/A:"; only
  // that prefix is checked.
  EXPECT_EQ(switches_crear_empresa("Actual: Formato= 12", "12345", "0010", "1", "01", -1, 0).substr(0, 3),
            "/A:");
  // "2014" is shortened to "14", and the switches come out in a fixed order with uppercase
  // letters.
  EXPECT_EQ(switches_crear_empresa("2014", "12345", "0010", "1", "01", -1, 0),
            "/A:14 /N:12345 /X:0010 /M:1 /P:01 /Z:-1 /I:0");
}

TEST_F(CompanyCreateTest, CreatesDescriptorWithChartAndStamp) {
  // /Z:4 selects plan 2, so the PLANC02 files placed in the program folder are the ones copied
  // into the data folder under the new company's code as PLANC01.
  touch(root_ / "prog" / "PLANC02.BVD", "chart-data");
  touch(root_ / "prog" / "PLANC02.BVC", "chart-index");
  const std::string path = crear_empresa_local("Nueva", "/C /A:14 /N:12345 /Z:4");
  EXPECT_EQ(path, datos_ + "Nueva.BVT");
  EXPECT_EQ(leer_valor_config(path, "COMUN"), "01");
  EXPECT_EQ(leer_valor_config(path, "AÑO"), "14");
  EXPECT_EQ(leer_valor_config(path, "NIVEL"), "12345");
  EXPECT_EQ(leer_valor_config(path, "APERTURA"), "01");
  EXPECT_EQ(leer_valor_config(path, "DOCUMENTO"), "000001");
  EXPECT_EQ(leer_valor_config(path, "ARCHIVOMONEDABASE"), "1");
  EXPECT_EQ(leer_valor_config(path, "CARGOSA"), "0");
  // Byte 85 holds the plan digit, and the eight bytes from 95 stay blank because no password was
  // given.
  EXPECT_EQ(read(path).substr(85, 1), "2");
  EXPECT_EQ(read(path).substr(95, 8), "        ");
  EXPECT_EQ(read(root_ / "datos" / "PLANC01.BVD"), "chart-data");
  EXPECT_EQ(read(root_ / "datos" / "PLANC01.BVC"), "chart-index");
  EXPECT_EQ(CompanyFileChecker().Check(path), "OK");

  // The same name again: a free name, the next code (the first company's
  // chart files hold 01).
  const std::string second = crear_empresa_local("Nueva", "/C /A:14");
  // The free name gets "~1" and the extension "BVt", in exactly that mixed case.
  EXPECT_EQ(second, datos_ + "Nueva~1.BVt");
  EXPECT_EQ(leer_valor_config(second, "COMUN"), "02");
}

TEST_F(CompanyCreateTest, CodesOfDescriptorsWithoutTablesAreTaken) {
  // Two companies without a chart: no table files, yet distinct codes.
  const std::string a = crear_empresa_local("Uno", "/A:14");
  const std::string b = crear_empresa_local("Dos", "/A:14");
  EXPECT_EQ(leer_valor_config(a, "COMUN"), "01");
  EXPECT_EQ(leer_valor_config(b, "COMUN"), "02");
}

TEST_F(CompanyCreateTest, NoFreeCodeOrFolderWritesNothing) {
  // Codes 1 to 9 are padded to two digits, so the files EXTRA01 through EXTRA99 claim every code
  // even though their prefix is not the chart's.
  for (int n = 1; n <= 99; ++n) {
    std::string code = n < 10 ? "0" + std::to_string(n) : std::to_string(n);
    touch(root_ / "datos" / ("EXTRA" + code + ".BVD"));
  }
  try {
    crear_empresa_local("Llena", "/A:14");
    ADD_FAILURE() << "created";
  } catch (const AutomationError& e) {
    // Number, source and description must all match exactly, including the data folder and the
    // double space before "para".
    EXPECT_EQ(e.number(), 50011u);
    EXPECT_EQ(e.source(), "Brivane");
    EXPECT_EQ(e.description(), "No hay espacio en el directorio " + datos_ + "  para crear otra empresa");
  }
  EXPECT_FALSE(fs::exists(root_ / "datos" / "Llena.BVT"));

  try {
    // With an empty argument the search fails with 50012, and its description names the configured
    // data folder.
    buscar_codigo_libre("");
    ADD_FAILURE() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 50012u);
    EXPECT_EQ(e.description(), "RUTA= " + datos_);
  }
}

TEST_F(CompanyCreateTest, MissingChartFailsBeforeWriting) {
  try {
    // /Z:1 selects plan 0, whose chart files were never placed in the program folder, so creation
    // fails with 53 before any descriptor is written.
    crear_empresa_local("SinPlan", "/A:14 /Z:1");
    ADD_FAILURE() << "created";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 53u);
  }
  EXPECT_FALSE(fs::exists(root_ / "datos" / "SinPlan.BVT"));
}

TEST(CompanyFileChecker, JudgesLengthAndStamp) {
  const fs::path dir = fs::temp_directory_path() / ("checker_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string p = (dir / "E.BVT").string();
  CompanyFileChecker checker;
  // Each ofstream truncates the file and rewrites it, so every check sees only the latest content.
  std::ofstream(p, std::ios::binary) << "";
  EXPECT_EQ(checker.Check(p), "OK");  // emptiness is the opening's to report
  std::ofstream(p, std::ios::binary) << std::string(100, ' ');
  EXPECT_NE(checker.Check(p).find("incompleto"), std::string::npos);
  std::ofstream(p, std::ios::binary) << std::string(1024, ' ');
  EXPECT_EQ(checker.Check(p), "OK");  // unstamped
  std::string out;
  checker.Stamp(p, out);
  EXPECT_EQ(out, "OK");
  EXPECT_EQ(checker.Check(p), "OK");
  std::string bytes(1024, ' ');
  // A marker written at offset 765 makes the checker report the file as coming from a more recent
  // version.
  bytes.replace(765, 9, "BRVDESC07");
  std::ofstream(p, std::ios::binary) << bytes;
  EXPECT_NE(checker.Check(p).find("más reciente"), std::string::npos);
  fs::remove_all(dir);
}

TEST(DescifrarPassword, StoredForms) {
  EXPECT_EQ(descifrar_password("    "), "");
  // A leading NUL decodes to an empty password even when other bytes follow it.
  EXPECT_EQ(descifrar_password(std::string("\0abc", 4)), "");
  // 'A' (65) is stored as 65 + 127 = 192; byte 200 gives 73 'I'.
  EXPECT_EQ(descifrar_password(std::string("\xC0\xC8\0\xC0", 4)), "AIA");
  // A byte below 128 gives a character above 127: "\x01" -> 128 (euro sign).
  EXPECT_EQ(descifrar_password(std::string("\x01\xC0\xC0\xC0", 4)), "€AAA");
}

}  // namespace
}  // namespace brivane

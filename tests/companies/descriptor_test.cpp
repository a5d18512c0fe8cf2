#include "companies/descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation_error.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;

class DescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("descriptor_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "EMPRE01.BVT").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A descriptor of `size` bytes: blanks, with `fill` written at 0-based `at`.
  void write_file(std::string bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string file() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(DescriptorTest, FieldTableAndReadConfigNames) {
  const auto& names = nombres_leer_config();
  ASSERT_EQ(names.size(), 71u);
  EXPECT_EQ(names.front(), "Comun_Brivane");
  EXPECT_EQ(names[1], "ANALITICA");
  EXPECT_EQ(names[names.size() - 3], "AUX3");
  EXPECT_EQ(names.back(), "CriteriodeCaja");
  for (const auto& n : names) EXPECT_NE(n, "PASSWORD1");
  ASSERT_NE(campo_config("año"), nullptr);
  EXPECT_EQ(campo_config("año")->position, 92);
  EXPECT_EQ(campo_config("Global_Dir"), nullptr);
}

TEST_F(DescriptorTest, ReadsEachTypeAtItsPosition) {
  std::string rec(765, ' ');
  rec.replace(0, 2, "07");
  rec[2] = static_cast<char>(200);  // ANALITICA
  const double cargos = 1234.5;
  std::memcpy(&rec[49], &cargos, 8);  // CARGOSA
  const float version = 7.5f;
  std::memcpy(&rec[176], &version, 4);
  const std::int32_t contador = -42;
  std::memcpy(&rec[153], &contador, 4);  // CONTADOR1
  rec.replace(140, 6, "B31231");          // FECHALIMITE
  rec.replace(95, 4, "\x01\x02\x03\x04");  // PASSWORD1
  write_file(rec);
  struct Case {
    const char* name;
    const char* value;
  } cases[] = {
      {"comun", "07"},       {"ANALITICA", "200"},       {"CARGOSA", "1234.5"},
      {"VERSION", "7.5"},    {"CONTADOR1", "-42"},       {"FECHALIMITE", "31/12/13"},
      {"PASSWORD1", ""},     {"CANALACTIVO", "   "},     {"GLOBAL_DIR", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(leer_valor_config(path_, c.name), c.value) << c.name;
}

TEST_F(DescriptorTest, WritesCutConvertAndRefuse) {
  write_file(std::string(765, ' '));
  escribir_valor_config(path_, "ANALITICA", "");
  escribir_valor_config(path_, "CANALACTIVO", "12345");
  escribir_valor_config(path_, "CONTADOR2", "77");
  escribir_valor_config(path_, "FECHALIMITE", "31/12/13");
  std::string f = file();
  EXPECT_EQ(f[2], '\0');
  EXPECT_EQ(f.substr(82, 3), "123");
  EXPECT_EQ(f.substr(140, 6), "B31231");
  EXPECT_EQ(leer_valor_config(path_, "CONTADOR2"), "77");

  // Values that do not convert change nothing.
  const std::string before = file();
  escribir_valor_config(path_, "ANALITICA", "256");
  escribir_valor_config(path_, "CONTADOR1", "abc");
  escribir_valor_config(path_, "NIF", "B1234€Ω");  // Ω has no 1252 byte
  escribir_valor_config(path_, "PASSWORD1", "abcd");
  EXPECT_EQ(file(), before);
}

TEST_F(DescriptorTest, TwoByteCounterLeavesItsNeighboursAlone) {
  std::string rec(765, ' ');
  rec[150] = 'X';  // CARTERAULTIMAPENULTIMA
  rec[151] = 'Y';  // CANALALFA
  write_file(rec);
  escribir_valor_config(path_, "MINUTOSDESDEULTIMACOPIA", "300");
  EXPECT_EQ(leer_valor_config(path_, "MINUTOSDESDEULTIMACOPIA"), "300");
  std::string f = file();
  EXPECT_EQ(f[150], 'X');
  EXPECT_EQ(f[151], 'Y');
  escribir_valor_config(path_, "MINUTOSDESDEULTIMACOPIA", "40000");  // does not fit 2 bytes
  EXPECT_EQ(leer_valor_config(path_, "MINUTOSDESDEULTIMACOPIA"), "300");
}

TEST_F(DescriptorTest, ExtendedSettingsPadReplaceRemoveNeverShrink) {
  write_file(std::string(765, 'r'));
  escribir_ajuste_extendido(path_, "abc", "1", false);
  std::string f = file();
  ASSERT_GE(f.size(), 1024u + 7);
  EXPECT_EQ(f.substr(765, 1024 - 765), std::string(1024 - 765, ' '));
  EXPECT_EQ(f.substr(1024, 8), "ABC=1\r\n\x1a");
  EXPECT_EQ(leer_ajuste_extendido(path_, "Abc"), "1");

  escribir_ajuste_extendido(path_, "GLOBAL_DIR", "/datos/global/", true);
  EXPECT_EQ(leer_valor_config(path_, "Global_Dir"), "/datos/global/");
  const std::size_t len = file().size();

  escribir_ajuste_extendido(path_, "ABC", "", false);  // removes ABC
  EXPECT_EQ(leer_ajuste_extendido(path_, "ABC"), "");
  f = file();
  EXPECT_EQ(f.size(), len);  // never shrinks: NULs after the end mark
  EXPECT_EQ(f.substr(1024, 27), "GLOBAL_DIR=/datos/global/\r\n");
  EXPECT_EQ(f[1024 + 27], '\x1a');
  EXPECT_EQ(f.back(), '\0');
  EXPECT_EQ(f.substr(0, 765), std::string(765, 'r'));
}

TEST_F(DescriptorTest, ExtendedKeyIsMatchedWholeAtALineStartAndDuplicatesDrop) {
  using namespace std::string_literals;
  std::string area = "XIVA2=x\r\nIVA2=y\r\nIVA2=z\r\n\x1a";
  write_file(std::string(1024, ' ') + area);
  EXPECT_EQ(leer_ajuste_extendido(path_, "IVA2"), "y");  // not XIVA2's value; the first IVA2 line wins
  escribir_ajuste_extendido(path_, "OTRA", "1", false);
  std::string f = file();
  // IVA2 survives beside XIVA2; its second line is dropped.
  EXPECT_EQ(f.substr(1024), "XIVA2=x\r\nIVA2=y\r\nOTRA=1\r\n\x1a"s);
  auto listed = ajustes_extendidos(path_);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], "XIVA2\tx");
  EXPECT_EQ(listed[2], "OTRA\t1");
}

// Writing a key replaces its own line only, never the line of a longer key
// that begins with it (writing AB used to overwrite ABC=...).
TEST_F(DescriptorTest, WritingAKeyLeavesLongerKeysThatBeginWithItAlone) {
  using namespace std::string_literals;
  write_file(std::string(1024, ' ') + "ABC=1\r\nXAB=2\r\n\x1a"s);
  escribir_ajuste_extendido(path_, "ab", "3", false);
  EXPECT_EQ(leer_ajuste_extendido(path_, "ABC"), "1");
  EXPECT_EQ(leer_ajuste_extendido(path_, "XAB"), "2");
  EXPECT_EQ(leer_ajuste_extendido(path_, "AB"), "3");
  EXPECT_EQ(file().substr(1024, 22), "ABC=1\r\nXAB=2\r\nAB=3\r\n\x1a"s);
  escribir_ajuste_extendido(path_, "AB", "4", false);
  EXPECT_EQ(file().substr(1024, 22), "ABC=1\r\nXAB=2\r\nAB=4\r\n\x1a"s);
}

// Lines ended by CR LF, CR or LF alone are read, listed and rewritten
// alike; nothing after the end-of-list mark is a setting; a key or value
// that would break a line is not written.
TEST_F(DescriptorTest, EveryLineEndIsReadAlikeAndNothingPastTheEndMark) {
  using namespace std::string_literals;
  write_file(std::string(1024, ' ') + "A=1\nB=2\rC=3\r\n\x1a" "D=4\r\n"s);
  EXPECT_EQ(leer_ajuste_extendido(path_, "A"), "1");
  EXPECT_EQ(leer_ajuste_extendido(path_, "B"), "2");
  EXPECT_EQ(leer_ajuste_extendido(path_, "C"), "3");
  EXPECT_EQ(leer_ajuste_extendido(path_, "D"), "");
  EXPECT_EQ(ajustes_extendidos(path_), (std::vector<std::string>{"A\t1", "B\t2", "C\t3"}));
  escribir_ajuste_extendido(path_, "E", "5", false);
  EXPECT_EQ(file().substr(1024, 21), "A=1\r\nB=2\r\nC=3\r\nE=5\r\n\x1a"s);
  for (const auto& [key, value] : {std::pair{"F", "x\r\nG=y"}, {"H", "x\ny"}, {"I=J", "1"}, {"K\r", "1"}}) {
    escribir_ajuste_extendido(path_, key, value, false);
    EXPECT_EQ(file().substr(1024, 21), "A=1\r\nB=2\r\nC=3\r\nE=5\r\n\x1a"s) << key;
  }
}

// Writing one setting leaves every other as it read: a line that begins
// with blanks is nobody's setting, and stays so (trimmed, it would hide
// the setting of its key further down and drop it as a repeat).
TEST_F(DescriptorTest, WritingOneSettingLeavesALineWithLeadingBlanksAsItWas) {
  using namespace std::string_literals;
  write_file(std::string(1024, ' ') + "   IVA2=21X\r\nIVA2=7   \r\n\x1a"s);
  EXPECT_EQ(leer_ajuste_extendido(path_, "IVA2"), "7   ");
  escribir_ajuste_extendido(path_, "FZ", "1", false);
  EXPECT_EQ(leer_ajuste_extendido(path_, "IVA2"), "7");
  EXPECT_EQ(leer_ajuste_extendido(path_, "FZ"), "1");
  EXPECT_EQ(file().substr(1024, 32), "   IVA2=21X\r\nIVA2=7\r\nFZ=1\r\n\x1a"s);
}

TEST_F(DescriptorTest, MissingFileReadsEmptyAndWritesNothing) {
  const std::string missing = (dir_ / "NADA.BVT").string();
  EXPECT_EQ(leer_valor_config(missing + "/x", "COMUN"), "");
  EXPECT_EQ(leer_ajuste_extendido(missing + "/x", "ABC"), "");
  // A value that cannot be stored is reported, and nothing is made.
  bool raised = false;
  try {
    escribir_valor_config((dir_ / "no/such/dir/E.BVT").string(), "NIF", "x");
  } catch (const AutomationError&) {
    raised = true;
  }
  EXPECT_TRUE(raised);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

}  // namespace
}  // namespace brivane

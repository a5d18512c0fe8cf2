#include "store/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "../platform/xdg_sandbox.h"
#include "platform/message_log.h"
#include "platform/settings_store.h"
#include "store/paths.h"
#include "store/settings.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using testing::logged_texts;
using testing::read_file;
using testing::write_file;
using testing::XdgSandbox;

// A sandbox with a program folder holding the reference files, and no
// company open.
class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = box_.path("opt/Quirvana/");
    write_file(program_ + "Moneda.bvf", "EUR currency table");
    write_file(program_ + "EMPTY.BVF", "");
    GuardarAjuste("Directory", program_);
    user_ = box_.path("data/VKD/Quirvana/5/");
    conceptos_ = user_ + "Conceptos/";
  }

  XdgSandbox box_;
  std::string program_, user_, conceptos_;
  const CompanyPlace no_company_{};
};

TEST_F(Folders, SpecialFoldersFollowTheEnvironment) {
  EXPECT_EQ(CarpetaEspecial(28, 26), box_.path("data"));
  EXPECT_EQ(CarpetaEspecial(35, 26), box_.path("common"));
  EXPECT_EQ(CarpetaEspecial(38, 0), "/opt");
  EXPECT_EQ(CarpetaEspecial(0, 0), box_.path("home/Desktop"));
  EXPECT_EQ(CarpetaEspecial(99, 28), box_.path("data"));  // unknown id: the fallback
  EXPECT_EQ(CarpetaEspecial(99, 98), "");

  // The common folder is the first writable entry; with none, the per-user root.
  fs::create_directories(box_.path("ro"));
  ::chmod(box_.path("ro").c_str(), 0555);
  box_.set("XDG_DATA_DIRS", "relative:" + box_.path("missing") + ":" + box_.path("ro") + ":" +
                                box_.path("common") + "/");
  if (::access(box_.path("ro").c_str(), W_OK) != 0) {  // not when running as root
    EXPECT_EQ(CarpetaEspecial(35, 26), box_.path("common"));
  }
  box_.set("XDG_DATA_DIRS", box_.path("missing"));
  EXPECT_EQ(CarpetaEspecial(35, 26), box_.path("data"));
  box_.set("XDG_DATA_HOME", "");
  EXPECT_EQ(CarpetaEspecial(28, 26), box_.path("home/.local/share"));
  ::chmod(box_.path("ro").c_str(), 0755);
}

TEST_F(Folders, UserAndCommonFoldersAreCreatedWithOneSeparator) {
  EXPECT_EQ(CarpetaUsuario(""), user_);
  EXPECT_TRUE(fs::is_directory(user_));
  EXPECT_EQ(CarpetaUsuario("IVA03.BVF"), user_ + "IVA03.BVF");
  EXPECT_EQ(CarpetaUsuario("/IVA03.BVF"), user_ + "IVA03.BVF");
  EXPECT_EQ(CarpetaUsuario("\\sub\\x"), user_ + "sub/x");
  EXPECT_EQ(CarpetaComun("Moneda.bvf"), box_.path("common/VKD/Quirvana/5/Moneda.bvf"));
  EXPECT_TRUE(fs::is_directory(box_.path("common/VKD/Quirvana/5")));
}

TEST_F(Folders, CreateFoldersMakesParentsAndIgnoresFailures) {
  CrearCarpetas(box_.path("a/b/c\\"));
  EXPECT_TRUE(fs::is_directory(box_.path("a/b/c")));
  write_file(box_.path("f"), "x");
  CrearCarpetas(box_.path("f/g/"));  // cannot: ignored
  EXPECT_FALSE(fs::exists(box_.path("f/g")));
}

TEST_F(Folders, EmptyFileNameGivesTheSettingAsStoredAndDoesNothingElse) {
  EXPECT_EQ(RutaAjuste(no_company_, "Con_Dir", ""), "");
  EXPECT_EQ(read_setting(settings_key("Quirvana", "Settings"), "Con_Dir"), std::nullopt);
  EXPECT_FALSE(fs::exists(user_));  // nothing created
  GuardarAjuste("IVA_DIR", "C:\\iva\\");
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", ""), "C:\\iva\\");
}

TEST_F(Folders, AFileOfTheOpenCompanyLivesInTheCompanyFolder) {
  const CompanyPlace company{.folder = box_.path("empresa/"), .code = "07"};
  EXPECT_EQ(RutaAjuste(company, "Con_Dir", "Moned07.bvf"), box_.path("empresa/Moned07.bvf"));
  EXPECT_EQ(read_setting(settings_key("Quirvana", "Settings"), "Con_Dir"), std::nullopt);
  // Other codes take the setting's road, and so does the same file asked
  // for another company or none.
  EXPECT_EQ(RutaAjuste(company, "Con_Dir", "Moned01.bvf"), conceptos_ + "Moned01.bvf");
  EXPECT_EQ(RutaAjuste({.folder = box_.path("otra/"), .code = "01"}, "Con_Dir", "Moned07.bvf"),
            conceptos_ + "Moned07.bvf");
  EXPECT_EQ(RutaAjuste(no_company_, "Con_Dir", "Moned07.bvf"), conceptos_ + "Moned07.bvf");
}

TEST_F(Folders, WithNoCompanyOpenShortNamesTakeTheSettingsRoad) {
  // Characters 6 and 7 of a short name are empty, like the code of no
  // company: that must not send the file to an empty company folder.
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "a.txt"), user_ + "a.txt");
}

TEST_F(Folders, FirstCurrencyLookupStoresCreatesAndCopiesTheConceptFolder) {
  std::string path = RutaConceptos(no_company_, "Moneda.bvf");
  EXPECT_EQ(path, conceptos_ + "Moneda.bvf");
  EXPECT_EQ(LeerAjusteTexto("Con_Dir"), conceptos_);
  EXPECT_EQ(read_file(path), "EUR currency table");
  EXPECT_TRUE(logged_texts().empty());
  // The default folder of other settings is the per-user folder itself.
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "IVA03.BVF"), user_ + "IVA03.BVF");
  EXPECT_EQ(LeerAjusteTexto("IVA_DIR"), user_);
  EXPECT_TRUE(fs::exists(user_ + "IVA03.BVF"));  // opened, so created empty
}

TEST_F(Folders, ConfiguredFolderWithoutTheFileGetsTheProgramOrCommonCopy) {
  const std::string conf = box_.path("conf/");
  fs::create_directories(conf);
  GuardarAjuste("Con_Dir", conf);
  // RutaAjuste alone leaves an empty file and no message.
  EXPECT_EQ(RutaAjuste(no_company_, "Con_Dir", "Moneda.bvf"), conf + "Moneda.bvf");
  EXPECT_EQ(fs::file_size(conf + "Moneda.bvf"), 0u);
  EXPECT_TRUE(logged_texts().empty());
  // RutaConceptos copies the program folder's copy over the empty file...
  EXPECT_EQ(RutaConceptos(no_company_, "Moneda.bvf"), conf + "Moneda.bvf");
  EXPECT_EQ(read_file(conf + "Moneda.bvf"), "EUR currency table");
  // ...or, when the program folder has none with content, the common one's.
  write_file(box_.path("common/VKD/Quirvana/5/EMPTY.BVF"), "common copy");
  EXPECT_EQ(RutaConceptos(no_company_, "EMPTY.BVF"), conf + "EMPTY.BVF");
  EXPECT_EQ(read_file(conf + "EMPTY.BVF"), "common copy");
  // A file with content is left alone.
  write_file(conf + "Mine.bvf", "mine");
  write_file(program_ + "Mine.bvf", "program");
  EXPECT_EQ(read_file(RutaConceptos(no_company_, "Mine.bvf")), "mine");
  // Nowhere to copy from: the empty file stays.
  EXPECT_EQ(fs::file_size(RutaConceptos(no_company_, "Nada.bvf")), 0u);
  EXPECT_TRUE(logged_texts().empty());
}

TEST_F(Folders, ConfiguredFolderThatNoLongerExistsFallsBackToTheDefault) {
  struct Case {
    const char* setting;
    std::string default_folder;
  };
  const Case cases[] = {{"Con_Dir", conceptos_}, {"CON_DIR", conceptos_}, {"IVA_DIR", user_}};
  for (const Case& c : cases) {
    clear_message_log();
    const std::string gone = box_.path("gone/");
    GuardarAjuste(c.setting, gone);
    std::string path = RutaAjuste(no_company_, c.setting, "IVA03.BVF");
    EXPECT_EQ(path, c.default_folder + "IVA03.BVF") << c.setting;
    EXPECT_EQ(LeerAjusteTexto(c.setting), c.default_folder);
    EXPECT_TRUE(fs::is_directory(c.default_folder));
    EXPECT_FALSE(fs::exists(gone));
    auto log = message_log();
    ASSERT_EQ(log.size(), 1u) << c.setting;
    EXPECT_EQ(log[0].text, "Archivo " + gone + "IVA03.BVF no está disponible ... se utilizará " +
                               c.default_folder + "IVA03.BVF");
    EXPECT_EQ(log[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(log[0].title, kDefaultMessageTitle);
  }
}

// A file found available once is not opened again while it stays the same
// file; one removed, or replaced by what cannot be opened, is looked at
// again as the first time.
TEST_F(Folders, AFileFoundAvailableIsLookedAtAgainOnceItChanged) {
  const std::string conf = box_.path("Conf/");
  GuardarAjuste("IVA_DIR", conf);
  write_file(conf + "IVA03.BVF", "types");
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "IVA03.BVF"), conf + "IVA03.BVF");
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "IVA03.BVF"), conf + "IVA03.BVF");
  fs::remove(conf + "IVA03.BVF");
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "IVA03.BVF"), conf + "IVA03.BVF");
  EXPECT_TRUE(fs::is_regular_file(conf + "IVA03.BVF"));  // made again, empty
  EXPECT_TRUE(logged_texts().empty());

  fs::remove(conf + "IVA03.BVF");
  fs::create_directory(conf + "IVA03.BVF");
  EXPECT_EQ(RutaAjuste(no_company_, "IVA_DIR", "IVA03.BVF"), user_ + "IVA03.BVF");
  EXPECT_EQ(LeerAjusteTexto("IVA_DIR"), user_);
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_NE(message_log()[0].text.find("no está disponible"), std::string::npos);
}

TEST_F(Folders, SettingsFoldersAreMatchedWithoutRegardToCaseOrSeparator) {
  write_file(box_.path("Conf/MONEDA.BVF"), "upper");
  GuardarAjuste("Con_Dir", box_.root() + "\\conf\\");
  EXPECT_EQ(RutaConceptos(no_company_, "Moneda.bvf"), box_.path("Conf/MONEDA.BVF"));
  EXPECT_EQ(read_file(box_.path("Conf/MONEDA.BVF")), "upper");
  EXPECT_FALSE(fs::exists(box_.path("Conf/Moneda.bvf")));
  // A stored folder without its trailing separator still names the folder.
  GuardarAjuste("Con_Dir", box_.path("Conf"));
  EXPECT_EQ(RutaAjuste(no_company_, "Con_Dir", "moneda.bvf"), box_.path("Conf/MONEDA.BVF"));
}

TEST(Paths, SplitAtTheLastSeparatorAndAThreeCharacterExtension) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;  // "unset" when left as it was
  };
  const Case cases[] = {
      {"C:\\P\\PLANC.BVA", "C:\\P\\", "PLANC", "BVA"},
      {"C:\\P\\NOTAS", "C:\\P\\", "NOTAS", "unset"},
      {"/p/PLANC.BVA", "/p/", "PLANC", "BVA"},
      {"/p/q\\r/Empresa.2013.BVT", "/p/q\\r/", "Empresa.2013", "BVT"},
      {"a.b.cde", "", "a.b", "cde"},
      {"/p/x.abcd", "/p/", "x.abcd", "unset"},
      {"/p/x.ab", "/p/", "x.ab", "unset"},
      {"/p/", "/p/", "", "unset"},
      {"x....", "", "x", "..."},
      {"x...", "", "x...", "unset"},
  };
  for (const Case& c : cases) {
    std::string folder = "?", name = "?", extension = "unset";
    DividirRuta(c.path, folder, name, extension);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(extension, c.extension) << c.path;
  }
}

TEST(Paths, ExistsOnlyForFilesThatCanBeRead) {
  XdgSandbox box;
  write_file(box.path("d/EMPRESA.BVT"), "x");
  write_file(box.path("d/secret"), "x");
  ::chmod(box.path("d/secret").c_str(), 0);
  EXPECT_TRUE(ExisteArchivo(box.path("d/EMPRESA.BVT")));
  EXPECT_TRUE(ExisteArchivo(box.root() + "\\D\\empresa.bvt"));
  EXPECT_FALSE(ExisteArchivo(box.path("d")));
  EXPECT_FALSE(ExisteArchivo(box.path("d/none.bvt")));
  EXPECT_FALSE(ExisteArchivo(""));
  if (::geteuid() != 0) {
    EXPECT_FALSE(ExisteArchivo(box.path("d/secret")));
  }
}

}  // namespace
}  // namespace brivane

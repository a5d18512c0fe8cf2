#include "platform/file_paths.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "xdg_sandbox.h"

namespace brivane {
namespace {

using testing::read_file;
using testing::write_file;
using testing::XdgSandbox;

TEST(FilePaths, JoinUsesOneSlashAndAcceptsBackslashes) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"/d/datos/", "PLANC.BVA", "/d/datos/PLANC.BVA"},
      {"/d/datos", "PLANC.BVA", "/d/datos/PLANC.BVA"},
      {"/d/datos/", "/PLANC.BVA", "/d/datos/PLANC.BVA"},
      {"C:\\P\\", "sub\\PLANC.BVA", "C:/P/sub/PLANC.BVA"},
      {"", "a\\b", "a/b"},
      {"/d", "", "/d"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder;
}

TEST(FilePaths, ResolveFindsTheExistingSpellingOfEveryComponent) {
  XdgSandbox box;
  write_file(box.path("DATOS/IVA0101.BVD"), "x");
  write_file(box.path("DATOS/Planc01.bvd"), "x");
  const std::string base = box.root() + "/";
  EXPECT_EQ(resolve_path(base + "datos/iva01" "01.BVD"), base + "DATOS/IVA0101.BVD");
  EXPECT_EQ(resolve_path(base + "DATOS/PLANC01.BVD"), base + "DATOS/Planc01.bvd");
  EXPECT_EQ(resolve_path(box.root() + "\\datos\\iva0101.bvd"), base + "DATOS/IVA0101.BVD");
  // A new file keeps its name, in the existing folder.
  EXPECT_EQ(resolve_path(base + "datos/nuevo.bvd"), base + "DATOS/nuevo.bvd");
  EXPECT_EQ(resolve_path(base + "otra/sub/x.bvd"), base + "otra/sub/x.bvd");
  EXPECT_EQ(resolve_path(base + "datos/"), base + "DATOS/");
}

TEST(FilePaths, ResolvePrefersTheExactSpellingThenTheFirstByByte) {
  XdgSandbox box;
  write_file(box.path("f/moneda.bvf"), "lower");
  write_file(box.path("f/MONEDA.BVF"), "upper");
  write_file(box.path("f/Moneda.bvf"), "mixed");
  const std::string f = box.root() + "/f/";
  EXPECT_EQ(resolve_path(f + "Moneda.bvf"), f + "Moneda.bvf");
  EXPECT_EQ(resolve_path(f + "MONEDA.bvf"), f + "MONEDA.BVF");  // "MONEDA.BVF" < "Moneda.bvf" < "moneda.bvf"
}

TEST(FilePaths, WildcardsMatchCharactersWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*.BVT", "Empresa.bvt", true},     {"*.BVT", "empresa.bvtx", false},
      {"?????01.*", "PLANC01.BVD", true}, {"?????01.*", "PLANC1.BVD", false},
      {"?????01.*", "iva0102.bvc", false}, {"?????01.*", "extra01", true},
      {"*.*", "NOTAS", true},             {"*", "", true},
      {"?", "ñ", true},                   {"a?c", "añc", true},
      {"ÑANDÚ*", "ñandú.txt", true},      {"ÑANDU*", "ñandú.txt", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},           {"*01.BVD", "PLANC01.BVD", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  }
}

TEST(FilePaths, ListingKeepsTheFolderOrderAndLeavesFoldersOut) {
  XdgSandbox box;
  for (const char* n : {"A01.BVT", "b02.bvt", "zeta.BVT", "c03.bvd", "NOTAS"}) {
    write_file(box.path("d/") + n, "x");
  }
  std::filesystem::create_directories(box.path("d/sub.bvt"));
  std::vector<std::string> raw;  // the folder's own order
  DIR* d = ::opendir(box.path("d").c_str());
  while (dirent* e = ::readdir(d)) raw.emplace_back(e->d_name);
  ::closedir(d);
  std::vector<std::string> expected;
  for (auto& n : raw) {
    if (n != "sub.bvt" && (n.size() > 4 && (n.substr(n.size() - 4) == ".BVT" ||
                                            n.substr(n.size() - 4) == ".bvt"))) {
      expected.push_back(n);
    }
  }
  EXPECT_EQ(list_matching(box.path("D"), "*.BVT"), expected);
  auto with_folders = list_matching(box.path("d"), "*.bvt", true);
  EXPECT_EQ(with_folders.size(), 4u);
  EXPECT_TRUE(list_matching(box.path("missing"), "*").empty());
}

TEST(FilePaths, CopyReplacesWholeAndFailsWithoutTouchingTheTarget) {
  XdgSandbox box;
  write_file(box.path("p/MONEDA.BVF"), std::string(100000, 'm'));
  write_file(box.path("c/moneda.bvf"), "old");
  EXPECT_TRUE(copy_file(box.path("p/moneda.bvf"), box.path("c/Moneda.BVF")));
  EXPECT_EQ(read_file(box.path("c/moneda.bvf")), std::string(100000, 'm'));
  EXPECT_FALSE(std::filesystem::exists(box.path("c/Moneda.BVF")));  // the existing name was kept
  EXPECT_FALSE(copy_file(box.path("p/none.bvf"), box.path("c/moneda.bvf")));
  EXPECT_FALSE(copy_file(box.path("p"), box.path("c/moneda.bvf")));  // a folder is no file
  EXPECT_EQ(read_file(box.path("c/moneda.bvf")), std::string(100000, 'm'));
  EXPECT_FALSE(copy_file(box.path("p/moneda.bvf"), box.path("nofolder/x.bvf")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.path("c")),
                          std::filesystem::directory_iterator()),
            1);  // no temporary left behind
}

TEST(FilePaths, CreateFoldersMakesParentsAndReusesCaseVariants) {
  XdgSandbox box;
  EXPECT_TRUE(create_folders(box.path("a/b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(box.path("a/b/c")));
  EXPECT_TRUE(create_folders(box.root() + "\\a\\B\\d\\"));
  EXPECT_TRUE(std::filesystem::is_directory(box.path("a/b/d")));
  EXPECT_FALSE(std::filesystem::exists(box.path("a/B")));
  write_file(box.path("file"), "x");
  EXPECT_FALSE(create_folders(box.path("file/sub")));
}

TEST(FilePaths, OnlyRegularFilesCanBeOpenedForReading) {
  XdgSandbox box;
  write_file(box.path("d/IVA03.BVF"), "x");
  EXPECT_TRUE(can_open_for_reading(box.path("D/iva03.bvf")));
  EXPECT_FALSE(can_open_for_reading(box.path("d")));
  EXPECT_FALSE(can_open_for_reading(box.path("d/none")));
  EXPECT_FALSE(can_open_for_reading(""));
  EXPECT_EQ(file_size(box.path("d/iva03.BVF")), 1u);
  EXPECT_FALSE(file_size(box.path("d")).has_value());
}

}  // namespace
}  // namespace brivane

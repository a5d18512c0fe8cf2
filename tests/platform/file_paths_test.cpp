/*
 * Tests the path helpers that let Windows-style names work on a case-sensitive file system. They
 * cover joining with backslashes turned into slashes, resolving each component to the spelling
 * that exists on disk, case-blind wildcard matching, listing, whole-file copy, folder creation and
 * regular-file checks. The RememberedPaths fixture installs a ResolvedPaths cache through
 * use_resolved_paths. It checks that a remembered resolution costs no system call and still
 * follows a file or folder that was renamed, removed or made again between uses.
 */
#include "platform/file_paths.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/disk.h"
#include "platform/numbered_files.h"
#include "platform/automation_error.h"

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
  // Backslashes and a slash at either side of the join collapse so that exactly one slash
  // separates the parts. An empty name gives back the folder alone.
  for (const Case& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder;
}

TEST(FilePaths, ResolveFindsTheExistingSpellingOfEveryComponent) {
  XdgSandbox box;
  write_file(box.path("DATOS/IVA0101.BVD"), "x");
  write_file(box.path("DATOS/Planc01.bvd"), "x");
  const std::string base = box.root() + "/";
  // Each component is matched without regard to case, so the folder and the file both come back in
  // their stored spelling.
  EXPECT_EQ(resolve_path(base + "datos/iva01" "01.BVD"), base + "DATOS/IVA0101.BVD");
  EXPECT_EQ(resolve_path(base + "DATOS/PLANC01.BVD"), base + "DATOS/Planc01.bvd");
  // Backslashes in the asked path are taken as separators before matching.
  EXPECT_EQ(resolve_path(box.root() + "\\datos\\iva0101.bvd"), base + "DATOS/IVA0101.BVD");
  // A new file keeps its name, in the existing folder.
  EXPECT_EQ(resolve_path(base + "datos/nuevo.bvd"), base + "DATOS/nuevo.bvd");
  // When no component after the root exists, the path comes back as asked; only existing parts are
  // respelled.
  EXPECT_EQ(resolve_path(base + "otra/sub/x.bvd"), base + "otra/sub/x.bvd");
  // A trailing slash survives after the respelled folder.
  EXPECT_EQ(resolve_path(base + "datos/"), base + "DATOS/");
}

TEST(FilePaths, ResolvePrefersTheExactSpellingThenTheFirstByByte) {
  XdgSandbox box;
  write_file(box.path("f/moneda.bvf"), "lower");
  write_file(box.path("f/MONEDA.BVF"), "upper");
  write_file(box.path("f/Moneda.bvf"), "mixed");
  const std::string f = box.root() + "/f/";
  // An exact spelling wins even when other case variants exist beside it.
  EXPECT_EQ(resolve_path(f + "Moneda.bvf"), f + "Moneda.bvf");
  // With no exact match, the candidate first in byte order wins. Uppercase letters sort before
  // lowercase bytes, so MONEDA.BVF is chosen.
  EXPECT_EQ(resolve_path(f + "MONEDA.bvf"), f + "MONEDA.BVF");  // "MONEDA.BVF" < "Moneda.bvf" < "moneda.bvf"
}

TEST(FilePaths, WildcardsMatchCharactersWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // A ? matches one character, not one byte: ñ is two bytes yet matches a single ?. Case folding
  // covers accented letters, but U does not match Ú.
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
  // The expected list follows readdir's own order, so the listing must keep that order rather than
  // sort it.
  std::vector<std::string> raw;  // the folder's own order
  DIR* d = ::opendir(box.path("d").c_str());
  while (dirent* e = ::readdir(d)) raw.emplace_back(e->d_name);
  ::closedir(d);
  std::vector<std::string> expected;
  for (auto& n : raw) {
    // Keeps the names whose last four characters are .BVT or .bvt and leaves out the folder
    // sub.bvt.
    if (n != "sub.bvt" && (n.size() > 4 && (n.substr(n.size() - 4) == ".BVT" ||
                                            n.substr(n.size() - 4) == ".bvt"))) {
      expected.push_back(n);
    }
  }
  // The folder is asked for as D and is still found by case-blind resolution.
  EXPECT_EQ(list_matching(box.path("D"), "*.BVT"), expected);
  auto with_folders = list_matching(box.path("d"), "*.bvt", true);
  // With the third argument true the folder sub.bvt is listed as well: three files plus one folder
  // make four.
  EXPECT_EQ(with_folders.size(), 4u);
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(list_matching(box.path("missing"), "*").empty());
}

TEST(FilePaths, CopyReplacesWholeAndFailsWithoutTouchingTheTarget) {
  XdgSandbox box;
  write_file(box.path("p/MONEDA.BVF"), std::string(100000, 'm'));
  write_file(box.path("c/moneda.bvf"), "old");
  // Both names are matched without regard to case, and the target keeps its existing spelling
  // moneda.bvf while its content is replaced.
  EXPECT_TRUE(copy_file(box.path("p/moneda.bvf"), box.path("c/Moneda.BVF")));
  EXPECT_EQ(read_file(box.path("c/moneda.bvf")), std::string(100000, 'm'));
  EXPECT_FALSE(std::filesystem::exists(box.path("c/Moneda.BVF")));  // the existing name was kept
  EXPECT_FALSE(copy_file(box.path("p/none.bvf"), box.path("c/moneda.bvf")));
  EXPECT_FALSE(copy_file(box.path("p"), box.path("c/moneda.bvf")));  // a folder is no file
  // The failed copies above, from a missing source or a folder, left the earlier content in place.
  EXPECT_EQ(read_file(box.path("c/moneda.bvf")), std::string(100000, 'm'));
  EXPECT_FALSE(copy_file(box.path("p/moneda.bvf"), box.path("nofolder/x.bvf")));
  // Exactly one entry in c means that no temporary file was left beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.path("c")),
                          std::filesystem::directory_iterator()),
            1);  // no temporary left behind
}

TEST(FilePaths, CreateFoldersMakesParentsAndReusesCaseVariants) {
  XdgSandbox box;
  EXPECT_TRUE(create_folders(box.path("a/b/c/")));
  EXPECT_TRUE(std::filesystem::is_directory(box.path("a/b/c")));
  // B and b both resolve to the existing folder b, so only d is created under it.
  EXPECT_TRUE(create_folders(box.root() + "\\a\\B\\d\\"));
  EXPECT_TRUE(std::filesystem::is_directory(box.path("a/b/d")));
  EXPECT_FALSE(std::filesystem::exists(box.path("a/B")));
  write_file(box.path("file"), "x");
  // A regular file in the middle of the path cannot be made a folder, so creation fails.
  EXPECT_FALSE(create_folders(box.path("file/sub")));
}

TEST(FilePaths, OnlyRegularFilesCanBeOpenedForReading) {
  XdgSandbox box;
  write_file(box.path("d/IVA03.BVF"), "x");
  // Readability checks also go through case-blind resolution.
  EXPECT_TRUE(can_open_for_reading(box.path("D/iva03.bvf")));
  EXPECT_FALSE(can_open_for_reading(box.path("d")));
  EXPECT_FALSE(can_open_for_reading(box.path("d/none")));
  // The empty path is refused.
  EXPECT_FALSE(can_open_for_reading(""));
  EXPECT_EQ(file_size(box.path("d/iva03.BVF")), 1u);
  // A folder has no file size, so the optional is empty.
  EXPECT_FALSE(file_size(box.path("d")).has_value());
}


// Remembered resolutions (ResolvedPaths). Each case resolves a path once,
// so that its answer is remembered, then changes the folder as another
// process could between two operations, and asks again through the
// functions that use a resolution.
class RememberedPaths : public ::testing::Test {
 protected:
  // The cache is installed for each test of the fixture and taken out again in the destructor, so
  // later tests run without it.
  RememberedPaths() { use_resolved_paths(&cache_); }
  ~RememberedPaths() override { use_resolved_paths(nullptr); }
  std::string at(const std::string& rel) const { return box_.path(rel); }

  XdgSandbox box_;
  ResolvedPaths cache_;
};

// Counts the calls that reach the disk door.
struct CallCounter : DiskHooks {
  int calls = 0;
  // Returns 0 for every call, so nothing is refused; only the count is kept.
  int before(DiskCall&) override {
    ++calls;
    return 0;
  }
};

TEST_F(RememberedPaths, ARepeatedResolutionMakesNoSystemCall) {
  write_file(at("DATOS/ANALI.BVA"), "x");
  const std::string asked = at("datos/Anali.BVA");
  EXPECT_EQ(resolve_path(asked), at("DATOS/ANALI.BVA"));
  CallCounter counter;
  // The counter is installed only around the repeated resolution, so the first call, which fills
  // the cache, is not counted. The previous hooks are put back afterwards.
  DiskHooks* old = set_disk_hooks(&counter);
  const std::string again = resolve_path(asked);
  set_disk_hooks(old);
  EXPECT_EQ(again, at("DATOS/ANALI.BVA"));
  EXPECT_EQ(counter.calls, 0);
  // A path not found whole is not remembered: it is looked for each time.
  resolve_path(at("datos/nuevo.bvd"));
  old = set_disk_hooks(&counter);
  EXPECT_EQ(resolve_path(at("datos/nuevo.bvd")), at("DATOS/nuevo.bvd"));
  set_disk_hooks(old);
  EXPECT_GT(counter.calls, 0);
}

TEST_F(RememberedPaths, AFileRenamedOrMadeAgainIsFoundByTheNextUse) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& old_path, const std::string& folder)> change;
    const char* now;  // the file's name after the change (in DATOS)
  };
  const Case cases[] = {
      {"renamed to another case",
       [](const std::string& p, const std::string& d) { fs::rename(p, d + "/Anali.bva"); }, "Anali.bva"},
      {"removed and made again in another case",
       [](const std::string& p, const std::string& d) {
         fs::remove(p);
         write_file(d + "/anali.BVA", "made again");
       },
       "anali.BVA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing by_request keeps the second case from reusing the answer the first case left.
    cache_.by_request.clear();  // nothing remembered from the case before
    fs::remove_all(at("DATOS"));
    write_file(at("DATOS/ANALI.BVA"), "first");
    const std::string asked = at("datos/Anali.BVA");
    ASSERT_EQ(resolve_path(asked), at("DATOS/ANALI.BVA"));
    // The change happens behind the cache, as another process could make it.
    c.change(at("DATOS/ANALI.BVA"), at("DATOS"));
    const std::string now = at(std::string("DATOS/") + c.now);
    const auto size = fs::file_size(now);
    // Each call below asks with the old spelling, whose answer is remembered, and must still reach
    // the file under its new name.
    EXPECT_EQ(file_size(asked), size);
    EXPECT_TRUE(can_open_for_reading(asked));
    std::optional<FileIdentity> id;
    // resolve_with_identity also fills id, whose size must match the file now on disk.
    EXPECT_EQ(resolve_with_identity(asked, id), now);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->size, size);
    NumberedFiles files;
    files.open(1, asked, OpenMode{FileAccess::Read, FileShare::Shared});
    EXPECT_EQ(files.path(1), now);
    files.close(1);
    // The next resolution gives the new spelling, and no second file was
    // made beside it.
    EXPECT_EQ(resolve_path(asked), now);
    // One entry in DATOS shows that no second file was created under the remembered spelling.
    EXPECT_EQ(std::distance(fs::directory_iterator(at("DATOS")), fs::directory_iterator()), 1);
    EXPECT_EQ(remove_file(asked), 0);
    EXPECT_FALSE(fs::exists(now));
  }
}

TEST_F(RememberedPaths, AFolderRenamedToAnotherCaseIsFoundByTheNextUse) {
  write_file(at("DATOS/IVA0101.BVD"), "abc");
  write_file(at("DATOS/PLANC01.BVD"), "x");
  ASSERT_EQ(resolve_path(at("datos/iva0101.bvd")), at("DATOS/IVA0101.BVD"));
  // Both the file and the folder are remembered before the folder itself is renamed.
  ASSERT_EQ(resolve_path(at("datos")), at("DATOS"));
  std::filesystem::rename(at("DATOS"), at("Datos"));
  // All three lookups pass through the old remembered folder spelling and must find Datos.
  EXPECT_EQ(file_size(at("datos/iva0101.bvd")), 3u);
  EXPECT_TRUE(folder_exists(at("datos")));
  EXPECT_EQ(list_matching(at("datos"), "PLANC*").size(), 1u);
}

TEST_F(RememberedPaths, AVanishedFileFailsAsOneNeverSeen) {
  write_file(at("d/EXTRA01.BVD"), "x");
  ASSERT_EQ(resolve_path(at("d/extra01.bvd")), at("d/EXTRA01.BVD"));
  std::filesystem::remove(at("d/EXTRA01.BVD"));
  // Once the file is gone, size and readability report it as absent, and removing it returns 0.
  EXPECT_FALSE(file_size(at("d/extra01.bvd")).has_value());
  EXPECT_FALSE(can_open_for_reading(at("d/extra01.bvd")));
  EXPECT_EQ(remove_file(at("d/extra01.bvd")), 0);
  // The same error as for a file that was never there.
  const auto open_error = [](const std::string& p) {
    NumberedFiles files;
    try {
      files.open(1, p, OpenMode{FileAccess::Read, FileShare::Shared});
    } catch (const AutomationError& e) {
      return std::pair<std::uint32_t, std::string>{e.number(), e.description()};
    }
    return std::pair<std::uint32_t, std::string>{0, ""};
  };
  const auto vanished = open_error(at("d/extra01.bvd"));
  const auto never = open_error(at("d/never01.bvd"));
  EXPECT_NE(vanished.first, 0u);
  // The vanished file fails with the same number as a name never seen, and its message names the
  // path as asked.
  EXPECT_EQ(vanished.first, never.first);
  EXPECT_NE(vanished.second.find(at("d/extra01.bvd")), std::string::npos) << vanished.second;
  // A create after the file vanished uses the spelling asked for, as a
  // fresh resolution gives.
  EXPECT_EQ(write_file_whole(at("d/extra01.bvd"), "new"), 0);
  // The created file takes the asked spelling, not the spelling EXTRA01.BVD that was remembered.
  EXPECT_TRUE(std::filesystem::exists(at("d/extra01.bvd")));
  EXPECT_FALSE(std::filesystem::exists(at("d/EXTRA01.BVD")));
}

}  // namespace
}  // namespace brivane

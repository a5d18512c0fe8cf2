/*
 * Tests the settings store, each inside its own XdgSandbox so the store file lives under sandboxed
 * config and home folders. The tests cover exact round trips, case-insensitive names and keys that
 * keep their first spelling, a location looked up at each call, the file's layout, and profile
 * strings kept under a Profile key. They also check damaged stores copied aside with one message,
 * reads that see other processes' changes, and concurrent writers that lose no value.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/message_log.h"
#include "xdg_sandbox.h"

namespace brivane {
namespace {

using testing::logged_texts;
using testing::read_file;
using testing::write_file;
using testing::XdgSandbox;

// In the file this key becomes the bracketed heading shown in the layout test.
const std::string kKey = "SOFTWARE\\VKD\\Quirvana\\Settings";

TEST(SettingsStore, ValuesOfAnyTextComeBackExactly) {
  XdgSandbox box;
  // Values that look like the file's own syntax (equals signs, a bracketed heading, a # comment,
  // line breaks, a NUL byte), plus empty, blank and non-ASCII text, must all come back byte for
  // byte.
  const std::string values[] = {
      "/opt/Quirvana/", "", " ", "a=b=c", "100%", "[not a key]", "# not a comment",
      "two\nlines\r\n", "tab\there", "ñandú €", std::string("nul\0inside", 10),
  };
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ASSERT_TRUE(write_setting(kKey, "v" + std::to_string(i), values[i]));
  }
  // A name full of syntax characters, read back below in upper case, shows escaping and case
  // folding working together.
  ASSERT_TRUE(write_setting(kKey, "odd=name[#]\n", "x"));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(read_setting(kKey, "v" + std::to_string(i)), values[i]) << i;
  }
  EXPECT_EQ(read_setting(kKey, "ODD=NAME[#]\n"), "x");
  EXPECT_EQ(read_setting(kKey, "absent"), std::nullopt);
  EXPECT_EQ(read_setting("SOFTWARE\\VKD\\Other\\Settings", "v0"), std::nullopt);
  // Successful writes and reads log no message.
  EXPECT_TRUE(logged_texts().empty());
}

TEST(SettingsStore, NamesAndKeysIgnoreCaseAndKeepTheirFirstSpelling) {
  XdgSandbox box;
  ASSERT_TRUE(write_setting(kKey, "Global_Dir", "/g1/"));
  // This write differs only in case, so it replaces the value under the existing name and key
  // instead of adding new ones.
  ASSERT_TRUE(write_setting("software\\vkd\\QUIRVANA\\settings", "GLOBAL_DIR", "/g2/"));
  ASSERT_TRUE(write_setting(kKey, "Número", "1"));
  EXPECT_EQ(read_setting(kKey, "global_dir"), "/g2/");
  EXPECT_EQ(read_setting(kKey, "NÚMERO"), "1");
  std::string text = read_file(settings_store_path());
  EXPECT_NE(text.find("Global_Dir=/g2/"), std::string::npos) << text;
  // The file keeps the first spelling of both name and key; later spellings never appear in it.
  EXPECT_EQ(text.find("GLOBAL_DIR"), std::string::npos) << text;
  EXPECT_EQ(text.find("software"), std::string::npos) << text;
  ASSERT_TRUE(delete_setting(kKey, "GLOBAL_dir"));
  EXPECT_EQ(read_setting(kKey, "Global_Dir"), std::nullopt);
}

TEST(SettingsStore, LocationComesFromTheEnvironmentAtEachUse) {
  XdgSandbox box;
  ASSERT_TRUE(write_setting(kKey, "Directory", "/one/"));
  EXPECT_EQ(settings_store_path(), box.path("config/VKD/settings.txt"));
  // The path is looked up at each call: after XDG_CONFIG_HOME moves, the value written under the
  // first location is not seen.
  box.set("XDG_CONFIG_HOME", box.path("other"));
  EXPECT_EQ(read_setting(kKey, "Directory"), std::nullopt);
  ASSERT_TRUE(write_setting(kKey, "Directory", "/two/"));
  box.set("XDG_CONFIG_HOME", "relative/ignored");  // falls back to $HOME/.config
  EXPECT_EQ(settings_store_path(), box.path("home/.config/VKD/settings.txt"));
  box.set("XDG_CONFIG_HOME", box.path("config"));
  EXPECT_EQ(read_setting(kKey, "Directory"), "/one/");
}

TEST(SettingsStore, WritesLeaveOnlyTheStoreAndItsLock) {
  XdgSandbox box;
  // Five writes of one name leave only the last value, 4, and no file beside the store and its
  // lock.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(write_setting(kKey, "n", std::to_string(i)));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(box.path("config/VKD"))) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.lock", "settings.txt"}));
  // Layout: a header line, the bracketed key, one name=value line per setting, and a closing # end
  // line.
  EXPECT_EQ(read_file(settings_store_path()),
            "# VKD settings store 1\n[SOFTWARE\\VKD\\Quirvana\\Settings]\nn=4\n# end\n");
}

TEST(SettingsStore, ProfileStringsLiveInTheSameStore) {
  XdgSandbox box;
  ASSERT_TRUE(write_profile_string("intl", "iCurrDigits", "2"));
  EXPECT_EQ(read_profile_string("INTL", "icurrdigits"), "2");
  EXPECT_EQ(read_setting("Profile\\intl", "icurrdigits"), "2");
  EXPECT_EQ(read_profile_string("intl", "sDecimal"), std::nullopt);
}

TEST(SettingsStore, UnwritableLocationFailsWithoutCrashing) {
  XdgSandbox box;
  write_file(box.path("plainfile"), "x");
  // XDG_CONFIG_HOME names a plain file, so no store folder can be made there; the write reports
  // false and the read finds nothing.
  box.set("XDG_CONFIG_HOME", box.path("plainfile"));
  EXPECT_FALSE(write_setting(kKey, "n", "v"));
  EXPECT_EQ(read_setting(kKey, "n"), std::nullopt);
}

// Every way of damaging a good store: each gives the defaults and a message,
// keeps the damaged bytes beside the store, and lets the next write start a
// sound store.
TEST(SettingsStore, DamagedOrTruncatedStoreReadsAsDefaultsAndIsKept) {
  XdgSandbox box;
  ASSERT_TRUE(write_setting(kKey, "Directory", "/opt/Quirvana/"));
  ASSERT_TRUE(write_setting(kKey, "Con_Dir", "/c/"));
  const std::string good = read_file(settings_store_path());
  std::vector<std::string> damaged;
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    damaged.push_back(good.substr(0, cut));  // every truncation, the empty file too
  }
  damaged.push_back("garbage\n");
  damaged.push_back("# VKD settings store 1\nDirectory=/x/\n# end\n");         // value before a key
  damaged.push_back("# VKD settings store 1\n[K]\nDirectory=%G1\n# end\n");   // bad escape
  damaged.push_back("# VKD settings store 1\n[K]\nDirectory /x/\n# end\n");   // no "="
  damaged.push_back("# VKD settings store 1\n[K\n# end\n");                   // open key
  damaged.push_back(std::string("\0\0\0\0", 4));
  for (const std::string& bytes : damaged) {
    // Clearing the folder removes the previous round's .damaged copy, so each round's copy takes
    // that exact name rather than a numbered one.
    std::filesystem::remove_all(box.path("config/VKD"));
    write_file(settings_store_path(), bytes);
    clear_message_log();
    EXPECT_EQ(read_setting(kKey, "Directory"), std::nullopt) << bytes;
    auto log = message_log();
    ASSERT_EQ(log.size(), 1u) << bytes;
    EXPECT_NE(log[0].text.find("is damaged"), std::string::npos);
    EXPECT_NE(log[0].text.find(settings_store_path() + ".damaged"), std::string::npos);
    EXPECT_EQ(read_file(settings_store_path() + ".damaged"), bytes);
    // The store is gone, so further reads are quiet defaults.
    EXPECT_EQ(read_setting(kKey, "Con_Dir"), std::nullopt);
    // No second message: the damaged store was moved aside, so the read above found no store at
    // all.
    EXPECT_EQ(message_log().size(), 1u);
    ASSERT_TRUE(write_setting(kKey, "Directory", "/new/"));
    EXPECT_EQ(read_setting(kKey, "Directory"), "/new/");
  }
}

// Readers keep the last version read; a change by anyone else must still
// be seen at the next read: a same-size edit in place, a new store renamed
// over it by another process, and a store removed.
TEST(SettingsStore, ReadsSeeChangesMadeOutsideThisProcess) {
  XdgSandbox box;
  ASSERT_TRUE(write_setting(kKey, "Directory", "/aaa/"));
  EXPECT_EQ(read_setting(kKey, "Directory"), "/aaa/");
  std::string text = read_file(settings_store_path());
  const auto at = text.find("/aaa/");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "/bbb/");
  write_file(settings_store_path(), text);  // same size, same file
  EXPECT_EQ(read_setting(kKey, "Directory"), "/bbb/");

  const pid_t pid = ::fork();
  // The child writes as a separate process and leaves through _exit, so no test teardown or exit
  // handlers run in it; its exit status carries the write's result.
  if (pid == 0) ::_exit(write_setting(kKey, "Directory", "/ccc/") ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_setting(kKey, "Directory"), "/ccc/");

  // A removed store reads as absent, not as the last value read.
  std::filesystem::remove(settings_store_path());
  EXPECT_EQ(read_setting(kKey, "Directory"), std::nullopt);
}

// File times move in coarse steps: a store rewritten in place at the same
// size right after a read has the same identity as the one read. A store
// changed that recently is never kept, so every read sees every rewrite.
TEST(SettingsStore, ReadsSeeSameSizeRewritesMadeWithinOneClockStep) {
  XdgSandbox box;
  ASSERT_TRUE(write_setting(kKey, "Directory", "/d000/"));
  const std::string text = read_file(settings_store_path());
  const auto at = text.find("/d000/");
  ASSERT_NE(at, std::string::npos);
  int stale = 0;
  // Each round reads first, so the reader holds the current version, then rewrites the file in
  // place at the same size and reads again.
  for (int round = 1; round <= 200; ++round) {
    EXPECT_TRUE(read_setting(kKey, "Directory").has_value());
    char value[8];
    // Six characters like /d000/, so the size never changes: round 7 gives /d007/, and the 8-byte
    // buffer holds the six plus the terminator.
    std::snprintf(value, sizeof value, "/d%03d/", round % 1000);
    std::string changed = text;
    changed.replace(at, 6, value);
    write_file(settings_store_path(), changed);  // same file, same size
    if (read_setting(kKey, "Directory") != std::string(value)) ++stale;
  }
  EXPECT_EQ(stale, 0) << "reads that gave the value before a rewrite";
}

TEST(SettingsStore, WriteOverADamagedStoreKeepsACopyFirst) {
  XdgSandbox box;
  // This store lacks the closing # end line, so it counts as damaged, and a .damaged copy already
  // exists beside it.
  write_file(box.path("config/VKD/settings.txt"), "# VKD settings store 1\n[K]\nA=1\n");
  write_file(box.path("config/VKD/settings.txt.damaged"), "an older damaged store");
  ASSERT_TRUE(write_setting(kKey, "Directory", "/d/"));
  EXPECT_EQ(read_file(box.path("config/VKD/settings.txt.damaged")), "an older damaged store");
  // Before replacing the damaged store, the write copies it to the next free name, .damaged.2, and
  // logs one critical message.
  EXPECT_EQ(read_file(box.path("config/VKD/settings.txt.damaged.2")),
            "# VKD settings store 1\n[K]\nA=1\n");
  EXPECT_EQ(read_setting(kKey, "Directory"), "/d/");
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_EQ(message_log()[0].icon, MessageIcon::Critical);
}

TEST(SettingsStore, TwoProcessesWritingAtOnceKeepEveryValue) {
  XdgSandbox box;
  constexpr int kProcesses = 4;
  constexpr int kValues = 40;
  int go[2];
  // The pipe is a start gate: each child blocks reading it until the parent closes its write end.
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Each child closes its own write end first; otherwise that open end would keep its read from
    // ever reaching end of file.
    if (pid == 0) {
      ::close(go[1]);
      char c;
      // End of file returns 0 and releases the child; only a failed read exits with 3.
      if (::read(go[0], &c, 1) < 0) ::_exit(3);  // start together
      for (int i = 0; i < kValues; ++i) {
        std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        // Names differ across children, so all 160 values must survive the concurrent writes.
        if (!write_setting(kKey, name, "value " + name)) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // releases every child at once
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kValues; ++i) {
      std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      EXPECT_EQ(read_setting(kKey, name), "value " + name);
    }
  }
  EXPECT_TRUE(message_log().empty());
}

}  // namespace
}  // namespace brivane

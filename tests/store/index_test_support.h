// Helpers of the index engine tests: a temporary folder, a command runner
// and a simple record file (fixed records holding their key values).
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_log.h"
#include "store/index_engine.h"
#include "store/index_file.h"
#include "store/index_format.h"

namespace brivane::testing_index {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/bvc_test_XXXXXX";
    path_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Outcome {
  std::int16_t status;
  std::int32_t record;
};

inline Outcome run(IndexEngine& e, const std::string& command, std::int32_t record = -7) {
  std::int16_t status = -1;
  e.Execute(command, record, status);
  return {status, record};
}

// Record file of fixed records: three keys of 12, 16 and 12 characters.
// Record r lies at (r - 1) * 40; a record whose first byte is '*' is
// cancelled (stands for "ANULADO").
struct RecordFile {
  static constexpr std::size_t kLength = 40;
  std::string path;

  std::vector<std::string> keys_of(const char* rec) const {
    return {std::string(rec, 12), std::string(rec + 12, 16), std::string(rec + 28, 12)};
  }
  static std::string make(const std::string& k1, const std::string& k2, const std::string& k3) {
    auto pad = [](std::string s, std::size_t n) {
      s.resize(n, ' ');
      return s;
    };
    return pad(k1, 12) + pad(k2, 16) + pad(k3, 12);
  }
  std::string contents() const {
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
      std::fclose(f);
    }
    return data;
  }
  // Live records: record number -> keys.
  std::map<std::uint32_t, std::vector<std::string>> live() const {
    std::map<std::uint32_t, std::vector<std::string>> out;
    const std::string data = contents();
    for (std::size_t r = 0; (r + 1) * kLength <= data.size(); ++r) {
      const char* rec = data.data() + r * kLength;
      if (rec[0] == '*') continue;
      out[static_cast<std::uint32_t>(r + 1)] = keys_of(rec);
    }
    return out;
  }
  std::uint32_t slots() const { return static_cast<std::uint32_t>(contents().size() / kLength); }

  RebuildSource source() const {
    RebuildSource s;
    const RecordFile self = *this;
    s.for_each_live = [self](const RebuildSource::Emit& emit) {
      for (auto& [r, keys] : self.live()) {
        std::string_view v[3] = {keys[0], keys[1], keys[2]};
        emit(r, v);
      }
    };
    s.live_count = [self] { return static_cast<std::uint64_t>(self.live().size()); };
    s.highest_record = [self] { return self.slots(); };
    s.key_length = 16;
    s.key_count = 3;
    return s;
  }
  // The source as the record layer registers it: live records with their
  // keys, and as the highest record the number of records in the file,
  // cancelled ones included; no count of live records (a real record file
  // cannot give one without reading every record).
  RebuildSource record_layer_source() const {
    RebuildSource s = source();
    s.live_count = nullptr;
    return s;
  }
};

// Every entry of key k of table f in walking order: (stored key, record).
inline std::vector<std::pair<std::string, std::int32_t>> walk(IndexEngine& e, int k, int f) {
  std::vector<std::pair<std::string, std::int32_t>> out;
  Outcome o = run(e, "F\\" + std::to_string(k) + "\\" + std::to_string(f));
  while (o.status == 0) {
    out.emplace_back("", o.record);
    o = run(e, "N\\" + std::to_string(f));
  }
  return out;
}

// Expected walk of key k (0-based) of the live records: ordered by the key
// without trailing blanks, then record number.
inline std::vector<std::pair<std::string, std::int32_t>> expected_walk(
    const std::map<std::uint32_t, std::vector<std::string>>& live, int k) {
  std::vector<std::tuple<std::string, std::int32_t>> v;
  for (auto& [r, keys] : live) {
    std::string s = keys[static_cast<std::size_t>(k)];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    v.emplace_back(s, static_cast<std::int32_t>(r));
  }
  std::sort(v.begin(), v.end());
  std::vector<std::pair<std::string, std::int32_t>> out;
  for (auto& [s, r] : v) out.emplace_back("", r);
  return out;
}

// The tables of these tests: number 2, three keys of at most 16 bytes.
constexpr int kTable = 2;

inline std::string open_cmd(const std::string& p) { return "/O/" + p + "/" + std::to_string(kTable); }
inline std::string create_cmd(const std::string& p) {
  return "/C/" + p + "/ 16/ 3/A/ " + std::to_string(kTable);
}
inline std::string insert_cmd(const std::vector<std::string>& keys) {
  return "I\\" + std::to_string(kTable) + "\\" + keys[0] + "\\" + keys[1] + "\\" + keys[2];
}

// The three key values of record r.
inline std::vector<std::string> keys_for(std::uint32_t r) {
  char k1[32], k2[32], k3[32];
  std::snprintf(k1, sizeof k1, "B%05u%06u", r / 5, r);
  std::snprintf(k2, sizeof k2, "43%08u%06u", (r * 7919u) % 97u, r / 5);
  std::snprintf(k3, sizeof k3, "REF%u", r % 13);
  return {k1, k2, k3};
}

inline void append(const RecordFile& rf, const std::string& rec) {
  std::ofstream(rf.path, std::ios::binary | std::ios::app) << rec;
}

// Every key of the index of table kTable equals the live records.
inline void expect_matches(IndexEngine& e, const RecordFile& rf) {
  const auto live = rf.live();
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(walk(e, k, kTable), expected_walk(live, k - 1)) << "key " << k;
}

// Forks a writer that opens the index at `path` and adds records to rf
// (each written at its slot, then entered in the index) until it is
// killed; once its stream has started (slow under sanitizers), kills it at
// a random moment. False when the writer stopped by itself.
inline bool kill_a_writer(const RecordFile& rf, const std::string& path, std::mt19937& rng) {
  const std::uint32_t before = rf.slots();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    IndexEngine w;
    w.set_rebuild_source(TableNo{kTable}, rf.source());
    if (run(w, open_cmd(path)).status != 0) ::_exit(3);
    // Each record goes to its slot: a kill between the two pages a record
    // straddles leaves a torn tail, which the next record overwrites
    // (appending after it would shift every later record).
    const int fd = ::open(rf.path.c_str(), O_WRONLY | O_CREAT, 0644);
    for (;;) {
      const std::uint32_t r = rf.slots() + 1;
      const auto k = keys_for(r);
      const std::string rec = RecordFile::make(k[0], k[1], k[2]);
      const off_t at = static_cast<off_t>(r - 1) * static_cast<off_t>(RecordFile::kLength);
      if (::pwrite(fd, rec.data(), rec.size(), at) != static_cast<ssize_t>(rec.size())) ::_exit(4);
      if (run(w, insert_cmd(k)).record != static_cast<std::int32_t>(r)) ::_exit(5);
    }
  }
  for (int wait = 0; wait < 4000 && rf.slots() <= before; ++wait) ::usleep(500);
  ::usleep(rng() % 8000);
  ::kill(child, SIGKILL);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  EXPECT_TRUE(WIFSIGNALED(wstatus)) << "writer stopped by itself with " << WEXITSTATUS(wstatus);
  return WIFSIGNALED(wstatus);
}

// A table of 3,000 records, every tenth cancelled as the record layer
// cancels (D, then the mark), its index built through commands.
class TableWithCancelled : public ::testing::Test {
 public:
  void SetUp() override {
    set_message_echo(false);
    clear_message_log();
    rf_.path = dir_.file("EXTRA01.BVD");
    path_ = dir_.file("EXTRA01.BVC");
    IndexEngine e;
    ASSERT_EQ(run(e, create_cmd(path_)).status, 0);
    for (std::uint32_t r = 1; r <= 3000; ++r) {
      const auto k = keys_for(r);
      append(rf_, RecordFile::make(k[0], k[1], k[2]));
      ASSERT_EQ(run(e, insert_cmd(k)).record, static_cast<std::int32_t>(r));
    }
    std::string data = rf_.contents();
    for (std::uint32_t r = 10; r <= 3000; r += 10) {
      const auto k = keys_for(r);
      ASSERT_EQ(run(e, "D\\" + std::to_string(r) + "\\Y\\ 2\\" + k[0] + "\\" + k[1] + "\\" + k[2]).status, 0);
      data[(r - 1) * RecordFile::kLength] = '*';
    }
    std::ofstream(rf_.path, std::ios::binary | std::ios::trunc) << data;
  }
  bool rebuilt_message() const {
    for (auto& m : message_log())
      if (m.text.find("reconstruido") != std::string::npos) return true;
    return false;
  }
  TempDir dir_;
  RecordFile rf_;
  std::string path_;
};

// A damaged index opened (`opened`) by an engine without a rebuild source
// gives a status, never wrong answers: 29 at once, or a walk of some key
// fails and an add answers 29.
inline void expect_damage_reported(IndexEngine& e, const Outcome& opened) {
  if (opened.status != 0) {
    EXPECT_EQ(opened.status, 29);
    return;
  }
  bool failed = false;
  for (int k = 1; k <= 3 && !failed; ++k) {
    auto w = run(e, "F\\" + std::to_string(k) + "\\" + std::to_string(kTable));
    while (w.status == 0) w = run(e, "N\\" + std::to_string(kTable));
    failed = w.status != 14;
  }
  EXPECT_TRUE(failed) << "damage went unnoticed";
  EXPECT_EQ(run(e, insert_cmd(keys_for(1))).status, 29);
}

// Waits for two writer children, each of which must exit with 0, and
// gathers the "record key" lines they logged in dir's log0 and log1; no
// record number may come twice.
inline std::map<std::int32_t, std::string> records_handed_out(const TempDir& dir, const pid_t (&children)[2]) {
  for (pid_t c : children) {
    int wstatus = 0;
    ::waitpid(c, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "writer " << c << " failed";
  }
  std::map<std::int32_t, std::string> written;
  for (int w = 0; w < 2; ++w) {
    std::ifstream log(dir.file("log" + std::to_string(w)));
    std::int32_t r;
    std::string k;
    while (log >> r >> k) EXPECT_TRUE(written.emplace(r, k).second) << "record " << r << " handed out twice";
  }
  return written;
}

// The index file at `path` passes the whole-file structure check; the
// problems found otherwise.
inline ::testing::AssertionResult index_sound(const std::string& path) {
  const IntegrityReport report = integrity_check(path);
  if (report.sound()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << path << " is damaged:";
  for (const std::string& p : report.problems) failure << "\n  " << p;
  return failure;
}

// Writes `bytes` over the file at `path` from offset `at`.
inline void overwrite(const std::string& path, std::size_t at, const std::string& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f << bytes;
}

// Damage another program (or a stopped machine, or a killed writer) may
// leave in an index file of `size` bytes.
struct IndexDamage {
  const char* what;
  std::function<void(const std::string& path)> apply;
};

inline std::vector<IndexDamage> index_damages(std::size_t size) {
  return {
      {"garbled header", [](const std::string& p) { overwrite(p, 4, "garbage!"); }},
      {"zeroed header", [](const std::string& p) { overwrite(p, 0, std::string(256, '\0')); }},
      {"truncated to half", [size](const std::string& p) { std::filesystem::resize_file(p, size / 2); }},
      {"truncated to 10 bytes", [](const std::string& p) { std::filesystem::resize_file(p, 10); }},
      {"empty file", [](const std::string& p) { std::filesystem::resize_file(p, 0); }},
      {"garbled page", [size](const std::string& p) { overwrite(p, size / 2 + 100, "XXXXXXXXXXXXXXXX"); }},
      {"garbled last page", [size](const std::string& p) { overwrite(p, size - 50, "XXXX"); }},
      {"unfinished change", [](const std::string& p) {
         // The flag alone, header checksum kept valid: as a killed writer leaves it.
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         std::uint8_t h[256];
         f.read(reinterpret_cast<char*>(h), 256);
         bvc::Header hd;
         ASSERT_TRUE(bvc::decode_header(h, hd));
         hd.unfinished = 1;
         bvc::encode_header(hd, h);
         f.seekp(0);
         f.write(reinterpret_cast<char*>(h), 256);
       }},
  };
}

}  // namespace brivane::testing_index

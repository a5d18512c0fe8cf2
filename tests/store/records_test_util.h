// Helpers of the record layer tests: definition files built record by
// record, and a temporary installation with the process state pointed at it
// and the company's place at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/message_log.h"
#include "store/company_place.h"
#include "store/index_engine.h"
#include "store/server_state.h"
#include "store/settings_startup.h"
#include "store/table_definition.h"

namespace brivane {

// Builds definition files record by record.
struct DefinitionBuilder {
  std::string bytes;

  static std::string record(std::string_view text) {
    std::string r(text);
    r.resize(kDefinitionRecord, ' ');
    return r;
  }
  DefinitionBuilder& header(const char* count, const char* title = "PRUEBA") {
    std::string r = record("");
    r.replace(0, 2, count);
    r.replace(8, std::strlen(title), title);
    bytes += r;
    return *this;
  }
  DefinitionBuilder& field(const char* len, const char* type, const char* name,
                           const char* number) {
    std::string r = record("");
    r.replace(4, 2, len);
    r.replace(6, 2, type);
    r.replace(8, std::strlen(name), name);
    r.replace(31, 2, number);
    bytes += r;
    return *this;
  }
  DefinitionBuilder& key(const char* ik, const char* pos, const char* start, const char* len,
                         const char* number = "  ") {
    std::string r = record("");
    r.replace(0, 2, ik);
    r.replace(2, 2, pos);
    r.replace(4, 2, start);
    r.replace(6, 2, len);
    r.replace(31, 2, number);
    bytes += r;
    return *this;
  }
  DefinitionBuilder& raw(std::string r) {
    bytes += record(r);
    return *this;
  }
};


inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A temporary program folder and company folder (company "01", the place
// `company`), settings and data homes pointed into it; every numbered file and index closed and
// the table registry emptied before and after.
class RecordsFixture : public ::testing::Test {
 protected:
  std::filesystem::path root, prog, data;
  CompanyPlace company;  // company "01" in `data`

  void SetUp() override {
    char tmpl[] = "/tmp/brivane-records-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    prog = root / "prog";
    data = root / "data";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(data);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    set_message_echo(false);
    reset_state();
    InicioServidor();
    ServerState& s = server_state();
    s.carpeta_programa = prog.string() + "/";
    company = CompanyPlace{.folder = data.string() + "/", .code = "01"};
    clear_message_log();
  }

  void TearDown() override {
    reset_state();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  static void reset_state() {
    ServerState& s = server_state();
    s.numbered_files.close_all();
    s.index_command = "K";
    execute_index_command();
    s.tablas = TableRegistry{};
  }

  void define(std::string_view name, std::string_view bytes) {
    write_file(prog / (std::string(name) + ".BVA"), bytes);
  }

  // Texts of the message log, in order.
  static std::vector<std::string> messages() {
    std::vector<std::string> out;
    for (const MessageRecord& m : message_log()) out.push_back(m.text);
    return out;
  }
};

}  // namespace brivane

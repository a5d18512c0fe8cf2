// Fixture of the tests that run the real `brivane serve` (the tool built in
// this tree) and talk to it with the web-only library, as a client of the
// hosted service does.
//
// SetUp lays down, through the program roads_local (full library), a
// reference installation with one company in DATA_DIR/local and copies of it
// in DATA_DIR/web and DATA_DIR/web2, and makes the users file with the
// tool's own `brivane user add` (password on standard input):
//   contable  "clave-contable"  00  folder web
//   revisor   "clave-revisor"   00  folder web2
// serve() starts an instance on 127.0.0.1, port 0, and gives its address.
// Every child process stops with the fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "automation/enlace.h"
#include "support/child_process.h"
#include "support/temp_root.h"

namespace brivane::testing_support {

class ServeToolFixture : public ::testing::Test {
 protected:
  static constexpr const char* kTool = BRIVANE_TOOL_BINARY;
  static constexpr const char* kRoadsLocal = BRIVANE_ROADS_LOCAL;

  void SetUp() override {
    const ProgramRun prepared = run_program({kRoadsLocal, "prepare", root.path().string()});
    ASSERT_EQ(prepared.status, 0) << prepared.out;
    descriptor = prepared.out.substr(0, prepared.out.find('\n'));
    ASSERT_FALSE(descriptor.empty());
    for (const auto& [user, folder] : {std::pair{"contable", "web"}, std::pair{"revisor", "web2"}}) {
      const ProgramRun added = run_program(
          {kTool, "user", "add", users.string(), user, "--type", "00", "--folder", folder},
          std::string("clave-") + user + "\n");
      ASSERT_EQ(added.status, 0) << added.out;
    }
  }

  // A `brivane serve` instance over DATA_DIR; its base URL ("" when it did
  // not come up).
  std::string serve(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {kTool, "serve", datos.string(), "--users", users.string(),
                                     "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    servers.push_back(Spawned::run(argv));
    const int port = port_of(servers.back().first_line());
    return port > 0 ? "http://127.0.0.1:" + std::to_string(port) : std::string();
  }

  // A link object of the web-only library logged in at `url` with the
  // company of `user`'s folder open.
  std::shared_ptr<Enlace> web_client(const std::string& url, const std::string& user = "contable") {
    std::shared_ptr<Enlace> e = create_enlace();
    e->call("Login", {Variant(user), Variant("clave-" + user), Variant(url)});
    e->call("AbrirEmpresa", {Variant(descriptor), Variant("")});
    return e;
  }

  TempRoot root{"serve_tool"};
  std::filesystem::path datos = root.path() / "datos";
  std::filesystem::path users = root.path() / "users";
  std::string descriptor;      // "Libros.BVT", the same in every folder
  std::list<Spawned> servers;  // stopped (SIGTERM) with the fixture
};

}  // namespace brivane::testing_support

// The local road of the differential tests against a spawned `brivane serve`,
// as a program of the full library (the tests themselves link the web-only
// one, and the two libraries cannot share a process).
//
//   roads_local prepare ROOT
//       lays down a reference installation (ROOT/prog, data folder
//       ROOT/datos), makes one company in ROOT/datos/local and copies it to
//       ROOT/datos/web and ROOT/datos/web2; prints the descriptor's file
//       name ("Libros.BVT").
//   roads_local session DESCRIPTOR USER OUT
//       opens the company locally as USER (the login name the service gives
//       the same posting), runs the scripted session (roads_session.h) and
//       writes each step's text to OUT as "LENGTH\n" followed by the text.
//
// Both run with the caller's XDG_CONFIG_HOME and XDG_DATA_HOME, so that the
// service and the tests see the installation made here.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "automation/enlace.h"
#include "companies/company_open.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "platform/message_log.h"
#include "service/roads_session.h"
#include "store/installation.h"

namespace fs = std::filesystem;
using namespace brivane;

namespace {

int prepare(const fs::path& root) {
  const fs::path datos = root / "datos";
  raise_if_failed(install_reference((root / "prog").string(), datos.string()));
  fs::create_directories(datos / "local");
  std::string descriptor;
  {
    std::shared_ptr<Enlace> maker = create_enlace();
    std::string pw = "/C /A:13 /N:12000 /Z:1";
    abrir_empresa_local(maker->state(), (datos / "local" / "Libros").string(), pw);
    descriptor = fs::path(pw).filename().string();
    cerrar_tablas(maker->state(), true);
  }
  for (const char* copy : {"web", "web2"}) fs::copy(datos / "local", datos / copy, fs::copy_options::recursive);
  std::printf("%s\n", descriptor.c_str());
  return 0;
}

int session(const std::string& descriptor, const std::string& user, const std::string& out_file) {
  std::shared_ptr<Enlace> e = create_enlace();
  e->call("AbrirEmpresa", {Variant(descriptor), Variant("")});
  e->let("Usuario", {Variant(user)});
  const std::vector<std::string> steps = testing_support::roads_session(*e);
  cerrar_tablas(e->state(), true);
  std::ofstream out(out_file, std::ios::binary);
  for (const std::string& s : steps) out << s.size() << '\n' << s;
  return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  set_message_echo(false);
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "prepare" && argc == 3) return prepare(argv[2]);
    if (mode == "session" && argc == 5) return session(argv[2], argv[3], argv[4]);
  } catch (const AutomationError& e) {
    std::fprintf(stderr, "roads_local: error %u: %s\n", e.number(), e.description().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "roads_local: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: roads_local prepare ROOT | session DESCRIPTOR USER OUT\n");
  return 2;
}

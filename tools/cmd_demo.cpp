// brivane demo: shows what the server does on a reference installation laid
// down in a temporary folder. The demo's settings live in that folder too
// (XDG_CONFIG_HOME and XDG_DATA_HOME point into it), so nothing of the
// user's own settings or folders is read or written.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "automation/enlace.h"
#include "commands.h"
#include "platform/automation_error.h"
#include "platform/collection.h"
#include "platform/message_log.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/installation.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "platform/cp1252.h"

namespace brivane::tool {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void show_chart(int limit) {
  ServerState& st = server_state();
  int shown = 0, total = 0;
  st.index_command = "F\\1\\1\\";
  for (std::int16_t status = execute_index_command(); status == 0;
       st.index_command = "N\\1", status = execute_index_command()) {
    ++total;
    if (shown >= limit) continue;
    LeerRegistro(tabla::kPlan, st.index_record);
    std::printf("    %-10s %s\n", trim(Campo(tabla::kPlan, 1)).c_str(),
                cp1252_to_utf8(trim(Campo(tabla::kPlan, 2))).c_str());
    ++shown;
  }
  std::printf("    ... %d accounts in all\n", total);
}

}  // namespace

int cmd_demo(int argc, char** argv) {
  const char* usage =
      "usage: brivane demo [--keep]\n\n"
      "Creates a temporary folder, lays down a reference installation there, creates and\n"
      "opens a company through the link object as a client would, and shows its state.\n"
      "Nothing outside the temporary folder is touched. --keep leaves the folder in place.\n";
  if (wants_help(argc, argv, usage)) return 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--keep") keep = true;
    else return usage_error("demo", "unknown argument");
  }
  char tmpl[] = "/tmp/brivane-demo-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    std::perror("brivane demo: cannot create a temporary folder");
    return 1;
  }
  const std::filesystem::path root = tmpl;
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  set_message_echo(false);
  int rc = 0;
  try {
    std::printf("Brivane automation server %s\n\n", BRIVANE_VERSION_TEXT);
    InstallReport r = install_reference((root / "programa").string(), (root / "datos").string());
    std::printf("Reference installation in %s: %zu files\n", root.c_str(), r.files.size());
    std::printf("  program folder %s\n  data folder    %s\n\n", r.program_dir.c_str(),
                r.data_dir.c_str());

    auto e = create_enlace();
    std::printf("A new link object: VERSION %s, Usuario %s, %d companies, ContadorPlan %d\n",
                e->call("VERSION").to_text().c_str(), e->get("Usuario").to_text().c_str(),
                e->get("Empresas").to_object()->get("Count").to_int32(),
                e->get("ContadorPlan").to_int32());

    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char year[8];
    std::snprintf(year, sizeof year, "%02d", (tm.tm_year + 1900) % 100);
    const std::string path = e->call("CrearEmpresa", {Variant("Demostracion")}).to_text();
    std::printf("CrearEmpresa(\"Demostracion\") -> %s\n", path.c_str());
    e->call("AbrirEmpresa", {Variant(path), Variant("")});
    std::printf("AbrirEmpresa: company %s, fiscal year %s opening in month %s, levels %s\n",
                e->call("NumeroEmpresa").to_text().c_str(), e->call("año").to_text().c_str(),
                e->call("MesInicioEjercicio").to_text().c_str(),
                e->get("Config", {Variant("NIVEL")}).to_text().c_str());
    e->let("Fecha", {Variant(std::string("31/12/") + year)});
    std::printf("Fecha = 31/12/%s -> stored, reads back %s\n", year, e->get("Fecha").to_text().c_str());
    e->let("Config", {Variant("NIF"), Variant("B12345678")});
    std::printf("Config(\"NIF\") = %s\n", trim(e->get("Config", {Variant("NIF")}).to_text()).c_str());
    auto config = e->get("LeerConfig").to_object();
    std::printf("LeerConfig: %d configuration values\n\n", config->get("Count").to_int32());

    server_state().empresa_activa = e->call("NumeroEmpresa").to_text();
    server_state().carpeta_activa = r.data_dir;
    AbrirTablasEmpresa(1);
    std::printf("Chart of accounts of the company (copied from the default chart):\n");
    show_chart(12);
    std::printf("Base currency of the company: %s, %d decimals\n",
                server_state().monedas.codigos[0].c_str(), server_state().monedas.decimales[0]);
    e->call("CerrarEmpresa");

    try {
      e->call("LeerPlan", {Variant("4*")});
    } catch (const AutomationError& err) {
      std::printf("\nAfter CerrarEmpresa, LeerPlan(\"4*\") raises 0x%08X \"%s\"\n", err.number(),
                  err.description().c_str());
    }
  } catch (const AutomationError& err) {
    std::fprintf(stderr, "brivane demo: %s (error %u)\n", err.description().c_str(), err.number());
    rc = 1;
  }
  if (keep) {
    std::printf("\nThe demo's folder is kept: %s\n", root.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return rc;
}

}  // namespace brivane::tool

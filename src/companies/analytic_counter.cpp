#include "companies/analytic_counter.h"

#include "companies/descriptor.h"
#include "platform/automation_error.h"
#include "platform/numbered_files.h"
#include "platform/variant.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/record_file.h"
#include "store/server_state.h"

namespace brivane {
namespace {

std::string six_digits(long long n) {
  std::string s = std::to_string(n % 1000000);
  return std::string(6 - s.size(), '0') + s;
}

long long val(std::string_view s) {
  double d = 0;
  return leading_number(s, d) ? static_cast<long long>(d) : 0;
}

}  // namespace

std::string SiguienteAnalitico(std::string_view descriptor) {
  ServerState& st = server_state();
  const ConfigField* f = campo_config("CONTADORANALITICA");
  const std::uint64_t at = static_cast<std::uint64_t>(f->position - 1);
  NumberedFiles& files = st.numbered_files;
  const bool lock = st.tablas.empresa_abierta;
  std::string counter;
  int n = 0;
  try {
    n = files.free_number();
    files.open(n, descriptor, OpenMode{FileAccess::ReadWrite, FileShare::Shared});
  } catch (const AutomationError&) {
    return counter;
  }
  try {
    if (lock) files.lock_range(n, 0, 1);
    std::string stored(6, '0');
    files.read_at(n, at, stored.data(), stored.size());
    counter = six_digits(val(stored) + 1);
    st.index_command = "S\\3\\10\\" + counter;
    if (execute_index_command() == 0) {
      st.index_command = "L\\3\\10";
      if (execute_index_command() == 0) {
        const int p = Tabla(tabla::kAnalitica).def.position_of(18);
        counter = six_digits(val(LeerCampoTexto(tabla::kAnalitica, st.index_record, p)) + 1);
      }
    }
    files.write_at(n, at, counter.data(), counter.size());
  } catch (const AutomationError&) {
    // The steps left are skipped; the lock and the file are let go below.
  }
  try {
    if (lock) files.unlock_range(n, 0, 1);
  } catch (const AutomationError&) {
  }
  files.close(n);
  return counter;
}

}  // namespace brivane

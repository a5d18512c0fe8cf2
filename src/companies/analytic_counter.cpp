#include "companies/analytic_counter.h"

#include "companies/descriptor_counter.h"
#include "platform/automation_error.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/record_file.h"
#include "store/server_state.h"

namespace brivane {

std::string SiguienteAnalitico(std::string_view descriptor) {
  ServerState& st = server_state();
  try {
    return avanzar_contador(descriptor, "CONTADORANALITICA", st.tablas.empresa_abierta,
                          [&st](const std::string& stored) {
                            std::string counter = seis_digitos(valor_contador(stored) + 1);
                            st.index_command = "S\\3\\10\\" + counter;
                            if (execute_index_command() == 0) {
                              st.index_command = "L\\3\\10";
                              if (execute_index_command() == 0) {
                                const int p = Tabla(tabla::kAnalitica).def.position_of(18);
                                counter = seis_digitos(valor_contador(LeerCampoTexto(
                                                           tabla::kAnalitica, st.index_record, p)) +
                                                       1);
                              }
                            }
                            return counter;
                          });
  } catch (const AutomationError&) {
    return {};  // the line is written without an analytic number
  }
}

}  // namespace brivane

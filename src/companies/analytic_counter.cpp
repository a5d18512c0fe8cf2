#include "companies/analytic_counter.h"

#include "companies/descriptor_counter.h"
#include "link/store_failures.h"
#include "platform/automation_error.h"
#include "store/company_tables.h"
#include "store/index_engine.h"
#include "store/record_file.h"
#include "store/server_state.h"

namespace brivane {

std::string SiguienteAnalitico(std::string_view descriptor) {
  ServerState& st = server_state();
  // A counter that cannot be drawn (the descriptor or table 10 refused)
  // raises: a line written without its analytic number would lose its
  // analytic lines, and the posting would end with an error about them that
  // names the wrong cause.
  return avanzar_contador(descriptor, "CONTADORANALITICA", st.tablas.empresa_abierta,
                          [](const std::string& stored) {
                            std::string counter = seis_digitos(valor_contador(stored) + 1);
                            IndexEngine& engine = process_index_engine();
                            const IndexKey by_number{.table = TableNo{tabla::kAnalitica}, .key = KeyNo{3}};
                            if (engine.seek(by_number, counter).ok()) {
                              // Taken: one above the highest number given so far.
                              const IndexResult highest = engine.last(by_number);
                              if (highest.ok()) {
                                const FieldNo p{value_or_raise(Tabla(TableNo{tabla::kAnalitica}))->def.position_of(18)};
                                std::string stored_highest;
                                raise_if_failed(
                                    LeerCampoTexto(TableNo{tabla::kAnalitica}, highest.record, p, stored_highest));
                                counter = seis_digitos(valor_contador(stored_highest) + 1);
                              }
                            }
                            return counter;
                          });
}

}  // namespace brivane

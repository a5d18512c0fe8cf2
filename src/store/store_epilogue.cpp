#include "store/store_epilogue.h"

#include "store/index_engine.h"
#include "store/server_state.h"

namespace brivane {

void store_close_numbered_files() noexcept {
  ServerState& s = server_state();
  ++s.cierres_archivos;
  try {
    s.numbered_files.close_all();
  } catch (...) {
    // Closing never fails the operation it ends.
  }
}

void store_index_release() noexcept {
#ifndef BRIVANE_WEB_ONLY
  ServerState& s = server_state();
  ++s.comandos_k;
  if (!s.index_engine) return;  // nothing was ever opened
  try {
    s.index_engine->release_all();
  } catch (...) {
  }
#endif
}

}  // namespace brivane

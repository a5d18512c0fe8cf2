#include "store/store_epilogue.h"

#include "store/server_state.h"

namespace brivane {

// The record layer and the index engine hook their closing in here: this
// file only counts the requests until the numbered files and the index
// engine exist.

void store_close_numbered_files() noexcept { ++server_state().cierres_archivos; }

void store_index_release() noexcept {
#ifndef BRIVANE_WEB_ONLY
  ++server_state().comandos_k;
#endif
}

}  // namespace brivane

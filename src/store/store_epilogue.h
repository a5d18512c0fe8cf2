// Closing the local store: what the link object asks of the store at the
// end of an operation (the epilogue) and when it goes away.
//
// The link object calls these two and nothing else of the store to close:
// - store_close_numbered_files(): close every open numbered file of the
//   process (the record files of every table, the company descriptor ...).
// - store_index_release(): send the command "K" to the one index engine of
//   the process, which lets go of its index files.
// The epilogue calls them in that order; a link object's destruction calls
// them the other way round. Both are safe to call when nothing is open and
// never raise. In the web-only build the index engine is absent and
// store_index_release() does nothing.
//
// Each call is counted in ServerState (cierres_archivos, comandos_k) so that
// a caller can see whether the local store was touched at all.
#pragma once

namespace brivane {

void store_close_numbered_files() noexcept;
void store_index_release() noexcept;

}  // namespace brivane

/*
 * Runs the prologue and epilogue of a link object's operations and keeps the entry-builder state.
 * comprobar_empresa refuses an operation when no company is open, and on the local road it calls
 * recover_company when journal_left_behind() reports true. cerrar_tablas runs after each operation
 * to close the store's files and index; when asked, it also forgets the company and empties the
 * builder. release_link closes everything when the object goes away. escribir_campo fills a
 * pre-sized tab-separated buffer one field at a time.
 */
#include "link/link_lifecycle.h"

#include "link/errors.h"
#include "platform/automation_error.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "store/store_epilogue.h"
#include "store/write_unit.h"

namespace brivane {

void empresa_no_abierta() { raise_error(Err::EmpresaNoAbierta); }

void comprobar_empresa(const LinkState& s) {
  if (!s.company_open()) empresa_no_abierta();
#ifndef BRIVANE_WEB_ONLY
  // The recovery gets this object's folder and code, so it works on this company only, and it
  // finishes before the caller's operation goes on.
  if (!s.modo_web && journal_left_behind()) recover_company(s.carpeta_empresa, s.codigo_empresa);
#endif
}

void cerrar_tablas(LinkState& s, bool olvidar_empresa) {
#ifndef BRIVANE_WEB_ONLY
  if (!s.modo_web) {
    store_close_numbered_files();
    store_index_release();
  }
#endif
  if (olvidar_empresa) {
#ifndef BRIVANE_WEB_ONLY
    // The kept readers and tables are dropped only when the company is forgotten; the
    // per-operation epilogue (false) leaves them open for the next operation.
    server_state().kept_entry_readers.reset();
    close_kept_tables();
#endif
    s.codigo_empresa.clear();
    limpiar_asiento(s);
  }
}

void cerrar_empresa(LinkState& s) { cerrar_tablas(s, true); }

void release_link(LinkState&) noexcept {
#ifndef BRIVANE_WEB_ONLY
  // The order is the reverse of cerrar_tablas: the index is released before the numbered files are
  // closed.
  server_state().kept_entry_readers.reset();
  close_kept_tables();
#endif
  store_index_release();
  store_close_numbered_files();
}

void limpiar_asiento(LinkState& s) {
  set_asiento_en_curso(s, false);
  for (ResultSet r : {ResultSet::Apuntes, ResultSet::Iva, ResultSet::Cartera,
                      ResultSet::Analitica, ResultSet::Inmovilizado, ResultSet::DatosGlobales}) {
    // A set that was never used has count 0 and is skipped, so emptying the builder creates no
    // collections.
    if (s.count(r) > 0) s.collection(r).clear();
  }
}

Variant asiento_en_curso(const LinkState& s) { return Variant(s.asiento_en_curso); }

void set_asiento_en_curso(LinkState& s, bool value) {
  // Only a change from false to true empties the builder. limpiar_asiento calls this setter with
  // false, so the two functions never recurse.
  if (!s.asiento_en_curso && value) limpiar_asiento(s);
  s.asiento_en_curso = value;
}

void escribir_campo(std::int32_t& position, std::string& buffer, std::string_view text,
                    bool end_of_line) {
  // The field and its separator occupy text.size() + 1 bytes from position.
  if (position < 1 || static_cast<std::size_t>(position - 1) + text.size() + 1 > buffer.size()) {
    raise_platform(PlatformError::InvalidCall, "EscribirCampo");
  }
  // Example: position 3, text "ab", buffer of 5 bytes gives (3-1)+2+1 = 5, which fits; bytes 2 and
  // 3 become "ab", byte 4 becomes the separator and position becomes 6.
  const std::size_t at = static_cast<std::size_t>(position - 1);
  buffer.replace(at, text.size(), text);
  buffer[at + text.size()] = end_of_line ? '\r' : '\t';
  position += static_cast<std::int32_t>(text.size()) + 1;
}

}  // namespace brivane

// The working data of one posting and the slot helpers its steps share.
// Internal to the posting (posting*.cpp).
//
// Slots are addressed by field number (the definition's map turns it into a
// position). Texts from clients are UTF-8 and go into the slots as
// Windows-1252, laid into the field's width; numbers go in as plain number
// text; stored dates and raw field bytes go in unchanged.
//
// Invariants:
// - Each record is built on freshly blanked slots (limpiar_slots), so no
//   value of a record read or written earlier reaches it.
// - `pendiente` holds the last consistency problem met; `no_grabados` every
//   record that was not written, in posting order.
// - An element of `analiticas` names a written entry line (registro > 0).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/errors.h"
#include "link/link_state.h"
#include "entries/posting.h"
#include "store/balance_upkeep.h"
#include "store/number_text.h"

namespace brivane {
class TableReader;
}  // namespace brivane

namespace brivane::posting {

// A written entry line whose account takes analytic lines.
struct LineaAnalitica {
  std::string cuenta;    // field 2 as written (1252, in width)
  double importe = 0;    // its base-currency amount (field 6)
  double asignado = 0;   // base-currency amount of the analytic lines given to it
  std::int32_t registro = 0;
};

struct PostingRun {
  LinkState& s;
  const PostingOptions& opciones;
  std::string canal;        // CanalTrabajo, three digits
  std::string ranura;       // currency slot digit, or empty
  std::string hoy;          // today's date, stored form
  TableReader* lector_apuntes = nullptr;  // the "EXTRA" reader for notes

  struct Pendiente {
    Err id;
    std::string valor;
  };
  std::optional<Pendiente> pendiente;
  std::vector<std::string> no_grabados;
  std::vector<LineaAnalitica> analiticas;
  TotalesEmpresa totales;  // the lines' company totals, written after them

  void pendiente_error(Err id, std::string valor = {}) { pendiente = Pendiente{id, std::move(valor)}; }

  // Adds the slots of table n as a new record; when it is not written,
  // `que` (UTF-8, "el apunte 2 (cuenta 4300001)") joins no_grabados.
  // `kept`: positions whose file bytes the new record keeps
  // (AltaRegistroConservando).
  std::int32_t alta(TableNo n, std::string que, std::span<const FieldNo> kept = {});
};

// Position of field number k of table n.
int pos(int n, int k);
// Slot of field number k of table n.
std::string& slot(int n, int k);
// Blanks every slot of table n.
void limpiar_slots(int n);
// Client text (UTF-8) into field k, laid into its width.
void poner_texto(int n, int k, std::string_view utf8);
// Raw bytes into field k, laid into its width (stored dates, copied fields).
void poner_bytes(int n, int k, std::string_view bytes);
// Plain number text of v into field k.
void poner_numero(int n, int k, double v, int significant = kDoubleDigits);
// `bytes` laid into the width of field k of table n.
std::string en_ancho(int n, int k, std::string_view bytes);
// Exact search of `clave` on key `key` of table n: the record number or 0.
std::int32_t buscar(int n, int key, std::string_view clave);
// A text without blanks at either end.
std::string sin_blancos(std::string_view t);
// The record layer's slot text (1252) as UTF-8, trailing blanks removed.
std::string texto_de_slot(std::string_view bytes);

// The steps, in posting order.
void grabar_apuntes(PostingRun& run);
void grabar_ivas(PostingRun& run);
void grabar_cartera(PostingRun& run);
void grabar_analiticas(PostingRun& run);

}  // namespace brivane::posting

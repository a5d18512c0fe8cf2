// The steps that open and close the link object's operations, and the
// small state changes every subsystem shares.
//
// A data operation runs:
//   comprobar_empresa(s);              // 50006 when no company is open
//   if (s.modo_web) { ...web road...; return; }   // no epilogue on the web road
//   ...local road through the store...
//   cerrar_tablas(s, false);           // the epilogue
//
// Invariants:
// - comprobar_empresa() changes nothing: it only refuses an operation
//   without a company. The store is told which company to work on by every
//   call that needs one (LinkState::company_place()), never through state
//   of the process, so an operation of one link object cannot reach the
//   files of another object's company.
// - cerrar_tablas() touches the local store only outside web mode, and never
//   in the web-only build; forgetting the company always empties the entry
//   builder.
// - The entry builder is emptied in one order: entry lines, VAT lines,
//   portfolio items, analytic lines, fixed assets, global register.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"
#include "platform/variant.h"

namespace brivane {

// Raises error base + 50006 "Empresa No Abierta ... Abrir Empresa y
// reintentar".
[[noreturn]] void empresa_no_abierta();

// Step 1 of the operation prologue: raises 50006 when no company is open.
void comprobar_empresa(const LinkState& s);

// The operation epilogue. Outside web mode: closes every numbered file of
// the process, then sends "K" to the index engine. With `olvidar_empresa`:
// forgets the company (codigo_empresa empty) and empties the entry builder.
void cerrar_tablas(LinkState& s, bool olvidar_empresa);

// CerrarEmpresa: cerrar_tablas(s, true).
void cerrar_empresa(LinkState& s);

// What a link object does when it goes away: sends "K" to the index engine,
// then closes every numbered file of the process, in both modes. Never
// raises.
void release_link(LinkState& s) noexcept;

// LimpiarAsiento: sets asiento_en_curso to false through the setter, then
// removes every item of the six collections of the entry builder, in order.
void limpiar_asiento(LinkState& s);

// The AsientoEnCurso flag: the getter gives it as a variant; the setter,
// when the flag is false and `value` is true, first empties the builder.
Variant asiento_en_curso(const LinkState& s);
void set_asiento_en_curso(LinkState& s, bool value);

// EscribirCampo: writes `text` into the pre-sized `buffer` at `position`
// (1-based, counting bytes of the UTF-8 text), overwriting, then one
// separator right after it: a tab, or a carriage return when `end_of_line`
// (the end marker was given). Advances `position` by the length of `text`
// plus 1. The buffer never grows: when the text and its separator do not
// fit (or `position` is below 1) it raises 5 "Invalid procedure call or
// argument" and changes neither the buffer nor the position.
void escribir_campo(std::int32_t& position, std::string& buffer, std::string_view text,
                    bool end_of_line = false);

}  // namespace brivane

// Cancelling posted entries on the local road (AnularAsiento,
// AnularApuntePorReferencia, AnularApuntePorRegistro): the records of the
// entry (or line) cancelled, and everything posting derived from them
// moved back.
//
// Invariants:
// - Cancelling moves back exactly what posting moved: each cancelled
//   journal line takes its base-currency amount (field 6) off its account,
//   the summary accounts and the company totals; each cancelled analytic
//   record off its cost centre and summary centres. After a posting and the
//   cancellation of that entry every total is what it was before.
// - Records are cancelled with the record layer's AnularRegistro (keys
//   removed, fields blanked, "ANULADO"), or by the table reader's Delete
//   for records a filter selects, which does the same.
// - Records are found first and cancelled after, so a walk never runs along
//   a key it is changing.
//
// Differences from the plain reading of the operations' contract, on
// purpose:
// - AnularApuntePorReferencia compares the size of the cancelled lines'
//   VAT-account amounts with the VAT book's total (credit lines carry
//   negative amounts, so the signed sum of a sales invoice's VAT would
//   never reach its own quota and only records whose invoice number the
//   reference holds would go).
#pragma once

#include <cstdint>
#include <string>

#include "link/link_state.h"

namespace brivane {

// AnularAsiento after the prologue: `fecha` as the client gave it (checked
// with ValidarFecha), `numero` the entry number. Returns 0; raises base +
// 50010 naming the index status when a removal from an index failed (the
// other records are cancelled all the same).
std::int16_t anular_asiento_local(LinkState& s, const std::string& fecha, const std::string& numero);

// AnularApuntePorReferencia after the prologue: true when the cancelled
// lines balance (or none were found); false for a blank reference.
bool anular_apunte_por_referencia_local(LinkState& s, const std::string& referencia, bool incluir_iva);

// AnularApuntePorRegistro after the prologue; always false.
bool anular_apunte_por_registro_local(LinkState& s, std::int32_t registro, bool incluir_analitica);

}  // namespace brivane

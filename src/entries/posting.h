// Posting an entry (GrabarAsiento) on the local road: the lines of the
// entry builder written into the open company's books.
//
// In order: the entry's currency slot; each entry line into "EXTRA" (a
// missing account is created in "PLANC", the account's analytic flag draws
// an analytic number, notes go through the table reader, a PDF attachment
// is copied beside the company's files, the period totals of the account,
// its summary accounts and the company move); each VAT line into "IVA01"
// (order number per invoice and series, counterpart, type, amounts, the
// long SII texts); each portfolio item into "EFECT"; each analytic line
// into "Anali", matched to a written entry line of its account (cost-centre
// totals move). Then the epilogue closes the files and the builder is
// emptied. The entry's date and number are the link object's working date
// and number; every record of the entry carries both.
//
// Invariants:
// - Nothing is written when no entry is in progress: the result is 0 and
//   the builder is left as it is.
// - Consistency problems do not stop the posting; the last one met is
//   raised after every record is written and the builder is emptied:
//   base + 50007 (a VAT total off by more than 0.02), 50008 (an analytic
//   line with no entry line to go to), 50011 (a VAT type that does not
//   exist), 55000 (an attachment that is not a PDF).
// - A record the index engine refuses is not written, and nothing that
//   belongs to it is applied elsewhere: its notes, attachment and totals
//   are skipped, an entry line that is not written takes no analytic line.
//   The posting writes the rest of the entry and then raises base + 50010
//   naming every record not written (also an attachment that could not be
//   copied). That error outranks the consistency problems: the entry is
//   incomplete, which the client must learn first.
// - Any other failure ends the posting at once with its own error, after
//   the builder is emptied; records written so far stay written, and the
//   counters drawn stay drawn.
// - Period totals move by each line's base-currency amount (field 6), so
//   that every total equals the sum of its lines whatever the currency.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/link_state.h"
#include "store/numbers.h"

namespace brivane {

struct PostingOptions {
  // Adds the value slots of table n as a new record and returns its number,
  // 0 when it was not written. Empty: the record layer's AltaRegistro.
  // Tests put a refusing adder here.
  std::function<std::int32_t(TableNo)> alta_registro;
};

// GrabarAsiento after the operation prologue, outside web mode. Returns 0
// or raises (rules above).
std::int16_t grabar_asiento_local(LinkState& s, const PostingOptions& options = {});

// The same posting inside a write unit the caller already holds (a unit
// inside another is refused), for operations that write more than the
// entry and want it all whole or absent. Every problem is raised before
// it returns, consistency problems and refused records included, so that
// the caller's unit is never committed over an incomplete entry; the
// builder is emptied either way.
void grabar_asiento_en_unidad(LinkState& s, const PostingOptions& options = {});

}  // namespace brivane

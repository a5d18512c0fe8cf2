// LeerCartera, MarcarCartera and AnularCartera on the local road: the
// company's "EFECT" record file walked by the table reader under the
// criteria's filter (portfolio_filter.h).
//
// Each works through the table reader alone: no table set is prepared and
// no epilogue runs. The reader is closed whatever happens.
//
// - leer_cartera_local: a new collection of CarteraClass, one per item that
//   passes, in record order: cartera (field 5), Cuenta (2),
//   FechaVencimiento (1, as stored), NOTAS (4), Importe (6), Marca (7),
//   Fecha (8, as stored), Asiento (9); texts with their trailing blanks.
// - marcar_cartera_local: writes `marca` into field 7 of every item that
//   passes ("-1" included, it is a mark like any other).
// - anular_cartera_local: deletes every item that passes.
// Both writers change all their items in one write unit (write_unit.h):
// a stop or a failure halfway leaves every item as it was. They return
// the number of items marked or deleted (the web roads return what the
// service counts, so a client reads the same kind of number on both).
//
// Errors of the table reader (a file that cannot be opened, a filter it
// refuses) reach the caller unchanged, before anything is written.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/collection.h"
#include "portfolio/portfolio_filter.h"
#include "store/company_place.h"

namespace brivane {

CollectionRef leer_cartera_local(const CompanyPlace& company, const CarteraCriteria& c);
std::int32_t marcar_cartera_local(const CompanyPlace& company, std::string_view marca,
                                  const CarteraCriteria& c);
std::int32_t anular_cartera_local(const CompanyPlace& company, const CarteraCriteria& c);

}  // namespace brivane

// Entry numbers and entry identifiers of the local books.
//
// Entry numbers: the descriptor's "DOCUMENTO" holds the last number drawn;
// drawing adds one and keeps six digits (999999 is followed by 000000).
// A number drawn is consumed at once, whether or not an entry is posted
// with it.
//
// Identifiers: the table "GUID1" of the company (one record per entry
// number, key 1 the number as the client gives it, cut to six characters;
// field 2 the identifier text) is read and written through the table
// reader only.
//
// The readers and writers of the company's tables work on the company
// they are given (its "EXTRA" and "GUID1" files).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/company_place.h"

namespace brivane {

// The next entry number of the company whose descriptor is `descriptor`,
// drawn under the descriptor's lock and written back into "DOCUMENTO".
// Raises the store's error when the descriptor cannot be read or written
// back: a number that was not recorded is never handed out.
std::string siguiente_numero_asiento(std::string_view descriptor);

// GetFechas: the dates on which journal lines of entry `asiento` exist,
// once each, in date order, in the form the link object's Fecha reads
// back (yymmdd, "260203"; the stored form's century letter turned back
// into its digit), so a client can hand them on as it reads them.
std::vector<std::string> fechas_de_asiento(const CompanyPlace& company, std::string_view asiento);

// GetAsientos: the entry numbers (field 1 as stored) that carry identifier
// `guid`, in record order.
std::vector<std::string> asientos_de_identificador(const CompanyPlace& company, std::string_view guid);

// Guid get: the identifier of entry `asiento`, trimmed; "" when it has none.
std::string identificador_de_asiento(const CompanyPlace& company, std::string_view asiento);

// Guid let: sets the identifier of `asiento` to `valor` (adding the record
// when the entry has none), or removes it when `valor` is empty. Raises the
// store's error on failure.
void poner_identificador(const CompanyPlace& company, std::string_view asiento, std::string_view valor);

}  // namespace brivane

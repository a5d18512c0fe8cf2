// LeerCartera, MarcarCartera and AnularCartera on the web road: the
// criteria's filter (portfolio_filter.h) sent to the hosted service with
// the table named "EFECT".
//
//   LeerCartera    BUSCAR        FILTER:<filter>  ARCHIVO=EFECT
//   MarcarCartera  FILTERUPDATE  FILTER:<filter>  CAMPOS:7=<marca>TAB  ARCHIVO=EFECT
//   AnularCartera  FILTERBORRAR  FILTER:<filter>  ARCHIVO=EFECT
//
// The search reply is a header line of field numbers and one LF-ended line
// of TAB-separated cells per item (a CR before the LF is dropped); the
// columns of fields 5, 2, 1, 4, 6, 7, 8, 9 give cartera, Cuenta,
// FechaVencimiento, NOTAS, Importe, Marca, Fecha and Asiento. Empty lines
// are skipped. A line with fewer cells than the header announces raises 9,
// an amount that is not a number 13; nothing is returned then.
//
// The mark goes as one field term: "7=" + marca with every "=" turned into
// "-", then a TAB; a marca of "-1" sends an empty field list. Marking and
// deleting return the leading whole number of the reply (0 when it does
// not begin with one): how many items the service changed.
//
// An error reply raises error base + 50013 with the reply (web_builders.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_state.h"
#include "platform/collection.h"
#include "portfolio/portfolio_filter.h"

namespace brivane {

CollectionRef leer_cartera_web(LinkState& s, const CarteraCriteria& c);
std::int32_t marcar_cartera_web(LinkState& s, std::string_view marca, const CarteraCriteria& c);
std::int32_t anular_cartera_web(LinkState& s, const CarteraCriteria& c);

// The items of a search reply (rules above).
CollectionRef decode_cartera_reply(std::string_view reply);

// The field list that marks items with `marca`.
std::string campos_marca(std::string_view marca);

}  // namespace brivane

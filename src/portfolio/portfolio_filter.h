// The selection of portfolio items ("EFECT") shared by LeerCartera,
// MarcarCartera and AnularCartera on both roads: up to five criteria turned
// into one filter expression, each term only when its criterion is not
// empty, in this order, joined by " AND ":
//
//   CARTERA/BANCO=<cartera>
//   FECHA VENCIMIENTO => <desde>
//   FECHA VENCIMIENTO =< <hasta>
//   CUENTA=<cuenta>
//   ASIENTO CONTABLE=<asiento>
//
// Values go in as the client wrote them (no quotes, no conversion): the
// table reader and the hosted service compare dates in any of the client's
// forms. No criteria: the empty expression, which every item passes.
#pragma once

#include <string>

namespace brivane {

struct CarteraCriteria {
  std::string cartera;
  std::string desde_vencimiento;
  std::string hasta_vencimiento;
  std::string cuenta;
  std::string asiento;
};

std::string filtro_cartera(const CarteraCriteria& c);

}  // namespace brivane

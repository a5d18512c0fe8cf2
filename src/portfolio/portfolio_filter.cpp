/*
 * Builds the portfolio filter expression by appending, for each non-empty criterion in a fixed
 * order, its term name followed by the raw value, with " AND " between terms.
 */
#include "portfolio/portfolio_filter.h"

#include <string_view>

namespace brivane {

std::string filtro_cartera(const CarteraCriteria& c) {
  const std::pair<std::string_view, const std::string*> terms[] = {
      {"CARTERA/BANCO=", &c.cartera},
      {"FECHA VENCIMIENTO => ", &c.desde_vencimiento},
      {"FECHA VENCIMIENTO =< ", &c.hasta_vencimiento},
      {"CUENTA=", &c.cuenta},
      {"ASIENTO CONTABLE=", &c.asiento},
  };
  std::string out;
  for (const auto& [name, value] : terms) {
    if (value->empty()) continue;
    // The separator goes only between terms, so skipped criteria leave no stray AND.
    if (!out.empty()) out += " AND ";
    out += name;
    out += *value;
  }
  return out;
}

}  // namespace brivane

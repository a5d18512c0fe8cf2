/*
 * Rounds amounts half away from zero, to given decimals or to the process's currency digits.
 */
#include "store/rounding.h"

#include <cmath>

#include "store/server_state.h"

namespace brivane {

double redondear(double x, int digits) {
  const double f = std::pow(10.0, digits);
  if (x >= 0) {
    volatile double p = x * f;  // a double, not a wider intermediate
    return std::trunc(p + 0.5) / f;
  }
  // Negative x is rounded by magnitude and negated, so -2.125 to 2 digits gives -2.13.
  volatile double p = -x * f;
  return -std::trunc(p + 0.5) / f;
}

double redondear(double x) { return redondear(x, server_state().digitos_moneda); }

}  // namespace brivane

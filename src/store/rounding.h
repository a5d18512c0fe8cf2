// Rounding of amounts to a number of decimals.
#pragma once

namespace brivane {

// x to `digits` decimals, halves away from zero: with f = 10^digits the
// result is trunc(x*f + 0.5) / f for x >= 0 and -trunc(-x*f + 0.5) / f
// otherwise. The product x*f is rounded to a double before 0.5 is added,
// so redondear(2.125, 2) is 2.13.
double redondear(double x, int digits);

// The same with the currency digits of the process (ServerState).
double redondear(double x);

}  // namespace brivane

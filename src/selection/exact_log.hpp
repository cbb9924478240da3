// The natural logarithm from IEEE arithmetic alone. The C library's log
// may differ in the last bit between machines (it picks a variant by the
// CPU), and what is drawn or estimated with it must not.
#pragma once

#include <cmath>

namespace vorbr::engine {

// log x for x > 0: x = m 2^e with m in [1/sqrt 2, sqrt 2), log m =
// 2 atanh(u), u = (m - 1) / (m + 1), by its series (|u| < 0.172: 12 terms
// leave under 1e-18).
inline double exact_log(double x) {
  int e = 0;
  double m = std::frexp(x, &e);  // exact
  if (m < 0.70710678118654752440) {
    m *= 2.0;
    --e;
  }
  const double u = (m - 1.0) / (m + 1.0);
  const double u2 = u * u;
  double sum = 0.0;
  for (int k = 23; k >= 1; k -= 2) sum = sum * u2 + 1.0 / k;
  return 2.0 * u * sum + e * 0.69314718055994530942;
}

}  // namespace vorbr::engine

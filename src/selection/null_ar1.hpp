// Change-free AR(1) noise for calibrating under serial dependence: a
// Gaussian copula, which is all the rank-based cost sees. Only IEEE
// arithmetic, sqrt and log, so a series drawn today is drawn again bit for
// bit by any compiler.
#pragma once

#include <cmath>
#include <vector>

#include "selection/null_permutation.hpp"

namespace vorbr::engine {

// A standard normal variate by the polar method.
inline double null_normal(NullRandom& random) {
  for (;;) {
    const double u = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double v = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double s = u * u + v * v;
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

// n values of x_t = rho x_{t-1} + e_t, started in the stationary law.
inline std::vector<double> null_ar1_series(int n, double rho, NullRandom& random) {
  std::vector<double> x(static_cast<std::size_t>(n > 0 ? n : 0));
  double v = null_normal(random) / std::sqrt(1.0 - rho * rho);
  for (double& xi : x) {
    xi = v;
    v = rho * v + null_normal(random);
  }
  return x;
}

}  // namespace vorbr::engine

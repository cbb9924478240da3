// Change-free AR(1) noise for calibrating under serial dependence. The
// rank-based cost sees only the copula, and the copula of an AR(1) depends
// on its innovations: Gaussian ones give a Gaussian copula, skewed or
// heavy-tailed ones another, with a heavier null for the statistic. Only
// IEEE arithmetic, sqrt and a logarithm, so a series drawn today is drawn
// again bit for bit by any compiler.
#pragma once

#include <cmath>
#include <vector>

#include "selection/exact_log.hpp"
#include "selection/null_permutation.hpp"

namespace vorbr::engine {

// The innovations' law. normal is the one the series have always been
// drawn from; the others need a seed family of their own.
enum class Innovations { normal, exponential, student_t3 };

// A uniform variate on (0, 1] from 53 random bits.
inline double null_uniform_open_below(NullRandom& random) {
  return (static_cast<double>(random.next() >> 11) + 1.0) * 0x1.0p-53;
}

// A standard normal variate by the polar method, with the C library's
// logarithm. Kept as it is: the normal series' bits (and every table and
// cache made from them) depend on it.
inline double null_normal(NullRandom& random) {
  for (;;) {
    const double u = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double v = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double s = u * u + v * v;
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

// The same polar method with exact_log, for the families drawn since.
inline double null_normal_exact(NullRandom& random) {
  for (;;) {
    const double u = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double v = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double s = u * u + v * v;
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * exact_log(s) / s);
  }
}

// One innovation of a family other than normal, centred where its mean
// exists: e - 1 for a unit exponential, Z / sqrt(chi2_3 / 3) for t(3).
inline double null_innovation(Innovations family, NullRandom& random) {
  if (family == Innovations::exponential) return -exact_log(null_uniform_open_below(random)) - 1.0;
  const double z = null_normal_exact(random);
  double chi2 = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double w = null_normal_exact(random);
    chi2 += w * w;
  }
  return z / std::sqrt(chi2 / 3.0);
}

// Steps run from 0 before the first kept value where the stationary law
// has no closed form: rho^1000 is below 1e-22 at the largest node (0.95).
inline constexpr int null_ar1_burn_in = 1000;

// n values of x_t = rho x_{t-1} + e_t, started in the stationary law
// (normal innovations) or after null_ar1_burn_in steps from 0 (others).
inline std::vector<double> null_ar1_series(int n, double rho, NullRandom& random,
                                           Innovations family = Innovations::normal) {
  std::vector<double> x(static_cast<std::size_t>(n > 0 ? n : 0));
  if (family == Innovations::normal) {
    double v = null_normal(random) / std::sqrt(1.0 - rho * rho);
    for (double& xi : x) {
      xi = v;
      v = rho * v + null_normal(random);
    }
    return x;
  }
  double v = 0.0;
  for (int k = 0; k < null_ar1_burn_in; ++k) v = rho * v + null_innovation(family, random);
  for (double& xi : x) {
    xi = v;
    v = rho * v + null_innovation(family, random);
  }
  return x;
}

}  // namespace vorbr::engine

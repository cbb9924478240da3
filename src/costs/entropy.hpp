// Single-precision building blocks of the stretch cost. Every step is
// rounded exactly as the method prescribes; the compiler must not contract
// or reassociate them (the build sets -ffp-contract=off).
#pragma once

#include <cmath>
#include <cstdint>

namespace vorbr::engine {

// Natural logarithm rounded to single precision, through the double one.
inline float slog(float v) { return static_cast<float>(std::log(static_cast<double>(v))); }

// p ln p + q ln q in single precision, from q = 1 - p and the two logarithms.
// A q that rounded to 0 (p within 2^-25 of 1, which only stretches of 2^24
// observations or more reach) adds 0, the limit of q ln q, where 0 times
// its logarithm's -infinity would be NaN.
inline float entropy_from_logs(float p, float log_p, float q, float log_q) {
  const float a = p * log_p;
  const float b = q > 0.0f ? q * log_q : 0.0f;
  return a + b;
}

// p ln p + (1 - p) ln(1 - p) in single precision, for 0 < p <= 1.
inline float entropy(float p) {
  const float q = 1.0f - p;
  return entropy_from_logs(p, slog(p), q, slog(q));
}

// The empirical-distribution value k / (2E) of a stretch of e observations,
// rounded to single precision; odd k are the half steps at the stretch's
// own ranks, even k the values between them.
inline float grid_value(std::int64_t k, std::int64_t e) {
  return static_cast<float>(static_cast<double>(k) / static_cast<double>(2 * e));
}

// Weight denominator (u - 1/2)(n - u + 1/2) of grid point u.
inline double weight_denominator(int u, int n) {
  return (u - 0.5) * (static_cast<double>(n - u) + 0.5);
}

}  // namespace vorbr::engine

// Deterministic benchmark series: three stretches with different means and
// spreads, so that the search has real structure to find.
#pragma once

#include <random>
#include <vector>

namespace vorbr_bench {

inline std::vector<double> piecewise_series(int n, unsigned seed = 1) {
  std::mt19937_64 rng(seed);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    const int part = 3 * i / n;
    x[i] = std::normal_distribution<double>(part == 1 ? 1.0 : 0.0, part == 2 ? 2.0 : 1.0)(rng);
  }
  return x;
}

inline std::vector<int> every_position(int n) {
  std::vector<int> cand(n - 1);
  for (int i = 0; i < n - 1; ++i) cand[i] = i + 2;
  return cand;
}

}  // namespace vorbr_bench

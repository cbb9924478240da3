// Deterministic benchmark series: three stretches with different means and
// spreads, so that the search has real structure to find.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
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

// Noise with a level shift at 0.4 n and a scale change at 0.7 n: the
// series of the scale benchmarks (seed 7), or another draw of it.
inline std::vector<double> shift_and_scale_series(std::size_t n, unsigned seed = 7) {
  std::mt19937_64 g(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double level = i >= 4 * n / 10 ? 1.0 : 0.0;
    x[i] = level + (i >= 7 * n / 10 ? 2.0 : 1.0) * normal(g);
  }
  return x;
}

inline std::vector<int> every_position(int n) {
  std::vector<int> cand(n - 1);
  for (int i = 0; i < n - 1; ++i) cand[i] = i + 2;
  return cand;
}

// A public series exported as "time,value" lines under a header (the
// accuracy and dependence benchmarks' bench/data/*.csv); lines that do not
// hold two numbers are passed over.
struct TimeValueSeries {
  std::vector<double> t, x;
};

inline TimeValueSeries read_time_value_csv(const std::string& path) {
  TimeValueSeries s;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream f(line);
    double t, x;
    if (f >> t >> x) {
      s.t.push_back(t);
      s.x.push_back(x);
    }
  }
  return s;
}

}  // namespace vorbr_bench

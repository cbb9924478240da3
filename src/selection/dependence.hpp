// Serial dependence of a series, from its ranks: a lag-one autocorrelation
// rho that level shifts and outliers barely move, and the factor
// phi = (1 + rho) / (1 - rho) by which it inflates the cost differences of
// a change-free series (the effective-sample-size factor of an AR(1)).
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

struct Dependence {
  double autocorrelation = 0.0;  // rho, clamped to [0, largest_autocorrelation]
  double factor = 1.0;           // phi
};

// rnk[1..n]: the ranks. change_points (1-based first observations of new
// segments, ascending) split the series: differences across them are left
// out, so a level shift does not read as dependence. Uses only local
// differences: with d_j = R_t - R_{t-j}, E d_2^2 / E d_1^2 = 1 + rho for an
// AR(1), so rho = mean(d_2^2) / mean(d_1^2) - 1, each mean without its
// largest tenth. Below defaults::dependence_min_n observations: rho = 0.
// The same bits on any number of threads.
Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads = 1);

// The storage estimate_dependence takes for n observations.
std::int64_t dependence_bytes(std::int64_t n, int threads);

}  // namespace vorbr::engine

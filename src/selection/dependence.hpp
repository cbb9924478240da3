// Serial dependence of a series, from its ranks: the lag-one
// autocorrelation rho of the ranks within the segments of a segmentation,
// each segment about its own mean, so that the level shifts it cuts at do
// not read as dependence. The default selection reads its penalty at rho
// from a table simulated with this same estimate; where it has no table
// it scales the penalty by phi = (1 + rho) / (1 - rho), the
// effective-sample-size factor of an AR(1).
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

struct Dependence {
  double autocorrelation = 0.0;  // rho, clamped to [0, largest_autocorrelation]
  double factor = 1.0;           // phi
  double unclamped = 0.0;        // the estimate before the clamp (near 1 on a random walk)
};

// rnk[1..n]: the ranks. change_points (1-based first observations of new
// segments, ascending) split the series:
//   rho = sum over segments of sum_t (R_t - m)(R_{t-1} - m)
//         / sum over segments of sum_t (R_t - m)^2,
// m the segment's mean, the sums within each segment exact in integers.
// Below defaults::dependence_min_n observations: rho = 0. The same bits
// on any number of threads (threads is kept for the callers; one pass).
Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads = 1);

// The storage estimate_dependence takes for n observations.
std::int64_t dependence_bytes(std::int64_t n, int threads);

}  // namespace vorbr::engine

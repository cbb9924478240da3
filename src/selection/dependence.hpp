// Serial dependence of a series, from its ranks, within the segments of a
// segmentation, so that the level shifts it cuts at do not read as
// dependence. The default selection reads its penalty at the estimate
// from a table simulated with this same estimate; where it has no table
// it scales the penalty by phi = (1 + rho) / (1 - rho), the
// effective-sample-size factor of an AR(1).
//
// The estimate is a correlation from two robust scales of consecutive
// pairs of normal scores: z_t = Phi^-1((r_t - 1/2) / L), r_t the rank of
// observation t among the L of its segment, s = z_t + z_{t-1} and
// d = z_t - z_{t-1}; rho = (P - M) / (P + M), P and M the means of s^2
// and d^2 without their largest share defaults::dependence_trim. Under a
// Gaussian copula s and d are both normal, so trimming both by the same
// share leaves the ratio near the AR(1) coefficient; an outlier (an
// extreme score beside ordinary neighbours, which makes both s^2 and d^2
// of its two pairs large) falls among what is left out instead of
// pulling rho towards 0, as it does the plain lag-one autocorrelation.
// Ranks within each segment give every segment the same symmetric set of
// scores, whatever the shifts between them; since that centres each
// segment on itself, the ratio reads low by about (1 + 4 rho) / L in a
// segment of L, and the estimate is the ratio r solved for it:
// rho = (r + c) / (1 - 4 c), c the mean over the pairs of 1 / L (capped,
// defaults::dependence_largest_centring), so that a series cut into more
// segments does not read lower for it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorbr::engine {

struct Dependence {
  double autocorrelation = 0.0;  // rho, clamped to [0, largest_autocorrelation]
  double factor = 1.0;           // phi
  double unclamped = 0.0;        // the estimate before the clamp
  // The plain lag-one rank autocorrelation within the same segments
  // (lag_one_autocorrelation): near 1 on a random walk, and what says
  // that a series wanders (the trimmed estimate reads an AR(1) 0.9 near
  // 0.95 already).
  double lag_one = 0.0;
};

// rnk[1..n]: the ranks, a permutation of 1..n. change_points (1-based
// first observations of new segments, ascending) split the series; pairs
// are taken within segments, scores as normal_score gives them. The
// trimmed sums are exact integers (the sum of the smallest values,
// whatever their order), so the estimate has the same bits on any number
// of threads. Below defaults::dependence_min_n observations: rho = 0.
// order_of_rank, when given: [r - 1] the observation of rank r (rnk then
// a permutation), read in place of an order of its own.
Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads = 1, const int* order_of_rank = nullptr);

// The normal score of rank 1..n, Phi^-1((rank - 1/2) / n), times 2^26 and
// rounded: odd about the middle rank, below 2^29 in size.
std::int32_t normal_score(int rank, int n);

// The plain lag-one autocorrelation of the ranks within the segments, each
// about its own mean (exact integer sums), unclamped: what the long-memory
// check compares the far lags with, since it is their lag-one term.
double lag_one_autocorrelation(const int* rnk, int n, const std::vector<int>& change_points);

// The estimates of one series, kept by segmentation: a call asks for the
// whole series' and each answer's, the same ones more than once (the
// selection, then the answer at every scale), and at 10^7 an estimate
// costs several passes over the series.
class DependenceMemo {
 public:
  // estimate_dependence(rnk, n, change_points, threads), made once for
  // each change points (rnk and n the same at every call).
  const Dependence& within(const int* rnk, int n, const std::vector<int>& change_points,
                           int threads, const int* order_of_rank = nullptr);

 private:
  std::vector<std::pair<std::vector<int>, Dependence>> seen_;
};

// The storage estimate_dependence takes for n observations (with the
// order of ranks lent).
std::int64_t dependence_bytes(std::int64_t n, int threads, bool lent_order = false);

}  // namespace vorbr::engine

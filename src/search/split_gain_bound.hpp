// An upper bound on what a cut gains, without scoring the stretch it cuts:
// for the pruned search, which would otherwise score every start inside a
// segment without a change against every later boundary of it.
//
// The library's cost of a stretch of E observations is, over the grid,
// the point's weight times E times the entropy level of the stretch's
// empirical distribution there. A cut splitting it into E1 + E2 gains, at
// each grid point, E times JS(p1, p2) = H(l p1 + (1 - l) p2) - l H(p1) -
// (1 - l) H(p2), l = E1 / E, the information the side of the cut holds on
// whether an observation lies below the point. That is convex in (p1, p2)
// (information is convex in the channel for a fixed input), so over a box
// of values it is largest at a corner; and it is at most l (1 - l)
// (p1 - p2)^2 / (2 min r (1 - r)), r between p1 and p2 (each part's
// divergence from the mixture is at most its square over twice the least
// curvature).
//
// The grid is cut into runs of ranks, fine near both ends (where the
// weights are large) and a few thousand in the middle; from the counts of
// each stretch between boundaries below every run's first rank, each
// part's value over a run lies in a box, and the run's weight times the
// largest gain over the box bounds the run's share. Costs of the run
// bound are O(runs), against O(E) for scoring the stretch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vorbr::engine {

class SplitGainBound {
 public:
  // order[r - 1]: the observation of rank r (r = 1..n); pos: 0, the
  // interior boundaries ascending, n; through[u]: the weight units of grid
  // points 1..u, in units of 2^-weight_exponent. Builds nothing (and
  // bounds nothing) when the counts would take more than about half a
  // 32-bit word per observation.
  // j_log_j[j] = j ln j (j = 0..n at least), rounded as the cost rounds it.
  SplitGainBound(const int* order, int n, const std::vector<int>& pos, const std::int64_t* through,
                 int weight_exponent, const double* j_log_j, int threads);

  bool usable() const { return runs_ > 0; }
  // Whether bounding a stretch of this many observations costs less than
  // scoring it: a bound takes a few steps a run, a stretch several a
  // member (their sort and their runs) or one a grid point.
  // Short stretches are left to the scoring: their bounds are loose and
  // the pruning drops their starts soon enough.
  bool pays_for(std::int64_t length) const {
    return usable() && length >= std::min<std::int64_t>(16 * std::int64_t{runs_}, n_ / 16);
  }

  // At least what a cut at boundary a gains on the stretch from boundary
  // c to boundary b (c < a < b, indices into pos), in the cost's units.
  double gain_at_most(int c, int a, int b) const;
  // Whether that bound is below `limit` (stops once it is not).
  bool gain_below(int c, int a, int b, double limit) const;
  // Whether the cut at a gains at least `least` there, by a bound from
  // below: each part's divergence from the mixture is at least its square
  // over twice the largest curvature, and over a run at least that of the
  // nearest values of its box.
  bool gain_above(int c, int a, int b, double least) const {
    return gain_at_least(c, a, b, least) >= least;
  }
  // That bound from below itself, or a value at least `enough` once it
  // reaches it: one pass settles two thresholds.
  double gain_at_least(int c, int a, int b, double enough) const;

  // Bytes a bound over this many boundaries on n observations takes.
  static std::int64_t bytes(std::int64_t n, std::int64_t boundaries);

 private:
  double bounded(int c, int a, int b, double limit) const;

  int n_ = 0;
  const double* j_log_j_ = nullptr;
  double slack_ = 0.0;  // covers the rounding of the costs a gain is made of
  int runs_ = 0;
  std::vector<int> pos_;
  std::vector<double> weight_;  // [i]: the weight of run i's grid points
  std::vector<std::int32_t>
      below_;  // [j (runs_ + 1) + i]: observations 1..pos[j] of rank below run i
};

}  // namespace vorbr::engine

// The rank-entropy cost in double precision, for the library's own
// selection. The same formula as the module's cost: over every grid point
// u = 1..n, the entropy level -(p ln p + q ln q) of the stretch's empirical
// distribution p = k / (2E) at u, divided by the weight denominator
// (u - 1/2)(n - u + 1/2), the sum times the length E. Here p is never
// rounded and the level is a double: ln(2E) - (k ln k + (2E - k) ln(2E - k))
// / (2E), from a table of j ln j.
//
// Why: the library's selection decides on n times a difference of costs,
// so a cost must err by far less than 1/n. The module's single-precision
// cost errs by about 1e-7 once stretches hold millions of observations,
// which at n = 10^7 moves that statistic by several units.
//
// Every term is rounded once, to a whole number of units 2^-scale_exponent
// (about 2^-50 / n): all n roundings together move the cost of a stretch
// of E observations by less than E 2^-49, and by about sqrt(n) times less
// where they do not all fall one way. The terms are summed as integers. Integer sums do
// not depend on their order, so a cost is the same bits whichever walk,
// block, thread or instruction set computes it, and neighbouring stretches
// are rescored by the change of the sum alone. A StretchCost
// (stretch_cost.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/vector_kernels.hpp"
#include "costs/stretch_cost.hpp"

namespace vorbr::engine {

class PreciseEntropyCost {
 public:
  struct Shared {
    Shared(const RankedSeries& ranks, const ScoringOptions& options);

    RankedSeries ranks;
    const VectorKernels& kernels;  // level counts, levels and sums of terms
    // Terms are counted in units of 2^-scale_exponent: the largest term
    // (a level below 1 at the grid's end) stays below 2^51 units, so a
    // term converts to its nearest whole number of units exactly, and a
    // sum of all n stays below 2^57.
    int scale_exponent;
    // [u] for u = 1..n ([0] unused): units per unit of level at grid point
    // u, 2^scale_exponent / ((u - 1/2)(n - u + 1/2)).
    std::unique_ptr<double[]> weight;
    // [j] for j = 0..2n: j ln j (0 for j = 0).
    std::unique_ptr<double[]> j_log_j;
  };

  PreciseEntropyCost(const Shared& shared, Walk walk);

  static std::int64_t scratch_bytes(int n, Walk walk);
  static std::int64_t shared_bytes(int n);

  double cost(int start, int end);
  void costs_from(int start, const int* ends, int count, double* out);

  // by_start scores this many stretches from one start side by side, over
  // blocks of this many grid points (a member's level counts and levels,
  // 12 bytes a point, stay in a core's cache).
  static constexpr int kGroup = 8;
  static constexpr int kBlock = 2048;

 private:
  void use_length(int length);
  std::int64_t refresh(std::int64_t from, std::int64_t to, std::int32_t add);
  void rebuild(int start, int end);
  void shift_by_one();
  double cost_of(std::int64_t length, std::int64_t units) const;
  void score_group(int start, const int* ends, int count, double* out);

  const Shared& shared_;
  const int n_;

  // by_length: the levels of the current length E, level_[k] for
  // k = 0..2E; the window start_ + 1 .. end_ (start_ < 0: none), with
  // k_[u] = 2 (#ranks below u) + (u is a rank), term_[u] its term in
  // units, and sum_ their sum.
  int length_ = 0;
  std::vector<double> level_;
  int start_ = -1, end_ = -1;
  std::vector<std::int32_t> k_;
  std::vector<std::int64_t> term_;
  std::int64_t sum_ = 0;

  // by_start: per member of a group, one block's level counts and levels.
  int block_ = 0;  // grid points a block: kBlock, or n when shorter
  std::vector<std::int32_t> block_k_;
  std::vector<double> block_level_;
};

static_assert(StretchCost<PreciseEntropyCost>);

}  // namespace vorbr::engine

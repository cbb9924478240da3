// The rank-entropy cost of a stretch, measured on the ranks of the whole
// series: over every grid point u = 1..n, the single-precision entropy
// level of the stretch's empirical distribution at u, weighted by the
// point's weight and rounded to single precision; the terms summed (as
// if in ascending u, see rank_entropy_cost.cpp) and scaled by the length.
// A StretchCost (stretch_cost.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "costs/stretch_cost.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine {

class RankEntropyCost {
 public:
  // The rank grid 1..n every stretch of a call shares.
  struct Shared {
    Shared(const RankedSeries& ranks, const ScoringOptions& options);

    RankedSeries ranks;
    Summation summation;
    const VectorKernels& kernels;
    // True when h * (1 / w) rounds to the same single-precision value as
    // h / w for every single-precision h: each w = W / 4 with W odd and
    // below 2^27, so h / w is never an exact single-precision midpoint and
    // never lies within 2^-52 (relative) of one, while the product errs by
    // less than that.
    bool reciprocal_is_exact;
    // [u] for u = 1..n ([0] unused): the reciprocal of grid point u's
    // weight denominator (u - 1/2)(n - u + 1/2).
    std::unique_ptr<double[]> weight;
    double smallest_reciprocal;  // over u = 1..n
  };

  RankEntropyCost(const Shared& shared, Walk walk);

  static std::int64_t scratch_bytes(int n, Walk walk);
  static std::int64_t shared_bytes(int n) { return 8 * (std::int64_t{n} + 1); }

  // Cost of the stretch holding observations start + 1 .. end.
  double cost(int start, int end);
  void costs_from(int start, const int* ends, int count, double* out);

  // by_start scores this many stretches side by side: eight independent
  // ascending sums keep the adder busy where one would wait on each add.
  static constexpr int kGroup = 8;
  // ... over blocks of this many grid points, so that the group's levels
  // and level counts (12 bytes a point each) stay in a core's cache,
  static constexpr int kBlock = 2048;
  // ... and their terms a part of a block at a time, so that the eight
  // members' terms (16 KB) stay in the first-level cache between the kernel
  // writing them and the sums reading them.
  static constexpr int kPart = 256;

 private:
  void use_length(int length);
  double rebuild(int start, int end);  // returns the sum of the terms, in any order
  TermSums shift_by_one();
  TermSums refresh(const float* level, std::int32_t* k, std::int32_t add, std::int64_t from,
                   double* term, std::int64_t count) const;
  GridWeights weights_from(std::int64_t from) const;  // of grid points from, from + 1, ...
  void sum_afresh();
  void settle_sum(double any_order_sum);
  void score_group(int start, const int* ends, int count, double* out);

  const Shared& shared_;
  const int n_;

  // by_length: entropy levels of the current length E, negated so they are
  // >= 0: level_[k] for the grid value k / (2E), level_[0] = level_[2E] = 0,
  // and kLevelReach zeros of padding for the kernels' windows.
  int length_ = 0;
  std::vector<float> level_;
  double exact_limit_ = 0.0;  // sums of this length's terms below it are exact

  // by_length: the current window start + 1 .. end (start_ < 0: none);
  // k_[u] = 2 (#ranks below u) + (u is a rank), term_[u] its grid term,
  // sum_ their sum.
  int start_ = -1, end_ = -1;
  std::vector<std::int32_t> k_;
  std::vector<double> term_;
  double sum_ = 0.0;
  bool sum_is_exact_ = false;

  // by_start: per member of a group, one block's level counts (relative to
  // the block's first) and levels, and one part's terms; and a part of zero
  // terms.
  int block_ = 0;  // grid points a block: kBlock, or n when shorter
  std::vector<std::int32_t> block_k_;
  std::vector<float> block_level_;
  std::vector<double> part_term_;
  std::vector<double> zero_terms_;
};

static_assert(StretchCost<RankEntropyCost>);

}  // namespace vorbr::engine

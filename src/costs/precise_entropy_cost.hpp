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
// Fixed point: every weight 1 / ((u - 1/2)(n - u + 1/2)) is rounded once to
// a whole number of units 2^-weight_exponent (about 2^-57 / n), and every
// level to a whole number of units 2^-52; a cost is E times the exact
// integer sum of level units times weight units, rounded once to double.
// So all n weight roundings move the cost of a stretch of E observations by
// less than E 2^-57, the levels' by far less, and an integer sum does not
// depend on its order: a cost is the same bits whichever walk, group,
// thread or instruction set computes it.
//
// Runs of equal count: between two consecutive ranks of a stretch's members
// the count k, and so the level, is constant, and below the first and above
// the last the level is 0. With the prefix sums of the weight units a run
// sums exactly as one level times a difference of two prefix sums, so a
// stretch costs O(E) once its members' ranks are in order: by sorting them
// (O(E log E)) when the stretch is short, by picking them out of the
// series' rank order in a pass over the grid when it is long. A
// StretchCost (stretch_cost.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "costs/stretch_cost.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine {

class PreciseEntropyCost {
 public:
  struct Shared {
    Shared(const RankedSeries& ranks, const ScoringOptions& options);

    RankedSeries ranks;
    const VectorKernels& kernels;  // the levels' units
    // Weights are counted in units of 2^-weight_exponent: the sum of all n
    // stays below 2^63 (2^58 (ln n + 2) units), so every prefix sum fits
    // in 64 bits.
    int weight_exponent;
    // [u] for u = 0..n: the weight units of grid points 1..u.
    std::unique_ptr<std::int64_t[]> through;
    // [j] for j = 0..2n: j ln j (0 for j = 0).
    std::unique_ptr<double[]> own_j_log_j;
    const double* j_log_j = nullptr;
  };

  PreciseEntropyCost(const Shared& shared, Walk walk);

  static std::int64_t scratch_bytes(int n, Walk walk);
  static std::int64_t shared_bytes(int n);

  double cost(int start, int end);
  void costs_from(int start, const int* ends, int count, double* out);

  // The costs of a stretch read as a series of its own (its observations
  // ranked among themselves: what a Shared over those ranks gives, the
  // same bits) and of its consecutive parts, without that Shared's tables
  // over the grid. sorted[from[p] .. from[p + 1]) holds part p's members'
  // ranks in any numbering that keeps their order (the whole series'
  // ranks), ascending; from[0] = 0, from[parts] = E. j_log_j: j ln j for
  // j = 0..2E at least. out[0]: the stretch; out[1 + p]: part p.
  static void stretch_and_parts(const std::uint32_t* sorted, const int* from, int parts,
                                const double* j_log_j, double* out);
  // A table of j ln j for j = 0..top, as a Shared makes its own.
  static std::unique_ptr<double[]> j_log_j_table(std::int64_t top, int threads = 1);
  // Bytes stretch_and_parts takes beside its arguments.
  static std::int64_t stretch_and_parts_bytes(int parts);

  // by_start scores this many stretches from one start at once: their
  // members are put in rank order once, for the longest of them.
  static constexpr int kGroup = 8;
  // Grid points a pass over the rank order takes at a time.
  static constexpr int kBlock = 4096;
  // A stretch of more than n / kPointsPerMember observations is summed
  // point by point: a member costs about this many grid points by runs
  // (its two levels, two products, its place in rank order).
  static constexpr int kPointsPerMember = 4;
  // The longest stretch whose members are sorted rather than picked out of
  // the rank order on a grid of n points.
  static std::int64_t longest_sorted(std::int64_t n);

  // What a cost's stretch is summed in: level units times weight units.
  using Units = unsigned __int128;
  // One stretch's running sum over its members taken in rank order.
  struct Tally {
    std::int64_t members = 0;  // taken so far
    std::int64_t last = 0;     // the weight units through the last one's rank
    Units units = 0;
  };

 private:
  void use_length(int length);
  void rebuild(int start, int end);
  void shift_by_one();
  double cost_of(std::int64_t length, Units units) const;
  void score_group(int start, const int* ends, int count, double* out);

  const Shared& shared_;
  const int n_;

  // by_length: the level units of the current length E, level_[k] for
  // k = 0..2E (by_start: those of the members a stretch takes at a time);
  // the window start_ + 1 .. end_ (start_ < 0: none), with
  // k_[u] = 2 (#ranks below u) + (u is a rank), and its sum.
  int length_ = 0;
  std::vector<std::int64_t> level_;
  int start_ = -1, end_ = -1;
  std::vector<std::int32_t> k_;
  Units sum_ = 0;

  // by_start: the members of a group's longest stretch (or of one block of
  // the grid), rank << 32 | observation, in rank order.
  std::vector<std::uint64_t> members_;
  std::vector<std::uint64_t> spare_;  // the radix sort's other half
};

static_assert(StretchCost<PreciseEntropyCost>);

}  // namespace vorbr::engine

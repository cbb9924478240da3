#include "costs/rank_entropy_cost.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "costs/entropy.hpp"
#include "costs/level_counts.hpp"
#include "run/parallel.hpp"

// Why sums may be taken in any order: every term is a non-negative
// single-precision value. If all terms are at least 2^e, each is a multiple
// of the unit 2^(e - 23) (or of the smallest subnormal), and so is every
// partial sum; a double holds every multiple below 2^53 units exactly. So
// when the whole sum stays below that, no addition rounds, whatever the
// order, and the result is the ascending-order sum bit for bit. A computed
// sum is trusted only below 2^52 units: one that rounded on the way is
// still far above that. Where the bound fails, the stretch is summed in
// ascending order.

namespace vorbr::engine {
namespace {

// Floats a level table for k = 0..top holds: the kernels read kLevelReach
// past its last level.
constexpr std::int64_t level_table_floats(std::int64_t top) { return top + 1 + kLevelReach; }

double exact_limit_for_floor(double smallest_term) {
  int e = std::ilogb(smallest_term);
  e = std::clamp(e, -1100, 1100);  // ilogb of 0 or infinity
  const int unit = std::max(e - 23, -149);
  return std::ldexp(1.0, unit + 52);
}

}  // namespace

RankEntropyCost::Shared::Shared(const RankedSeries& ranks_, const ScoringOptions& options)
    : ranks(ranks_),
      summation(options.summation),
      kernels(vector_kernels(options.vector)),
      reciprocal_is_exact(static_cast<std::int64_t>(ranks_.n) * ranks_.n < (std::int64_t{1} << 27)),
      weight(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(ranks_.n) + 1)),
      smallest_reciprocal(1.0) {
  const int n = ranks.n;
  weight[0] = 1.0;
  share_out(options.threads, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t u = from; u <= to; ++u) {
      const double denominator = weight_denominator(static_cast<int>(u), n);
      weight[u] = 1.0 / denominator;
    }
  });
  // (u - 1/2)(n - u + 1/2) is largest at the middle of the grid.
  if (n >= 1) smallest_reciprocal = std::min(1.0, 1.0 / weight_denominator((n + 1) / 2, n));
}

std::int64_t RankEntropyCost::scratch_bytes(int n, Walk walk) {
  const std::int64_t nn = n;
  if (walk == Walk::by_start) {
    // per member: level counts of a block, its levels, the terms of a part;
    // and a part of zero terms
    const std::int64_t block = std::min<std::int64_t>(kBlock, nn);
    return kGroup * (4 * block + 4 * level_table_floats(2 * block) + 8 * kPart) + 8 * kPart;
  }
  // level counts, terms, and the levels of the longest length
  return 4 * (nn + 2) + 8 * (nn + 1) + 4 * level_table_floats(2 * nn);
}

RankEntropyCost::RankEntropyCost(const Shared& shared, Walk walk)
    : shared_(shared), n_(shared.ranks.n) {
  if (walk == Walk::by_length) {
    k_.assign(static_cast<std::size_t>(n_) + 2, 0);
    term_.assign(static_cast<std::size_t>(n_) + 1, 0.0);
    level_.reserve(static_cast<std::size_t>(level_table_floats(2 * std::int64_t{n_})));
  } else {
    block_ = std::min(kBlock, n_);
    const std::size_t block = static_cast<std::size_t>(block_);
    block_k_.assign(kGroup * block, 0);
    block_level_.assign(static_cast<std::size_t>(kGroup * level_table_floats(2 * block_)), 0.0f);
    part_term_.assign(kGroup * static_cast<std::size_t>(kPart), 0.0);
    zero_terms_.assign(static_cast<std::size_t>(kPart), 0.0);
  }
}

void RankEntropyCost::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  const std::int64_t top = 2 * static_cast<std::int64_t>(length);
  level_.assign(static_cast<std::size_t>(level_table_floats(top)), 0.0f);
  const float smallest = shared_.kernels.entropy_levels(length, level_.data());
  // Every non-zero term of this length is at least smallest level times
  // smallest weight (rounding is monotone); the margin covers the rounding
  // of that product and of the reciprocal itself.
  exact_limit_ = exact_limit_for_floor(static_cast<double>(smallest) * shared_.smallest_reciprocal *
                                       (1.0 - 0x1p-40));
  start_ = -1;  // the terms belong to the old length
}

// Adds `add` to the levels k[0..count) of the grid points from, from + 1,
// ... and recomputes their terms.
TermSums RankEntropyCost::refresh(const float* level, std::int32_t* k, std::int32_t add,
                                  std::int64_t from, double* term, std::int64_t count) const {
  return shared_.kernels.refresh(level, k, add, weights_from(from), term, count);
}

GridWeights RankEntropyCost::weights_from(std::int64_t from) const {
  return {shared_.weight.get() + from, from, n_, shared_.reciprocal_is_exact, &weight_denominator};
}

double RankEntropyCost::rebuild(int start, int end) {
  const int n = n_;
  count_levels(shared_.ranks.rnk, start, end, n, k_.data());
  start_ = start;
  end_ = end;
  return refresh(level_.data(), &k_[1], 0, 1, &term_[1], n).new_sum;
}

// Drops observation start_ + 1 and takes in observation end_ + 1. Only grid
// points between the two ranks change level: by one at the ranks
// themselves, by two strictly between them.
TermSums RankEntropyCost::shift_by_one() {
  const auto [lo, hi, step] = level_shift(shared_.ranks.rnk, start_, end_);
  k_[lo] -= step;  // the refresh adds 2 * step to every point of lo..hi
  k_[hi] -= step;
  ++start_;
  ++end_;
  return refresh(level_.data(), &k_[lo], 2 * step, lo, &term_[lo], hi - lo + 1);
}

// Grid points outside the stretch's rank range have level 0 and term +0.0,
// which leaves a sum unchanged, so the ascending walk over the whole grid
// is the walk from the smallest to the largest rank.
void RankEntropyCost::sum_afresh() { settle_sum(shared_.kernels.sum(term_.data() + 1, n_)); }

// Keeps a sum taken in any order if it is proven exact, else sums afresh in
// ascending order.
void RankEntropyCost::settle_sum(double any_order_sum) {
  const double* t = term_.data() + 1;
  const std::int64_t count = n_;
  if (shared_.summation == Summation::automatic) {
    sum_ = any_order_sum;
    if (sum_ < exact_limit_ ||
        sum_ < exact_limit_for_floor(shared_.kernels.min_nonzero(t, count))) {
      sum_is_exact_ = true;
      return;
    }
  }
  double s = 0.0;
  for (std::int64_t i = 0; i < count; ++i) s += t[i];
  sum_ = s;
  sum_is_exact_ = false;
}

double RankEntropyCost::cost(int start, int end) {
  const int length = end - start;
  if (length == 0) return 0.0;
  use_length(length);
  const int shift = start - start_;
  if (start_ >= 0 && shift >= 1 && shift <= 2) {
    // Same length (use_length keeps the window only then): rescore by the
    // change of the sum, exact while every intermediate sum is.
    bool exact = sum_is_exact_ && shared_.summation == Summation::automatic;
    for (int s = 0; s < shift; ++s) {
      const TermSums d = shift_by_one();
      sum_ = (sum_ - d.old_sum) + d.new_sum;
      exact = exact && sum_ < exact_limit_;
    }
    if (!exact) sum_afresh();
  } else if (start_ != start || end_ != end) {
    settle_sum(rebuild(start, end));
  }
  return static_cast<double>(static_cast<float>(length)) * sum_;
}

// The stretches from one start to up to kGroup ends, over the grid in
// ascending blocks. In each block a member's level counts are counted
// afresh from the observations at the block's ranks, its levels computed
// for the counts the block meets only, and its terms, a part of the block
// at a time, added to its own sum in ascending grid order, one point at a
// time: the ascending-order sum bit for bit, without the exactness proof.
// A block where a member has no observation and every count is 0 or 2E has
// only zero terms, which leave the sum as it is.
void RankEntropyCost::score_group(int start, const int* ends, int count, double* out) {
  const VectorKernels& kernels = shared_.kernels;
  const int* order = shared_.ranks.order;
  std::int64_t below[kGroup], length[kGroup];
  double sum[kGroup];
  const double* term[kGroup];
  for (int g = 0; g < kGroup; ++g) {
    below[g] = 0;
    sum[g] = 0.0;
    length[g] = g < count ? ends[g] - start : 0;
  }
  const std::size_t block = static_cast<std::size_t>(block_);
  const float* level_of[kGroup];  // null: only zero terms in this block
  const std::int32_t* k_of[kGroup];
  for (std::int64_t from = 1; from <= n_; from += block_) {
    const std::int64_t points = std::min<std::int64_t>(block_, n_ - from + 1);
    const int* obs = order + (from - 1);
    for (int g = 0; g < kGroup; ++g) {
      level_of[g] = nullptr;
      if (g >= count) continue;
      const int end = ends[g];
      std::int32_t* k = &block_k_[g * block];
      const std::int32_t inside = kernels.count_inside(obs, points, start, end, k);
      const std::int64_t first = 2 * below[g];
      below[g] += inside;
      if (inside == 0 && (first == 0 || first == 2 * length[g])) continue;
      float* level = &block_level_[static_cast<std::size_t>(g * level_table_floats(2 * block_))];
      kernels.entropy_level_range(length[g], first, 2 * below[g], level);
      level_of[g] = level;
      k_of[g] = k;
    }
    for (std::int64_t part = 0; part < points; part += kPart) {
      const std::int64_t span = std::min<std::int64_t>(kPart, points - part);
      for (int g = 0; g < kGroup; ++g) {
        term[g] = zero_terms_.data();
        if (level_of[g] == nullptr) continue;
        double* t = &part_term_[g * kPart];
        kernels.terms(level_of[g], k_of[g] + part, weights_from(from + part), t, span);
        term[g] = t;
      }
      // Unrolled by request: left a loop (as -O2 leaves it), the sums stay
      // in memory and every addition waits on a store and a reload.
      for (std::int64_t i = 0; i < span; ++i)
#pragma GCC unroll 8
        for (int g = 0; g < kGroup; ++g) sum[g] += term[g][i];
    }
  }
  for (int g = 0; g < count; ++g)
    out[g] = static_cast<double>(static_cast<float>(length[g])) * sum[g];
}

void RankEntropyCost::costs_from(int start, const int* ends, int count, double* out) {
  for (int i = 0; i < count; i += kGroup)
    score_group(start, ends + i, std::min(kGroup, count - i), out + i);
}

}  // namespace vorbr::engine

#include "stretch_scorer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "entropy.hpp"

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

double exact_limit_for_floor(double smallest_term) {
  int e = std::ilogb(smallest_term);
  e = std::clamp(e, -1100, 1100);  // ilogb of 0 or infinity
  const int unit = std::max(e - 23, -149);
  return std::ldexp(1.0, unit + 52);
}

}  // namespace

StretchScorer::StretchScorer(const Grid& grid, const int* rnk, Summation summation, Vector vector)
    : grid_(grid),
      rnk_(rnk),
      summation_(summation),
      kernels_(grid_sum_kernels(vector)),
      weight_(grid.reciprocal_is_exact ? grid.reciprocal.data() : grid.denominator.data()),
      k_(static_cast<std::size_t>(grid.n) + 2, 0),
      term_(static_cast<std::size_t>(grid.n) + 1, 0.0) {
  level_.reserve(2 * static_cast<std::size_t>(grid.n) + 9);
}

void StretchScorer::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  const std::int64_t top = 2 * static_cast<std::int64_t>(length);
  level_.assign(static_cast<std::size_t>(top) + 9, 0.0f);
  const float smallest = kernels_.entropy_levels(length, level_.data());
  // Every non-zero term of this length is at least smallest level times
  // smallest weight (rounding is monotone); the margin covers the rounding
  // of that product and of the reciprocal itself.
  exact_limit_ = exact_limit_for_floor(static_cast<double>(smallest) * grid_.smallest_reciprocal *
                                       (1.0 - 0x1p-40));
  start_ = -1;  // the terms belong to the old length
}

// Adds `add` to the levels k of grid points lo..hi and recomputes their terms.
TermSums StretchScorer::refresh(int lo, int hi, std::int32_t add) {
  const std::int64_t count = hi - lo + 1;
  const float* level = level_.data();
  return grid_.reciprocal_is_exact
             ? kernels_.refresh_products(level, &k_[lo], add, weight_ + lo, &term_[lo], count)
             : kernels_.refresh_quotients(level, &k_[lo], add, weight_ + lo, &term_[lo], count);
}

double StretchScorer::rebuild(int start, int end) {
  const int n = grid_.n;
  std::fill(k_.begin(), k_.end(), 0);
  for (int i = start + 1; i <= end; ++i) {
    const int r = rnk_[i];
    k_[r] += 1;
    k_[r + 1] += 1;
  }
  for (int u = 2; u <= n; ++u) k_[u] += k_[u - 1];
  start_ = start;
  end_ = end;
  return refresh(1, n, 0).new_sum;
}

// Drops observation start_ + 1 and takes in observation end_ + 1. Only grid
// points between the two ranks change level: by one at the ranks
// themselves, by two strictly between them.
TermSums StretchScorer::shift_by_one() {
  const int out = rnk_[start_ + 1];
  const int in = rnk_[end_ + 1];
  const int lo = std::min(out, in), hi = std::max(out, in);
  const std::int32_t step = in < out ? 1 : -1;
  k_[lo] -= step;  // the refresh adds 2 * step to every point of lo..hi
  k_[hi] -= step;
  ++start_;
  ++end_;
  return refresh(lo, hi, 2 * step);
}

// Grid points outside the stretch's rank range have level 0 and term +0.0,
// which leaves a sum unchanged, so the ascending walk over the whole grid
// is the walk from the smallest to the largest rank.
void StretchScorer::sum_afresh() { settle_sum(kernels_.sum(term_.data() + 1, grid_.n)); }

// Keeps a sum taken in any order if it is proven exact, else sums afresh in
// ascending order.
void StretchScorer::settle_sum(double any_order_sum) {
  const double* t = term_.data() + 1;
  const std::int64_t count = grid_.n;
  if (summation_ == Summation::automatic) {
    sum_ = any_order_sum;
    if (sum_ < exact_limit_ || sum_ < exact_limit_for_floor(kernels_.min_nonzero(t, count))) {
      sum_is_exact_ = true;
      return;
    }
  }
  double s = 0.0;
  for (std::int64_t i = 0; i < count; ++i) s += t[i];
  sum_ = s;
  sum_is_exact_ = false;
}

double StretchScorer::cost(int start, int end) {
  const int length = end - start;
  if (length == 0) return 0.0;
  use_length(length);
  const int shift = start - start_;
  if (start_ >= 0 && shift >= 1 && shift <= 2) {
    // Same length (use_length keeps the window only then): rescore by the
    // change of the sum, exact while every intermediate sum is.
    bool exact = sum_is_exact_ && summation_ == Summation::automatic;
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

}  // namespace vorbr::engine

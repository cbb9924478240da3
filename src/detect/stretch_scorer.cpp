#include "stretch_scorer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "entropy.hpp"

namespace vorbr::engine {

StretchScorer::StretchScorer(const Grid& grid, const int* rnk, Summation summation,
                             Vector vector)
    : grid_(grid),
      rnk_(rnk),
      summation_(summation),
      kernels_(grid_sum_kernels(vector)),
      k_(static_cast<std::size_t>(grid.n) + 2, 0),
      value_(static_cast<std::size_t>(grid.n) + 1, 0.0) {
  level_.reserve(2 * static_cast<std::size_t>(grid.n) + 1);
}

void StretchScorer::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  const std::int64_t top = 2 * static_cast<std::int64_t>(length);
  level_.assign(static_cast<std::size_t>(top) + 1, 0.0);
  smallest_level_ = std::numeric_limits<double>::infinity();
  for (std::int64_t k = 1; k < top; ++k) {
    level_[k] = -static_cast<double>(entropy(grid_value(k, length)));
    smallest_level_ = std::min(smallest_level_, level_[k]);
  }
  start_ = -1;  // the grid values belong to the old length
}

void StretchScorer::rebuild(int start, int end) {
  const int n = grid_.n;
  std::fill(k_.begin(), k_.end(), 0);
  for (int i = start + 1; i <= end; ++i) {
    const int r = rnk_[i];
    k_[r] += 1;
    k_[r + 1] += 1;
  }
  std::int32_t run = 0;
  for (int u = 1; u <= n; ++u) {
    run += k_[u];
    k_[u] = run;
    value_[u] = level_[run];
  }
  start_ = start;
  end_ = end;
}

// Drops observation start_ + 1 and takes in observation end_ + 1. Only grid
// points between the two ranks change level: by one at the ranks
// themselves, by two strictly between them.
void StretchScorer::shift_by_one() {
  const int out = rnk_[start_ + 1];
  const int in = rnk_[end_ + 1];
  const int lo = std::min(out, in), hi = std::max(out, in);
  const std::int32_t step = in < out ? 1 : -1;
  k_[lo] += step;
  for (int u = lo + 1; u < hi; ++u) k_[u] += 2 * step;
  k_[hi] += step;
  for (int u = lo; u <= hi; ++u) value_[u] = level_[k_[u]];
  ++start_;
  ++end_;
}

double StretchScorer::term(int u) const {
  return grid_.reciprocal_is_exact
             ? static_cast<double>(static_cast<float>(value_[u] * grid_.reciprocal[u]))
             : static_cast<double>(static_cast<float>(value_[u] / grid_.denominator[u]));
}

// Grid points outside the stretch's rank range have level 0 and add +0.0,
// which leaves the sum unchanged, so the ascending walk over the whole grid
// reproduces the walk from the smallest to the largest rank.
double StretchScorer::ascending_sum() const {
  double s = 0.0;
  for (int u = 1; u <= grid_.n; ++u) s += term(u);
  return s;
}

namespace {

// Largest sum below which every partial sum of terms that are all at least
// 2^floor_exp, single-precision values and non-negative, is exact in double:
// the terms are multiples of one unit, 2^(floor_exp - 23) (or the smallest
// subnormal), and a sum below 2^53 units never rounds. Half of that bound,
// so that a computed sum that is itself slightly off cannot pass.
double exact_sum_limit(int floor_exp) {
  floor_exp = std::clamp(floor_exp, -1100, 1100);  // ilogb of 0 or infinity
  const int unit_exp = std::max(floor_exp - 23, -149);
  return std::ldexp(1.0, unit_exp + 52);
}

}  // namespace

double StretchScorer::cost(int start, int end) {
  const int length = end - start;
  if (length == 0) return 0.0;
  use_length(length);
  if (start_ >= 0 && start - start_ >= 1 && start - start_ <= 2 && end - start == end_ - start_) {
    while (start_ < start) shift_by_one();
  } else if (start_ != start || end_ != end) {
    rebuild(start, end);
  }

  const double* h = value_.data() + 1;
  const std::int64_t count = grid_.n;
  double s;
  if (summation_ == Summation::exact_order) {
    s = ascending_sum();
  } else {
    const bool product = grid_.reciprocal_is_exact;
    const double* g = product ? grid_.reciprocal.data() + 1 : grid_.denominator.data() + 1;
    s = product ? kernels_.sum_products(h, g, count) : kernels_.sum_quotients(h, g, count);
    // Every non-zero term is at least smallest_level * smallest_reciprocal
    // (rounding is monotone); the margin covers the rounding of that product.
    const double floor_term = smallest_level_ * grid_.smallest_reciprocal * (1.0 - 0x1p-40);
    if (!(s < exact_sum_limit(std::ilogb(floor_term)))) {
      const double smallest =
          product ? kernels_.min_products(h, g, count) : kernels_.min_quotients(h, g, count);
      if (!(s < exact_sum_limit(std::ilogb(smallest)))) s = ascending_sum();
    }
  }
  return static_cast<double>(static_cast<float>(length)) * s;
}

}  // namespace vorbr::engine

#include "costs/precise_entropy_cost.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "costs/entropy.hpp"
#include "costs/level_counts.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

// The nearest whole number of units to a term in [0, 2^52): adding 2^52
// leaves exactly that number in the low bits of the double (ties to even,
// as every target rounds). The kernels' sum_units rounds alike.
inline std::int64_t units_of(double term) {
  constexpr double kShift = 0x1p52;
  return std::bit_cast<std::int64_t>(term + kShift) - std::bit_cast<std::int64_t>(kShift);
}

// What the levels of a stretch of e observations need: m = 2E, ln m and
// 1 / m.
struct LevelScale {
  std::int64_t m = 0;
  double log_m = 0.0, per_m = 0.0;
};

LevelScale level_scale(std::int64_t e) {
  const double m = static_cast<double>(2 * e);
  return {2 * e, std::log(m), 1.0 / m};
}

// Its levels for k = first..last, written to out[k - first]: -(p ln p +
// q ln q) with p = k / 2E, which is ln(2E) - (k ln k + (2E - k) ln(2E - k))
// / 2E; 0 at k = 0 and k = 2E.
void levels(const VectorKernels& kernels, const double* j_log_j, const LevelScale& s,
            std::int64_t first, std::int64_t last, double* out) {
  kernels.precise_levels(j_log_j + first, j_log_j + (s.m - first), s.log_m, s.per_m,
                         last - first + 1, out);
  if (first == 0) out[0] = 0.0;
  if (last == s.m) out[s.m - first] = 0.0;
}

}  // namespace

PreciseEntropyCost::Shared::Shared(const RankedSeries& ranks_, const ScoringOptions& options)
    : ranks(ranks_),
      kernels(vector_kernels(options.vector)),
      scale_exponent(51 + std::ilogb(weight_denominator(1, std::max(ranks_.n, 1)))),
      weight(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(ranks_.n) + 1)),
      j_log_j(
          std::make_unique_for_overwrite<double[]>(2 * static_cast<std::size_t>(ranks_.n) + 1)) {
  const int n = ranks.n;
  const double scale = std::ldexp(1.0, scale_exponent);
  weight[0] = 0.0;
  j_log_j[0] = 0.0;
  share_out(options.threads, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t u = from; u <= to; ++u)
      weight[u] = scale / weight_denominator(static_cast<int>(u), n);
  });
  share_out(options.threads, 1, 2 * std::int64_t{n}, kPassShare,
            [&](std::int64_t from, std::int64_t to) {
              for (std::int64_t j = from; j <= to; ++j) {
                const double v = static_cast<double>(j);
                j_log_j[j] = v * std::log(v);
              }
            });
}

std::int64_t PreciseEntropyCost::shared_bytes(int n) {
  return 8 * (std::int64_t{n} + 1) + 8 * (2 * std::int64_t{n} + 1);
}

std::int64_t PreciseEntropyCost::scratch_bytes(int n, Walk walk) {
  const std::int64_t nn = n;
  if (walk == Walk::by_start) {
    const std::int64_t block = std::min<std::int64_t>(kBlock, nn);
    return kGroup * (4 * block + 8 * (2 * block + 1));
  }
  // levels of the longest length, level counts, terms
  return 8 * (2 * nn + 1) + 4 * (nn + 2) + 8 * (nn + 1);
}

PreciseEntropyCost::PreciseEntropyCost(const Shared& shared, Walk walk)
    : shared_(shared), n_(shared.ranks.n) {
  if (walk == Walk::by_length) {
    k_.assign(static_cast<std::size_t>(n_) + 2, 0);
    term_.assign(static_cast<std::size_t>(n_) + 1, 0);
    level_.reserve(2 * static_cast<std::size_t>(n_) + 1);
  } else {
    block_ = std::min(kBlock, n_);
    const std::size_t block = static_cast<std::size_t>(block_);
    block_k_.assign(kGroup * block, 0);
    block_level_.assign(kGroup * (2 * block + 1), 0.0);
  }
}

double PreciseEntropyCost::cost_of(std::int64_t length, std::int64_t units) const {
  return static_cast<double>(length) *
         std::ldexp(static_cast<double>(units), -shared_.scale_exponent);
}

void PreciseEntropyCost::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  level_.resize(2 * static_cast<std::size_t>(length) + 1);
  levels(shared_.kernels, shared_.j_log_j.get(), level_scale(length), 0, 2 * std::int64_t{length},
         level_.data());
  start_ = -1;  // the terms belong to the old length
}

// Adds `add` to the level counts of grid points from..to, recomputes their
// terms and returns the change of their sum.
std::int64_t PreciseEntropyCost::refresh(std::int64_t from, std::int64_t to, std::int32_t add) {
  const double* weight = shared_.weight.get();
  std::int64_t change = 0;
  for (std::int64_t u = from; u <= to; ++u) {
    k_[u] += add;
    const std::int64_t t = units_of(level_[k_[u]] * weight[u]);
    change += t - term_[u];
    term_[u] = t;
  }
  return change;
}

void PreciseEntropyCost::rebuild(int start, int end) {
  count_levels(shared_.ranks.rnk, start, end, n_, k_.data());
  const double* weight = shared_.weight.get();
  std::int64_t sum = 0;
  for (int u = 1; u <= n_; ++u) {
    term_[u] = units_of(level_[k_[u]] * weight[u]);
    sum += term_[u];
  }
  sum_ = sum;
  start_ = start;
  end_ = end;
}

// Drops observation start_ + 1 and takes in observation end_ + 1.
void PreciseEntropyCost::shift_by_one() {
  const auto [lo, hi, step] = level_shift(shared_.ranks.rnk, start_, end_);
  k_[lo] -= step;  // the refresh adds 2 * step to every point of lo..hi
  k_[hi] -= step;
  sum_ += refresh(lo, hi, 2 * step);
  ++start_;
  ++end_;
}

double PreciseEntropyCost::cost(int start, int end) {
  const int length = end - start;
  if (length == 0) return 0.0;
  use_length(length);
  const int shift = start - start_;
  if (start_ >= 0 && shift >= 1 && shift <= 2 && end - end_ == shift) {
    for (int s = 0; s < shift; ++s) shift_by_one();
  } else if (start_ != start || end_ != end) {
    rebuild(start, end);
  }
  return cost_of(length, sum_);
}

// The stretches from one start to up to kGroup ends, over the grid in
// blocks. In each block a member's level counts are counted afresh from
// the observations at the block's ranks, and its levels computed for the
// counts the block meets only. A block where a member has no observation
// and every count is 0 or 2E has only zero terms.
void PreciseEntropyCost::score_group(int start, const int* ends, int count, double* out) {
  const VectorKernels& kernels = shared_.kernels;
  const int* order = shared_.ranks.order;
  const double* j_log_j = shared_.j_log_j.get();
  std::int64_t below[kGroup], length[kGroup], units[kGroup];
  LevelScale scale[kGroup];  // ln 2E and 1 / 2E once a member, not once a block
  for (int g = 0; g < count; ++g) {
    below[g] = 0;
    units[g] = 0;
    length[g] = ends[g] - start;
    scale[g] = level_scale(length[g]);
  }
  const std::size_t block = static_cast<std::size_t>(block_);
  for (std::int64_t from = 1; from <= n_; from += block_) {
    const std::int64_t points = std::min<std::int64_t>(block_, n_ - from + 1);
    const int* obs = order + (from - 1);
    const double* weight = shared_.weight.get() + from;
    for (int g = 0; g < count; ++g) {
      std::int32_t* k = &block_k_[g * block];
      const std::int32_t inside = kernels.count_inside(obs, points, start, ends[g], k);
      const std::int64_t first = 2 * below[g];
      below[g] += inside;
      if (inside == 0 && (first == 0 || first == 2 * length[g])) continue;
      double* level = &block_level_[g * (2 * block + 1)];
      levels(kernels, j_log_j, scale[g], first, 2 * below[g], level);
      units[g] += kernels.sum_units(level, k, weight, points);
    }
  }
  for (int g = 0; g < count; ++g) out[g] = cost_of(length[g], units[g]);
}

void PreciseEntropyCost::costs_from(int start, const int* ends, int count, double* out) {
  for (int i = 0; i < count; i += kGroup)
    score_group(start, ends + i, std::min(kGroup, count - i), out + i);
}

}  // namespace vorbr::engine

#include "costs/precise_entropy_cost.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "costs/entropy.hpp"
#include "costs/level_counts.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

using Units = PreciseEntropyCost::Units;
using Tally = PreciseEntropyCost::Tally;

// Level units: a level is below ln 2, so 2^52 units of it lie in [0, 2^52),
// where adding 2^52 leaves the nearest whole number (ties to even, as every
// target rounds) in the low bits of the double.
constexpr int kLevelExponent = 52;

inline std::int64_t level_units_of(double level) {
  constexpr double kShift = 0x1p52;
  if (!(level > 0.0)) return 0;
  return std::bit_cast<std::int64_t>(level * 0x1p52 + kShift) - std::bit_cast<std::int64_t>(kShift);
}

// What the levels of a stretch of E observations need: m = 2E, ln m and
// 1 / m, and the table of j ln j.
struct LevelScale {
  std::int64_t m = 0;
  double log_m = 0.0, per_m = 0.0;
  const double* j_log_j = nullptr;

  // The level units of count k (0 < k < 2E): -(p ln p + q ln q) with
  // p = k / 2E, which is ln(2E) - (k ln k + (2E - k) ln(2E - k)) / 2E.
  std::int64_t units(std::int64_t k) const {
    return level_units_of(log_m - (j_log_j[k] + j_log_j[m - k]) * per_m);
  }
};

LevelScale level_scale(std::int64_t e, const double* j_log_j) {
  const double m = static_cast<double>(2 * e);
  return {2 * e, std::log(m), 1.0 / m, j_log_j};
}

// Takes members (rank << 32 | observation, in rank order) into a stretch's
// tally. The run from the last member's rank to this one's (count 2m for m
// members so far) and this one's own grid point (count 2m + 1) each add a
// level times the weight units they span.
void take(const std::uint64_t* members, std::size_t count, const LevelScale& scale,
          const std::int64_t* through, Tally& t) {
  std::int64_t m = t.members, last = t.last;
  Units units = t.units;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t r = static_cast<std::int64_t>(members[i] >> 32);
    const std::int64_t before = through[r - 1], at = through[r];
    if (m > 0)
      units += static_cast<Units>(scale.units(2 * m)) * static_cast<std::uint64_t>(before - last);
    units += static_cast<Units>(scale.units(2 * m + 1)) * static_cast<std::uint64_t>(at - before);
    ++m;
    last = at;
  }
  t = {m, last, units};
}

// Keeps the members whose observation is at most `end`, in their order.
std::size_t keep_up_to(std::uint64_t* members, std::size_t count, int end) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t v = members[i];
    members[kept] = v;
    kept += static_cast<std::uint32_t>(v) <= static_cast<std::uint32_t>(end);
  }
  return kept;
}

}  // namespace

PreciseEntropyCost::Shared::Shared(const RankedSeries& ranks_, const ScoringOptions& options)
    : ranks(ranks_),
      weight_exponent(57 + std::ilogb(static_cast<double>(std::max(ranks_.n, 1)))),
      through(std::make_unique_for_overwrite<std::int64_t[]>(static_cast<std::size_t>(ranks_.n) +
                                                             1)),
      j_log_j(
          std::make_unique_for_overwrite<double[]>(2 * static_cast<std::size_t>(ranks_.n) + 1)) {
  const int n = ranks.n;
  const double scale = std::ldexp(1.0, weight_exponent);
  // The weights' units, then their prefix sums: each share sums its own
  // points, then adds the shares before it. Integer sums: the same in any
  // order.
  through[0] = 0;
  constexpr std::int64_t kShare = kPassShare;
  const std::int64_t shares = (std::int64_t{n} + kShare - 1) / kShare;
  std::vector<std::int64_t> share_sum(static_cast<std::size_t>(shares) + 1, 0);
  share_out(options.threads, 0, shares - 1, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t s = first; s <= last; ++s) {
      std::int64_t sum = 0;
      for (std::int64_t u = s * kShare + 1; u <= std::min<std::int64_t>(n, (s + 1) * kShare);
           ++u) {
        sum += std::llrint(scale / weight_denominator(static_cast<int>(u), n));
        through[u] = sum;
      }
      share_sum[s + 1] = sum;
    }
  });
  for (std::int64_t s = 1; s <= shares; ++s) share_sum[s] += share_sum[s - 1];
  share_out(options.threads, 1, shares - 1, 1, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t s = first; s <= last; ++s)
      for (std::int64_t u = s * kShare + 1; u <= std::min<std::int64_t>(n, (s + 1) * kShare); ++u)
        through[u] += share_sum[s];
  });
  j_log_j[0] = 0.0;
  share_out(options.threads, 1, 2 * std::int64_t{n}, kPassShare,
            [&](std::int64_t from, std::int64_t to) {
              for (std::int64_t j = from; j <= to; ++j) {
                const double v = static_cast<double>(j);
                j_log_j[j] = v * std::log(v);
              }
            });
}

std::int64_t PreciseEntropyCost::longest_sorted(std::int64_t n) {
  // Sorting E members costs about 7 E log2 E grid points of a pass over
  // the rank order (a comparison sort's step beside a compare and a store).
  std::int64_t longest = 0;
  for (int bits = 1; bits <= 31; ++bits) {
    const std::int64_t e = std::min((std::int64_t{1} << bits) - 1, n / (7 * bits));
    if (e >= std::int64_t{1} << (bits - 1)) longest = e;
  }
  return std::min(longest, n);
}

std::int64_t PreciseEntropyCost::shared_bytes(int n) {
  return 8 * (std::int64_t{n} + 1) + 8 * (2 * std::int64_t{n} + 1);
}

std::int64_t PreciseEntropyCost::scratch_bytes(int n, Walk walk) {
  const std::int64_t nn = n;
  if (walk == Walk::by_start) return 8 * (std::max<std::int64_t>(longest_sorted(nn), kBlock) + 1);
  // level units of the longest length, level counts
  return 8 * (2 * nn + 1) + 4 * (nn + 2);
}

PreciseEntropyCost::PreciseEntropyCost(const Shared& shared, Walk walk)
    : shared_(shared), n_(shared.ranks.n) {
  if (walk == Walk::by_length) {
    k_.assign(static_cast<std::size_t>(n_) + 2, 0);
    level_.reserve(2 * static_cast<std::size_t>(n_) + 1);
  } else {
    members_.resize(static_cast<std::size_t>(std::max<std::int64_t>(longest_sorted(n_), kBlock)) +
                    1);
  }
}

double PreciseEntropyCost::cost_of(std::int64_t length, Units units) const {
  return static_cast<double>(length) *
         std::ldexp(static_cast<double>(units), -(kLevelExponent + shared_.weight_exponent));
}

void PreciseEntropyCost::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  const std::int64_t m = 2 * std::int64_t{length};
  level_.resize(static_cast<std::size_t>(m) + 1);
  const LevelScale scale = level_scale(length, shared_.j_log_j.get());
  level_[0] = 0;
  level_[m] = 0;
  for (std::int64_t k = 1; k < m; ++k) level_[k] = scale.units(k);
  start_ = -1;  // the sum belongs to the old length
}

void PreciseEntropyCost::rebuild(int start, int end) {
  count_levels(shared_.ranks.rnk, start, end, n_, k_.data());
  const std::int64_t* through = shared_.through.get();
  Units sum = 0;
  for (int u = 1; u <= n_; ++u)
    sum += static_cast<Units>(level_[k_[u]]) * static_cast<std::uint64_t>(through[u] - through[u - 1]);
  sum_ = sum;
  start_ = start;
  end_ = end;
}

// Drops observation start_ + 1 and takes in observation end_ + 1: the
// counts of lo and hi change by step, those between them by 2 step.
void PreciseEntropyCost::shift_by_one() {
  const auto [lo, hi, step] = level_shift(shared_.ranks.rnk, start_, end_);
  const std::int64_t* through = shared_.through.get();
  const std::int64_t* level = level_.data();
  __int128 change = 0;
  auto move = [&](int u, std::int32_t by) {
    const std::int32_t old = k_[u];
    k_[u] = old + by;
    change += static_cast<__int128>(level[old + by] - level[old]) * (through[u] - through[u - 1]);
  };
  move(lo, step);
  for (int u = lo + 1; u < hi; ++u) move(u, 2 * step);
  move(hi, step);
  sum_ += static_cast<Units>(change);  // modulo 2^128: the sum stays positive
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

// The stretches from one start to up to kGroup ascending ends. The members
// of the longest, in rank order, are sorted when few, or else picked out
// of the rank order a block of the grid at a time; each shorter stretch
// keeps those of its own, from the longest stretch down.
void PreciseEntropyCost::score_group(int start, const int* ends, int count, double* out) {
  const std::int64_t* through = shared_.through.get();
  LevelScale scale[kGroup];
  Tally tally[kGroup];
  for (int g = 0; g < count; ++g) scale[g] = level_scale(ends[g] - start, shared_.j_log_j.get());
  std::uint64_t* members = members_.data();
  auto take_all = [&](std::size_t size) {
    for (int g = count - 1; g >= 0; --g) {
      if (g < count - 1) size = keep_up_to(members, size, ends[g]);
      take(members, size, scale[g], through, tally[g]);
    }
  };
  const int longest = ends[count - 1] - start;
  if (longest <= longest_sorted(n_)) {
    const int* rnk = shared_.ranks.rnk;
    for (int i = start + 1; i <= start + longest; ++i)
      members[i - start - 1] =
          static_cast<std::uint64_t>(rnk[i]) << 32 | static_cast<std::uint32_t>(i);
    std::sort(members, members + longest);
    take_all(static_cast<std::size_t>(longest));
  } else {
    const int* order = shared_.ranks.order;
    const std::uint32_t first = static_cast<std::uint32_t>(start) + 1;
    for (std::int64_t from = 1; from <= n_; from += kBlock) {
      const std::int64_t to = std::min<std::int64_t>(n_, from + kBlock - 1);
      std::size_t size = 0;
      for (std::int64_t u = from; u <= to; ++u) {
        const std::uint32_t obs = static_cast<std::uint32_t>(order[u - 1]);
        members[size] = static_cast<std::uint64_t>(u) << 32 | obs;
        size += obs - first < static_cast<std::uint32_t>(longest);
      }
      take_all(size);
    }
  }
  for (int g = 0; g < count; ++g) out[g] = cost_of(ends[g] - start, tally[g].units);
}

void PreciseEntropyCost::costs_from(int start, const int* ends, int count, double* out) {
  for (int i = 0; i < count; i += kGroup)
    score_group(start, ends + i, std::min(kGroup, count - i), out + i);
}

}  // namespace vorbr::engine

#include "costs/precise_entropy_cost.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "costs/entropy.hpp"
#include "costs/level_counts.hpp"
#include "run/parallel.hpp"
#include "sort/radix_sort.hpp"

namespace vorbr::engine {
namespace {

using Units = PreciseEntropyCost::Units;
using Tally = PreciseEntropyCost::Tally;

// Level units: a level is below ln 2, so 2^52 units of it lie in [0, 2^52),
// where adding 2^52 leaves the nearest whole number (ties to even, as every
// target rounds) in the low bits of the double; the kernel makes them.
constexpr int kLevelExponent = 52;

// What the levels of a stretch of E observations need: m = 2E, ln m and
// 1 / m, the table of j ln j and the kernel that makes levels from it.
struct LevelScale {
  std::int64_t m = 0;
  double log_m = 0.0, per_m = 0.0;
  const double* j_log_j = nullptr;
  const VectorKernels* kernels = nullptr;

  // The level units of counts first..first + count - 1 (0 <= k <= 2E) to
  // out: -(p ln p + q ln q) with p = k / 2E, which is ln(2E) - (k ln k +
  // (2E - k) ln(2E - k)) / 2E.
  void fill(std::int64_t first, std::int64_t count, std::int64_t* out) const {
    kernels->precise_level_units(j_log_j + first, j_log_j + (m - first), log_m, per_m, count, out);
  }
};

LevelScale level_scale(std::int64_t e, const PreciseEntropyCost::Shared& shared) {
  const double m = static_cast<double>(2 * e);
  return {2 * e, std::log(m), 1.0 / m, shared.j_log_j, &shared.kernels};
}

// Members a stretch takes at a time, their levels computed first.
constexpr std::size_t kTake = 512;
// Stretches of at least this many members sort them by their ranks' bits
// (a pass or two over them, each rank distinct), shorter ones by
// comparison: the radix sort's count table is not worth clearing for few.
constexpr int kRadixFrom = 1024;

// Takes members (rank << 32 | observation, in rank order) into a stretch's
// tally. The run from the last member's rank to this one's (count 2m for m
// members so far) and this one's own grid point (count 2m + 1) each add a
// level times the weight units they span. level: 2 kTake units of scratch.
void take(const std::uint64_t* members, std::size_t count, const LevelScale& scale,
          const std::int64_t* through, Tally& t, std::int64_t* level) {
  if (count == 0) return;
  // Below the first member nothing counts: its run is empty.
  if (t.members == 0) t.last = through[(members[0] >> 32) - 1];
  std::int64_t last = t.last;
  Units units = t.units;
  for (std::size_t from = 0; from < count; from += kTake) {
    const std::size_t c = std::min(kTake, count - from);
    scale.fill(2 * t.members, 2 * static_cast<std::int64_t>(c), level);
    for (std::size_t j = 0; j < c; ++j) {
      const std::int64_t r = static_cast<std::int64_t>(members[from + j] >> 32);
      const std::int64_t before = through[r - 1], at = through[r];
      units += static_cast<Units>(level[2 * j]) * static_cast<std::uint64_t>(before - last);
      units += static_cast<Units>(level[2 * j + 1]) * static_cast<std::uint64_t>(at - before);
      last = at;
    }
    t.members += static_cast<std::int64_t>(c);
  }
  t.last = last;
  t.units = units;
}

// A stretch's cost from its sum of level units times weight units.
double length_cost(std::int64_t length, Units units, int weight_exponent) {
  return static_cast<double>(length) *
         std::ldexp(static_cast<double>(units), -(kLevelExponent + weight_exponent));
}

int weight_exponent_for(int n) { return 57 + std::ilogb(static_cast<double>(std::max(n, 1))); }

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
      kernels(vector_kernels(options.vector)),
      weight_exponent(weight_exponent_for(ranks_.n)),
      through(
          std::make_unique_for_overwrite<std::int64_t[]>(static_cast<std::size_t>(ranks_.n) + 1)),
      own_j_log_j(j_log_j_table(2 * std::int64_t{ranks_.n}, options.threads)),
      j_log_j(own_j_log_j.get()) {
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
      for (std::int64_t u = s * kShare + 1; u <= std::min<std::int64_t>(n, (s + 1) * kShare); ++u) {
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
}

std::unique_ptr<double[]> PreciseEntropyCost::j_log_j_table(std::int64_t top, int threads) {
  auto table = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(top) + 1);
  table[0] = 0.0;
  share_out(threads, 1, top, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t j = from; j <= to; ++j) {
      const double v = static_cast<double>(j);
      table[j] = v * std::log(v);
    }
  });
  return table;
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
  if (walk == Walk::by_start)  // members, level units, a block's counts
    return 8 * (std::max<std::int64_t>(longest_sorted(nn), kBlock) + 1) +
           8 * (longest_sorted(nn) + 1) + 8 * std::max<std::int64_t>(2 * kTake, 2 * kBlock + 1) +
           4 * kBlock;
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
    spare_.resize(static_cast<std::size_t>(longest_sorted(n_)) + 1);
    level_.resize(std::max<std::size_t>(2 * kTake, 2 * kBlock + 1));
    k_.resize(kBlock);
  }
}

double PreciseEntropyCost::cost_of(std::int64_t length, Units units) const {
  return length_cost(length, units, shared_.weight_exponent);
}

void PreciseEntropyCost::use_length(int length) {
  if (length == length_) return;
  length_ = length;
  const std::int64_t m = 2 * std::int64_t{length};
  level_.resize(static_cast<std::size_t>(m) + 1);
  const LevelScale scale = level_scale(length, shared_);
  level_[0] = 0;
  level_[m] = 0;
  if (m > 1) scale.fill(1, m - 1, level_.data() + 1);
  start_ = -1;  // the sum belongs to the old length
}

void PreciseEntropyCost::rebuild(int start, int end) {
  count_levels(shared_.ranks.rnk, start, end, n_, k_.data());
  const std::int64_t* through = shared_.through.get();
  Units sum = 0;
  for (int u = 1; u <= n_; ++u)
    sum +=
        static_cast<Units>(level_[k_[u]]) * static_cast<std::uint64_t>(through[u] - through[u - 1]);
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
  std::int32_t* k = k_.data();
  auto change_at = [&](int u, std::int32_t by) {
    const std::int32_t old = k[u];
    k[u] = old + by;
    return static_cast<__int128>(level[old + by] - level[old]) * (through[u] - through[u - 1]);
  };
  // Two sums, so that neither waits on the other's carries.
  __int128 even = change_at(lo, step) + change_at(hi, step), odd = 0;
  const std::int32_t twice = 2 * step;
  int u = lo + 1;
  for (; u + 1 < hi; u += 2) {
    even += change_at(u, twice);
    odd += change_at(u + 1, twice);
  }
  if (u < hi) even += change_at(u, twice);
  sum_ += static_cast<Units>(even + odd);  // modulo 2^128: the sum stays positive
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

// The stretches from one start to up to kGroup ascending ends. A stretch
// holding a large share of the grid is summed point by point, a block of
// the grid at a time (its counts from the block's observations, then one
// level times one weight a point); the others by runs. The members of the
// longest stretch summed by runs, in rank order, are sorted when few, or
// else picked out of the rank order in the same blocks; each shorter one
// keeps those of its own, from the longest down.
void PreciseEntropyCost::score_group(int start, const int* ends, int count, double* out) {
  const std::int64_t* through = shared_.through.get();
  LevelScale scale[kGroup];
  Tally tally[kGroup];
  std::int64_t below[kGroup];
  int by_runs = 0;  // members 0..by_runs - 1 go by runs, the longer ones point by point
  for (int g = 0; g < count; ++g) {
    const std::int64_t length = ends[g] - start;
    scale[g] = level_scale(length, shared_);
    below[g] = 0;
    if (length * kPointsPerMember <= n_) by_runs = g + 1;
  }
  std::uint64_t* members = members_.data();
  auto take_all = [&](std::size_t size) {
    for (int g = by_runs - 1; g >= 0; --g) {
      if (g < by_runs - 1) size = keep_up_to(members, size, ends[g]);
      take(members, size, scale[g], through, tally[g], level_.data());
    }
  };
  const int longest = by_runs > 0 ? ends[by_runs - 1] - start : 0;
  const bool sorted = longest <= longest_sorted(n_);
  if (by_runs > 0 && sorted) {
    const int* rnk = shared_.ranks.rnk;
    for (int i = start + 1; i <= start + longest; ++i)
      members[i - start - 1] =
          static_cast<std::uint64_t>(rnk[i]) << 32 | static_cast<std::uint32_t>(i);
    if (longest >= kRadixFrom)
      sort::radix_sort_field(members, spare_.data(), static_cast<std::size_t>(longest), 32,
                             std::bit_width(static_cast<unsigned>(n_)));
    else
      std::sort(members, members + longest);
    take_all(static_cast<std::size_t>(longest));
  }
  if (by_runs < count || !sorted) {
    const int* order = shared_.ranks.order;
    const std::uint32_t first = static_cast<std::uint32_t>(start) + 1;
    std::int32_t* k = k_.data();
    std::int64_t* level = level_.data();
    for (std::int64_t from = 1; from <= n_; from += kBlock) {
      const std::int64_t points = std::min<std::int64_t>(kBlock, n_ - from + 1);
      const int* obs = order + (from - 1);
      if (by_runs > 0 && !sorted) {
        std::size_t size = 0;
        for (std::int64_t i = 0; i < points; ++i) {
          const std::uint32_t o = static_cast<std::uint32_t>(obs[i]);
          members[size] = static_cast<std::uint64_t>(from + i) << 32 | o;
          size += o - first < static_cast<std::uint32_t>(longest);
        }
        take_all(size);
      }
      const std::int64_t* weight = through + (from - 1);  // weight[i + 1] - weight[i]
      for (int g = by_runs; g < count; ++g) {
        const std::int32_t inside = shared_.kernels.count_inside(obs, points, start, ends[g], k);
        const std::int64_t low = 2 * below[g];
        below[g] += inside;
        if (inside == 0 && (low == 0 || low == scale[g].m)) continue;  // all zero levels
        scale[g].fill(low, 2 * inside + 1, level);
        if (low == 0) level[0] = 0;  // below the stretch's ranks, and above them
        if (low + 2 * inside == scale[g].m) level[2 * inside] = 0;
        auto term = [&](std::int64_t i) {
          return static_cast<Units>(level[k[i]]) *
                 static_cast<std::uint64_t>(weight[i + 1] - weight[i]);
        };
        Units even = 0, odd = 0;  // two sums, so that neither waits on the other's carries
        std::int64_t i = 0;
        for (; i + 1 < points; i += 2) {
          even += term(i);
          odd += term(i + 1);
        }
        if (i < points) even += term(i);
        tally[g].units += even + odd;
      }
    }
  }
  for (int g = 0; g < count; ++g) out[g] = cost_of(ends[g] - start, tally[g].units);
}

std::int64_t PreciseEntropyCost::stretch_and_parts_bytes(int parts) {
  // A block's weight units, its members (each part's and all), the levels.
  return 8 * (kBlock + 1) + 8 * std::int64_t{kBlock} * (std::max(parts, 1) + 1) + 16 * kTake;
}

// The members are met in rank order, the next of the parts' lowest heads
// each time: the k-th met has rank k among the stretch. So the weights of
// the stretch's own grid are made as they are met, a block of the grid at
// a time, and each part's tally, and the stretch's, take their members as
// runs do.
void PreciseEntropyCost::stretch_and_parts(const std::uint32_t* sorted, const int* from, int parts,
                                           const double* j_log_j, double* out) {
  const int e = from[parts];
  const int exponent = weight_exponent_for(e);
  const double scale = std::ldexp(1.0, exponent);
  const VectorKernels* kernels = &vector_kernels(ScoringOptions{}.vector);
  auto scale_of = [&](std::int64_t length) {
    const double m = static_cast<double>(2 * length);
    return LevelScale{2 * length, std::log(m), 1.0 / m, j_log_j, kernels};
  };
  const auto p_count = static_cast<std::size_t>(std::max(parts, 1));
  std::vector<LevelScale> part_scale(p_count);
  std::vector<Tally> tally(p_count + 1);
  std::vector<int> head(p_count);
  for (int p = 0; p < parts; ++p) {
    part_scale[static_cast<std::size_t>(p)] = scale_of(from[p + 1] - from[p]);
    head[static_cast<std::size_t>(p)] = from[p];
  }
  const LevelScale whole = scale_of(e);
  std::vector<std::int64_t> weight(static_cast<std::size_t>(kBlock) + 1);
  std::vector<std::uint64_t> members((p_count + 1) * kBlock);
  std::vector<std::int64_t> level(2 * kTake);
  std::vector<std::size_t> taken(p_count + 1);
  std::int64_t through = 0;  // the weight units of grid points 1..first - 1
  for (int first = 1; first <= e; first += kBlock) {
    const int points = std::min(kBlock, e - first + 1);
    // weight[i]: the units of grid points 1..first - 1 + i, so that a
    // member of block rank i (1..points) reads weight[i - 1] and weight[i].
    weight[0] = through;
    for (int i = 1; i <= points; ++i) {
      through += std::llrint(scale / weight_denominator(first - 1 + i, e));
      weight[static_cast<std::size_t>(i)] = through;
    }
    std::fill(taken.begin(), taken.end(), 0);
    std::uint64_t* all = members.data() + p_count * kBlock;
    for (int i = 1; i <= points; ++i) {
      int next = -1;
      for (int p = 0; p < parts; ++p) {
        const int h = head[static_cast<std::size_t>(p)];
        if (h < from[p + 1] &&
            (next < 0 || sorted[h] < sorted[head[static_cast<std::size_t>(next)]]))
          next = p;
      }
      ++head[static_cast<std::size_t>(next)];
      const std::uint64_t member = static_cast<std::uint64_t>(i) << 32;
      const auto q = static_cast<std::size_t>(next);
      members[q * kBlock + taken[q]++] = member;
      all[taken[p_count]++] = member;
    }
    for (std::size_t p = 0; p < static_cast<std::size_t>(parts); ++p)
      take(members.data() + p * kBlock, taken[p], part_scale[p], weight.data(), tally[p],
           level.data());
    take(all, taken[p_count], whole, weight.data(), tally[p_count], level.data());
  }
  out[0] = length_cost(e, tally[p_count].units, exponent);
  for (int p = 0; p < parts; ++p)
    out[1 + p] =
        length_cost(from[p + 1] - from[p], tally[static_cast<std::size_t>(p)].units, exponent);
}

void PreciseEntropyCost::costs_from(int start, const int* ends, int count, double* out) {
  for (int i = 0; i < count; i += kGroup)
    score_group(start, ends + i, std::min(kGroup, count - i), out + i);
}

}  // namespace vorbr::engine

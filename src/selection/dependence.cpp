#include "selection/dependence.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "selection/defaults.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {

namespace {

// Lag-one and lag-two differences d = |R_t - R_{t-lag}| are counted in
// histograms, first by their top bits, then, within the one coarse bucket
// where the trimmed tenth begins, value by value. The mean of the squares
// without their largest tenth then comes from integers held exactly, so it
// is the same whatever the threads or the histograms' layout, and no list
// of n squares is kept. The top half of d's bits picks the coarse bucket,
// so both histograms hold about sqrt(n) counts: small enough to stay in a
// core's first cache and to be cleared and merged in no time.
constexpr int kLags = 2;

struct Layout {
  int shift = 0;            // coarse bucket of d: d >> shift
  std::int64_t coarse = 1;  // coarse buckets
  std::int64_t fine = 1;    // values in a coarse bucket
  int members = 1;
  std::int64_t per_member = 0;  // histogram words a member holds
};

Layout layout_for(std::int64_t n, int threads) {
  Layout l;
  int bits = 0;
  while ((std::int64_t{1} << bits) <= n) ++bits;  // d < n < 2^bits
  l.shift = bits / 2;
  l.coarse = (n >> l.shift) + 1;
  l.fine = std::int64_t{1} << l.shift;
  l.members = static_cast<int>(std::clamp<std::int64_t>(n / kPassShare, 1, std::max(threads, 1)));
  l.per_member = kLags * (l.coarse + l.fine);
  return l;
}

// Calls visit(lag index, d) for every difference within one segment, over
// t = from..to.
template <class Visit>
void differences(const int* rnk, const std::vector<int>& change_points, std::int64_t from,
                 std::int64_t to, const Visit& visit) {
  // The segment of t starts at the last change point at or before it.
  auto next = std::upper_bound(change_points.begin(), change_points.end(), from);
  std::int64_t segment_start = next == change_points.begin() ? 1 : *std::prev(next);
  for (std::int64_t t = from; t <= to; ++t) {
    while (next != change_points.end() && *next <= t) segment_start = *next++;
    if (t - 1 >= segment_start) visit(0, std::abs(rnk[t] - rnk[t - 1]));
    if (t - 2 >= segment_start) visit(1, std::abs(rnk[t] - rnk[t - 2]));
  }
}

}  // namespace

std::int64_t dependence_bytes(std::int64_t n, int threads) {
  const Layout l = layout_for(n, threads);
  return l.members * l.per_member * static_cast<std::int64_t>(sizeof(std::uint32_t));
}

Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads) {
  Dependence out;
  if (n < defaults::dependence_min_n) return out;
  const Layout l = layout_for(n, threads);
  // Each member's counts: coarse then fine, for each lag. A member counts
  // fewer than 2^32 differences.
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(l.members * l.per_member), 0);
  auto coarse_of = [&](int member, int lag) {
    return counts.data() + member * l.per_member + lag * (l.coarse + l.fine);
  };
  auto fine_of = [&](int member, int lag) { return coarse_of(member, lag) + l.coarse; };

  // Pass 1: coarse counts.
  Shares first(2, n, kPassShare);
  Team::run(l.members, [&](int member, Team&) {
    std::uint32_t* c[kLags] = {coarse_of(member, 0), coarse_of(member, 1)};
    first.take([&](std::int64_t from, std::int64_t to) {
      differences(rnk, change_points, from, to, [&](int lag, int d) { ++c[lag][d >> l.shift]; });
    });
  });
  std::int64_t total[kLags] = {0, 0}, keep[kLags] = {0, 0}, bucket[kLags] = {0, 0};
  std::int64_t below[kLags] = {0, 0};  // differences in the buckets before `bucket`
  for (int lag = 0; lag < kLags; ++lag) {
    std::vector<std::int64_t> merged(static_cast<std::size_t>(l.coarse), 0);
    for (int m = 0; m < l.members; ++m)
      for (std::int64_t b = 0; b < l.coarse; ++b) merged[b] += coarse_of(m, lag)[b];
    for (std::int64_t b = 0; b < l.coarse; ++b) total[lag] += merged[b];
    const std::int64_t trimmed = (total[lag] * defaults::dependence_trim_percent + 99) / 100;
    keep[lag] = total[lag] - trimmed;
    // The bucket holding the keep-th smallest difference.
    while (bucket[lag] < l.coarse - 1 && below[lag] + merged[bucket[lag]] < keep[lag])
      below[lag] += merged[bucket[lag]++];
  }
  if (total[0] < 2 || total[1] == 0) return out;

  // Pass 2: exact sums of the squares below the bucket, and the bucket's
  // values one by one.
  std::vector<unsigned __int128> sums(static_cast<std::size_t>(l.members) * kLags, 0);
  Shares second(2, n, kPassShare);
  Team::run(l.members, [&](int member, Team&) {
    std::uint32_t* f[kLags] = {fine_of(member, 0), fine_of(member, 1)};
    unsigned __int128 s[kLags] = {0, 0};
    const std::int64_t mask = l.fine - 1;
    second.take([&](std::int64_t from, std::int64_t to) {
      differences(rnk, change_points, from, to, [&](int lag, int d) {
        const std::int64_t b = d >> l.shift;
        if (b < bucket[lag])
          s[lag] += static_cast<std::uint64_t>(std::int64_t{d} * d);
        else if (b == bucket[lag])
          ++f[lag][d & mask];
      });
    });
    for (int lag = 0; lag < kLags; ++lag)
      sums[static_cast<std::size_t>(member) * kLags + lag] = s[lag];
  });
  double mean[kLags] = {0.0, 0.0};
  for (int lag = 0; lag < kLags; ++lag) {
    if (keep[lag] == 0) continue;
    unsigned __int128 sum = 0;
    for (int m = 0; m < l.members; ++m) sum += sums[static_cast<std::size_t>(m) * kLags + lag];
    std::int64_t left = keep[lag] - below[lag];
    for (std::int64_t v = 0; v < l.fine && left > 0; ++v) {
      std::int64_t count = 0;
      for (int m = 0; m < l.members; ++m) count += fine_of(m, lag)[v];
      const std::int64_t taken = std::min(count, left);
      const std::int64_t d = (bucket[lag] << l.shift) | v;
      sum += static_cast<unsigned __int128>(taken) * static_cast<std::uint64_t>(d * d);
      left -= taken;
    }
    mean[lag] = static_cast<double>(sum) / static_cast<double>(keep[lag]);
  }
  const double r1 = mean[0], r2 = mean[1];
  if (!(r1 > 0.0)) return out;
  out.autocorrelation = std::clamp(r2 / r1 - 1.0, 0.0, defaults::largest_autocorrelation);
  out.factor = (1.0 + out.autocorrelation) / (1.0 - out.autocorrelation);
  return out;
}

}  // namespace vorbr::engine

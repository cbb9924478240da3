#include "ranks/segment_ranks.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

// Segments at least this long are ranked by counting over the whole
// series' order; shorter ones each by a sort of their own (so that the
// counts stay a few per share of ranks and segment, whatever the number
// of segments).
constexpr int kCountedLength = 1 << 12;
// Shares of the rank order the counting pass cuts the series into.
constexpr std::int64_t kRankShares = 64;
// Below this many observations one thread does it all.
constexpr int kTeamFrom = 1 << 16;

// The order of ranks, each position counted in its segment's turn: the
// plain form, which also settles what a rank held twice gets.
void serial(const int* rnk, int n, const std::vector<int>& starts, std::int32_t* within) {
  const std::size_t segments = starts.size() - 1;
  std::vector<std::int32_t> at(static_cast<std::size_t>(n) + 1, 0);  // position of each rank
  for (int t = 1; t <= n; ++t)
    if (rnk[t] >= 1 && rnk[t] <= n) at[static_cast<std::size_t>(rnk[t])] = t;
  std::fill(within + 1, within + n + 1, 0);
  std::vector<std::int32_t> seen(segments, 0);
  for (int r = 1; r <= n; ++r) {
    const int t = at[static_cast<std::size_t>(r)];
    if (t == 0) continue;
    const auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), t) -
                                            starts.begin() - 1);
    within[t] = ++seen[k];
  }
}

}  // namespace

std::int64_t segment_ranking_bytes(std::int64_t n, int threads) {
  (void)threads;
  // Each rank's segment and position; the counts are a few per segment.
  return 8 * (n + 1) + 4 * n / kCountedLength * kRankShares;
}

void ranks_within_segments(const int* rnk, int n, const std::vector<int>& starts,
                           std::int32_t* within, int threads) {
  const int team = n >= kTeamFrom ? std::max(1, threads) : 1;
  const std::size_t segments = starts.size() - 1;
  if (team == 1 || n < 2) {
    serial(rnk, n, starts, within);
    return;
  }
  // order[r]: the segment and the position of rank r, (k << 32) | t. A
  // rank out of 1..n, or a slot no observation filled (then some rank is
  // held twice), sends the series to the plain form.
  const auto order =
      std::make_unique_for_overwrite<std::uint64_t[]>(static_cast<std::size_t>(n) + 1);
  share_out(team, 0, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
    std::fill(order.get() + from, order.get() + to + 1, 0);
  });
  std::atomic<bool> permutation{true};
  share_out(team, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
    auto k = static_cast<std::uint64_t>(
        std::upper_bound(starts.begin(), starts.end(), static_cast<int>(from)) - starts.begin() -
        1);
    for (std::int64_t t = from; t <= to; ++t) {
      while (t >= starts[k + 1]) ++k;
      const int r = rnk[t];
      if (r < 1 || r > n) {
        permutation.store(false, std::memory_order_relaxed);
        continue;
      }
      // Two observations of one rank race for its slot; either way a
      // slot is left empty and the check below sees it.
      std::atomic_ref<std::uint64_t>(order[static_cast<std::size_t>(r)])
          .store(k << 32 | static_cast<std::uint64_t>(t), std::memory_order_relaxed);
    }
  });
  if (permutation.load())
    share_out(team, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
      if (std::find(order.get() + from, order.get() + to + 1, 0) != order.get() + to + 1)
        permutation.store(false, std::memory_order_relaxed);
    });
  if (!permutation.load()) {
    serial(rnk, n, starts, within);
    return;
  }
  // Long segments: counted over shares of the rank order, then each
  // share's count of a segment offset by the counts of the shares before.
  std::vector<std::int32_t> counted(segments, -1);  // a long segment's place among them
  std::vector<std::size_t> short_ones;
  std::size_t longs = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    if (starts[k + 1] - starts[k] >= kCountedLength)
      counted[k] = static_cast<std::int32_t>(longs++);
    else
      short_ones.push_back(k);
  }
  if (longs > 0) {
    const std::int64_t per = (n + kRankShares - 1) / kRankShares;
    std::vector<std::int32_t> count(static_cast<std::size_t>(kRankShares) * longs, 0);
    auto pass = [&](bool place) {
      share_out(team, 0, kRankShares - 1, 1, [&](std::int64_t first, std::int64_t last) {
        for (std::int64_t c = first; c <= last; ++c) {
          std::int32_t* mine = count.data() + static_cast<std::size_t>(c) * longs;
          const std::int64_t to = std::min<std::int64_t>(n, (c + 1) * per);
          for (std::int64_t r = c * per + 1; r <= to; ++r) {
            const std::uint64_t o = order[static_cast<std::size_t>(r)];
            const std::int32_t j = counted[static_cast<std::size_t>(o >> 32)];
            if (j < 0) continue;
            if (place)
              within[o & 0xffffffffu] = ++mine[j];
            else
              ++mine[j];
          }
        }
      });
    };
    pass(false);
    for (std::size_t j = 0; j < longs; ++j) {
      std::int32_t run = 0;
      for (std::int64_t c = 0; c < kRankShares; ++c) {
        std::int32_t& v = count[static_cast<std::size_t>(c) * longs + j];
        const std::int32_t here = v;
        v = run;
        run += here;
      }
    }
    pass(true);
  }
  // Short segments: each sorts its (rank, offset) pairs.
  if (!short_ones.empty()) {
    share_out(team, 0, static_cast<std::int64_t>(short_ones.size()) - 1, 256,
              [&](std::int64_t first, std::int64_t last) {
                std::vector<std::uint64_t> pairs;
                for (std::int64_t i = first; i <= last; ++i) {
                  const std::size_t k = short_ones[static_cast<std::size_t>(i)];
                  const int a = starts[k], e = starts[k + 1];
                  pairs.clear();
                  for (int t = a; t < e; ++t)
                    pairs.push_back(static_cast<std::uint64_t>(rnk[t]) << 32 |
                                    static_cast<std::uint64_t>(t - a));
                  std::sort(pairs.begin(), pairs.end());
                  for (std::size_t q = 0; q < pairs.size(); ++q)
                    within[a + static_cast<int>(pairs[q] & 0xffffffffu)] =
                        static_cast<std::int32_t>(q + 1);
                }
              });
  }
}

}  // namespace vorbr::engine

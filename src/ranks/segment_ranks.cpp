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
// Positions a block of the table of segments spans.
constexpr int kBlockBits = 4;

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

std::int64_t segment_ranking_bytes(std::int64_t n, int threads, bool lent_order) {
  (void)threads;
  // Each rank's position (unless lent) and a segment a block of positions;
  // the counts are a few per segment.
  return (lent_order ? 0 : 4 * n) + 4 * ((n >> kBlockBits) + 1) +
         4 * n / kCountedLength * kRankShares;
}

void ranks_within_segments(const int* rnk, int n, const std::vector<int>& starts,
                           std::int32_t* within, int threads, const int* order_of_rank) {
  const int team = n >= kTeamFrom ? std::max(1, threads) : 1;
  const std::size_t segments = starts.size() - 1;
  if ((team == 1 && order_of_rank == nullptr) || n < 2) {
    serial(rnk, n, starts, within);
    return;
  }
  // at[r - 1]: the position of rank r, lent or made here. A rank out of 1..n,
  // or a slot no observation filled (then some rank is held twice), sends
  // the series to the plain form.
  std::unique_ptr<std::uint32_t[]> own;
  const std::uint32_t* at = nullptr;
  if (order_of_rank != nullptr) {
    at = reinterpret_cast<const std::uint32_t*>(order_of_rank);
  } else {
    own = std::make_unique_for_overwrite<std::uint32_t[]>(static_cast<std::size_t>(n));
    share_out(team, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
      std::fill(own.get() + from, own.get() + to + 1, 0u);
    });
    std::atomic<bool> permutation{true};
    share_out(team, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t t = from; t <= to; ++t) {
        const int r = rnk[t];
        if (r < 1 || r > n) {
          permutation.store(false, std::memory_order_relaxed);
          continue;
        }
        // Two observations of one rank race for its slot; either way a
        // slot is left empty and the check below sees it.
        std::atomic_ref<std::uint32_t>(own[static_cast<std::size_t>(r) - 1])
            .store(static_cast<std::uint32_t>(t), std::memory_order_relaxed);
      }
    });
    if (permutation.load())
      share_out(team, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
        if (std::find(own.get() + from, own.get() + to + 1, 0u) != own.get() + to + 1)
          permutation.store(false, std::memory_order_relaxed);
      });
    if (!permutation.load()) {
      serial(rnk, n, starts, within);
      return;
    }
    at = own.get();
  }
  // The segment of each block's first position, so that a position's own
  // is a few steps on from it.
  std::vector<std::int32_t> block_segment(static_cast<std::size_t>(n >> kBlockBits) + 1);
  for (std::size_t b = 0, k = 0; b < block_segment.size(); ++b) {
    const int t = std::max(1, static_cast<int>(b << kBlockBits));
    while (t >= starts[k + 1]) ++k;
    block_segment[b] = static_cast<std::int32_t>(k);
  }
  auto segment_of = [&](std::uint32_t t) {
    auto k = static_cast<std::size_t>(block_segment[t >> kBlockBits]);
    while (static_cast<int>(t) >= starts[k + 1]) ++k;
    return k;
  };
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
            const std::uint32_t t = at[static_cast<std::size_t>(r) - 1];
            const std::int32_t j = counted[segment_of(t)];
            if (j < 0) continue;
            if (place)
              within[t] = ++mine[j];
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

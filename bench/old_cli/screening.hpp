// The command-line tool's former screen, kept as it shipped so that the
// accuracy suite compares the new default with the old selection on the
// old candidates.
// Candidate positions for long series, found by a rank-based screen: at
// each position the observations just before it and just after it are
// compared by a two-sample Kolmogorov-Smirnov distance between their
// empirical distributions, computed on the ranks of the whole series (so
// any change of distribution shows, and ties and heavy tails do no harm).
// The strongest positions become the candidates the detection then
// chooses from: first one per window's width (every peak), then more
// around the peaks, each at least min-size from the others.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vorbr_bench::old_cli {

struct ScreenPlan {
  std::size_t window = 1;    // observations on each side of a position
  std::size_t min_size = 1;  // least distance between candidates, and from each end
  std::size_t budget = 0;    // most candidates kept
};

// window = max(M, min(ceil(2 sqrt n), floor(n / 4))): wide enough to see a
// change of shape, narrow enough that two changes rarely share a window.
// budget = min(n - 1, floor(sqrt(1e10 / n))): the detection's work grows
// with n times the square of the candidate count, so this bounds it to
// about 20 core-seconds (n = 100,000 keeps 316).
ScreenPlan plan_screen(std::size_t n, std::size_t min_size);

// Dense ranks 0..distinct-1 of x, equal values sharing a rank.
std::vector<int> dense_ranks(std::span<const double> x, int& distinct);

// stat[t] for t = 2..n (1-based position of the first observation after
// the split; stat has n + 1 entries, [0] and [1] are 0): the distance
// between the `window` observations before t and the `window` from t on,
// fewer where the series ends, scaled by sqrt(a b / (a + b)) so that
// clipped windows compare fairly. Interior positions are updated as the
// windows slide, in O(log distinct) each.
std::vector<double> scan_statistic(std::span<const int> ranks, int distinct, std::size_t window);

// The same statistic at one position, from scratch (used at the ends,
// where windows are clipped, and by the tests as the reference).
double window_statistic(std::span<const int> ranks, std::size_t t, std::size_t window);

// Positions in [min_size + 1, n - min_size + 1], ascending.
std::vector<int> screen_candidates(std::span<const double> x, const ScreenPlan& plan);

}  // namespace vorbr_bench::old_cli

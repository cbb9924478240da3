// Candidate positions for long series, found by a rank-based screen: at
// each position the observations just before it and just after it are
// compared by a two-sample Kolmogorov-Smirnov distance between their
// empirical distributions, computed on the ranks of the whole series (so
// any change of distribution shows, and heavy tails do no harm). The
// strongest positions become the candidates the detection then chooses
// from: first the peaks (at most one per window's width), then positions
// next to the strongest peaks, each at least min_size from the others, so
// that the detection can place each change exactly.
//
// The windows slide one observation at a time; a tree over blocks of ranks
// keeps the largest gap between the two empirical distribution functions
// up to date, so the whole screen costs O(n log n).
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

class Progress;

struct ScreenPlan {
  int window = 1;    // observations on each side of a position
  int min_size = 1;  // least distance between candidates, and from each end
  int budget = 0;    // most candidates kept
};

// window = max(min_size, min(ceil(2 sqrt n), floor(n / 4))): wide enough to
// see a change of shape, narrow enough that two changes rarely share one.
// budget = min(n - 1, max(sqrt(1e8 / n), sqrt(24 log2 n))): scoring k
// candidates touches about k^2 n / 2 grid points, so the second term keeps
// that at 12 n log2 n, the order of the ranking, for long series (n = 1e6
// keeps 21, 1e7 keeps 23) while its half, the peaks, still covers the 9
// changes of 10 segments; the first lets short series, where scoring is
// cheap, keep more (n = 1e4 keeps 100).
ScreenPlan screen_plan(int n, int min_size);

// The most positions screen_candidates returns for n observations.
std::int64_t screen_candidate_limit(std::int64_t n);

// Peak bytes the screen takes for n observations on `threads` threads: its
// statistic, and each member's chunk storage.
std::int64_t screen_bytes(std::int64_t n, int threads);

// rnk[1..n]: the ranks, a permutation of 1..n. Positions ascending in
// [min_size + 1, n - min_size + 1], at most screen_plan(n, min_size).budget
// of them. The result does not depend on the thread count. x[0..n-1], when
// given, are the values ranked: tied observations then count as equal,
// whatever order rnk gives them (a constant series has no candidate);
// without x every rank is a value of its own. With x, rnk may be NULL: each
// chunk of positions then orders its own observations by value, which
// gives the same candidates without ranking the whole series.
std::vector<int> screen_candidates(const int* rnk, int n, int min_size, int threads = 1,
                                   Progress* progress = nullptr, const double* x = nullptr);

// The statistic at t = 2..n (stat[0] = stat[1] = 0): the distance between
// the `window` observations before t and the `window` from t on, fewer
// where the series ends, scaled by sqrt(a b / (a + b)) so that clipped
// windows compare fairly.
std::vector<double> screen_statistic(const int* rnk, int n, int window, int threads = 1,
                                     Progress* progress = nullptr, const double* x = nullptr);

// Candidates for a series that may hold many changes: the screen run at
// every scale, its window halving from screen_plan's down to
// every_scale_finest_window(min_size), and at each scale every position
// that is the largest within a window's width either side and stands
// above every_scale_threshold; with the ranks, the same for the rank-sum
// statistic (rank_sum_threshold), which sees a shift of location in
// narrow windows far sooner. The evidence, not a count, says how many:
// changes closer than a wide window show at a narrow one, and a series
// without a change gives a few positions at most. Ties go to the earliest
// position of each window's width, so a plateau (sorted or reversed
// input) gives positions spread over its whole length. Only past `budget`
// positions (screen_every_scale_budget) are the weakest left out, the
// wider scales' first; `budget_reached` says so.
struct EveryScaleScreen {
  std::vector<int> positions;    // ascending, in [min_size + 1, n - min_size + 1]
  std::vector<double> strength;  // of each position: its statistic over its level
  bool budget_reached = false;
};
EveryScaleScreen screen_every_scale(const int* rnk, int n, int min_size, int threads = 1,
                                    Progress* progress = nullptr, const double* x = nullptr);

int every_scale_finest_window(int min_size);
// The scales screen_every_scale runs at most (fewer when its budget is
// reached): the windows from screen_plan's halving down to the finest.
int every_scale_count(int n, int min_size);
// The level a position's statistic must pass at window w among n
// observations: sqrt(ln(n / w) / 2 + offset), so that a change-free series
// puts a few positions a scale above it, whatever n.
double every_scale_threshold(int n, int window);
// The same for the rank-sum statistic (mean ranks before and after t, in
// sd units): sqrt(2 ln(n / w) + offset).
double rank_sum_threshold(int n, int window);
std::int64_t screen_every_scale_budget(std::int64_t n);
// Peak bytes screen_every_scale takes beyond the screen's own.
std::int64_t screen_every_scale_bytes(std::int64_t n);

// The same statistic at one position, from scratch (for the tests); equal
// ranks count as one value.
double window_statistic(const int* rnk, int n, int t, int window);

}  // namespace vorbr::engine

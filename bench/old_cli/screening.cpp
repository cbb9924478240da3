#include "screening.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <set>

namespace vorbr_bench::old_cli {
namespace {

// Values v[r] over ranks r with "add delta to every v[r'] for r' >= r" and
// the largest and smallest value. Padding leaves past the last rank get
// the same suffix additions as the last rank, so they never change either.
class SuffixAddTree {
 public:
  explicit SuffixAddTree(int leaves) {
    size_ = 1;
    while (size_ < leaves) size_ *= 2;
    add_.assign(2 * static_cast<std::size_t>(size_), 0);
    hi_ = add_;
    lo_ = add_;
  }

  void add_suffix(int r, std::int64_t delta) { add(1, 0, size_, r, delta); }
  std::int64_t largest_magnitude() const { return std::max(hi_[1], -lo_[1]); }

 private:
  void add(int node, int begin, int end, int r, std::int64_t delta) {
    if (end <= r) return;
    if (begin >= r) {
      add_[node] += delta;
      hi_[node] += delta;
      lo_[node] += delta;
      return;
    }
    const int mid = begin + (end - begin) / 2;
    add(2 * node, begin, mid, r, delta);
    add(2 * node + 1, mid, end, r, delta);
    hi_[node] = add_[node] + std::max(hi_[2 * node], hi_[2 * node + 1]);
    lo_[node] = add_[node] + std::min(lo_[2 * node], lo_[2 * node + 1]);
  }

  int size_;
  std::vector<std::int64_t> add_, hi_, lo_;
};

// sqrt(a b / (a + b)) * D, where D = gap / (a b) is the distance between
// the two empirical distribution functions. One formula for both paths so
// that they agree to the bit.
double scaled(std::int64_t gap, std::int64_t a, std::int64_t b) {
  const double ab = static_cast<double>(a) * static_cast<double>(b);
  return std::sqrt(ab / static_cast<double>(a + b)) * (static_cast<double>(gap) / ab);
}

}  // namespace

ScreenPlan plan_screen(std::size_t n, std::size_t min_size) {
  ScreenPlan plan;
  plan.min_size = std::max<std::size_t>(1, min_size);
  const auto wide = static_cast<std::size_t>(std::ceil(2.0 * std::sqrt(static_cast<double>(n))));
  plan.window = std::max({plan.min_size, std::min(wide, n / 4), std::size_t{1}});
  const auto most =
      static_cast<std::size_t>(std::sqrt(1e10 / static_cast<double>(std::max<std::size_t>(n, 1))));
  plan.budget = std::min(n > 0 ? n - 1 : 0, most);
  return plan;
}

std::vector<int> dense_ranks(std::span<const double> x, int& distinct) {
  std::vector<int> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](int i, int j) { return x[i] < x[j] || (x[i] == x[j] && i < j); });
  std::vector<int> ranks(x.size());
  int rank = -1;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || x[order[k]] != x[order[k - 1]]) ++rank;
    ranks[order[k]] = rank;
  }
  distinct = rank + 1;
  return ranks;
}

double window_statistic(std::span<const int> ranks, std::size_t t, std::size_t window) {
  const std::size_t n = ranks.size();
  if (t < 2 || t > n) return 0.0;
  const std::size_t a = std::min(window, t - 1), b = std::min(window, n - t + 1);
  std::vector<int> left(ranks.begin() + static_cast<std::ptrdiff_t>(t - 1 - a),
                        ranks.begin() + static_cast<std::ptrdiff_t>(t - 1));
  std::vector<int> right(ranks.begin() + static_cast<std::ptrdiff_t>(t - 1),
                         ranks.begin() + static_cast<std::ptrdiff_t>(t - 1 + b));
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  // Walk the ranks upwards; after all copies of a rank, compare i / a with j / b.
  std::size_t i = 0, j = 0;
  std::int64_t gap = 0;
  while (i < a || j < b) {
    const int r = (j == b || (i < a && left[i] <= right[j])) ? left[i] : right[j];
    while (i < a && left[i] == r) ++i;
    while (j < b && right[j] == r) ++j;
    const auto d = static_cast<std::int64_t>(i * b) - static_cast<std::int64_t>(j * a);
    gap = std::max(gap, d < 0 ? -d : d);
  }
  return scaled(gap, static_cast<std::int64_t>(a), static_cast<std::int64_t>(b));
}

std::vector<double> scan_statistic(std::span<const int> ranks, int distinct, std::size_t window) {
  const std::size_t n = ranks.size();
  std::vector<double> stat(n + 1, 0.0);
  const std::size_t w = std::max<std::size_t>(window, 1);
  // Full windows on both sides for t in [w + 1, n - w + 1].
  const bool interior = n >= 2 * w;
  const std::size_t first = interior ? w + 1 : n + 1, last = interior ? n - w + 1 : n;
  for (std::size_t t = 2; t <= n; ++t) {
    if (t < first || t > last) stat[t] = window_statistic(ranks, t, w);
  }
  if (!interior) return stat;

  // v[r] = (#left with rank <= r) - (#right with rank <= r).
  SuffixAddTree tree(std::max(distinct, 1));
  for (std::size_t i = 0; i < w; ++i) tree.add_suffix(ranks[i], +1);
  for (std::size_t i = w; i < 2 * w; ++i) tree.add_suffix(ranks[i], -1);
  const auto wi = static_cast<std::int64_t>(w);
  for (std::size_t t = first;; ++t) {
    stat[t] = scaled(tree.largest_magnitude() * wi, wi, wi);
    if (t == last) break;
    // Observation t (index t - 1) moves from the right window to the left;
    // observation t - w leaves on the left, t + w joins on the right.
    tree.add_suffix(ranks[t - 1], +2);
    tree.add_suffix(ranks[t - 1 - w], -1);
    tree.add_suffix(ranks[t - 1 + w], -1);
  }
  return stat;
}

std::vector<int> screen_candidates(std::span<const double> x, const ScreenPlan& plan) {
  const std::size_t n = x.size(), m = std::max<std::size_t>(plan.min_size, 1);
  if (n < 2 * m || plan.budget == 0) return {};
  int distinct = 0;
  const std::vector<int> ranks = dense_ranks(x, distinct);
  const std::vector<double> stat = scan_statistic(ranks, distinct, plan.window);

  std::vector<int> order;
  for (std::size_t t = std::max<std::size_t>(m + 1, 2); t <= n - m + 1; ++t) {
    if (stat[t] > 0.0) order.push_back(static_cast<int>(t));
  }
  std::stable_sort(order.begin(), order.end(), [&](int s, int t) { return stat[s] > stat[t]; });

  // Strongest first. The first pass keeps one position per window's width
  // (the peak of each change, weak ones included); the second spends what
  // is left of the budget on further positions at least m apart, so the
  // detection can place each change exactly.
  std::set<int> kept;
  auto pass = [&](std::size_t spacing) {
    const int gap = static_cast<int>(spacing);
    for (int t : order) {
      if (kept.size() == plan.budget) return;
      const auto next = kept.lower_bound(t);
      if (next != kept.end() && *next - t < gap) continue;
      if (next != kept.begin() && t - *std::prev(next) < gap) continue;
      kept.insert(t);
    }
  };
  pass(std::max(plan.window, m));
  pass(m);
  return {kept.begin(), kept.end()};
}

}  // namespace vorbr_bench::old_cli

#include "every_scale_reference.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace vorbr_reference {
namespace {

using vorbr::engine::every_scale_finest_window;
using vorbr::engine::every_scale_threshold;
using vorbr::engine::EveryScaleScreen;
using vorbr::engine::rank_sum_threshold;
using vorbr::engine::screen_every_scale_budget;
using vorbr::engine::screen_plan;
using vorbr::engine::screen_statistic;
using vorbr::engine::ScreenPlan;

struct Peak {
  double strength;  // the statistic over its scale's threshold
  int position;
};

// Positions in [lo, hi] at least w apart, each the largest within w - 1
// either side and at least c; the earliest of equals.
void peaks_above(const double* stat, int lo, int hi, int w, double c, std::vector<Peak>& out) {
  std::deque<int> window;  // positions whose statistic falls, front the largest
  int last = lo - w;
  for (int j = lo; j <= hi + w - 1; ++j) {
    if (j <= hi) {
      while (!window.empty() && stat[window.back()] <= stat[j]) window.pop_back();
      window.push_back(j);
    }
    const int t = j - w + 1;  // the window is [t - w + 1, t + w - 1]
    if (t < lo) continue;
    while (window.front() < t - w + 1) window.pop_front();
    if (stat[t] >= c && stat[t] >= stat[window.front()] && t - last >= w) {
      out.push_back({stat[t] / c, t});
      last = t;
    }
  }
}

// The distance D (unscaled) between the w observations before t and the w
// from t on, fewer at the ends, from scratch in O(w log w); equal values
// count as one when x is given, as in the statistic.
double distance_at(const int* rnk, const double* x, int n, int t, int w) {
  const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
  if (a < 1 || b < 1) return 0.0;
  std::vector<std::pair<double, int>> keyed;  // (value, side: +b left, -a right)
  keyed.reserve(static_cast<std::size_t>(a + b));
  for (int i = t - a; i < t + b; ++i)
    keyed.push_back({x != nullptr ? x[i - 1] : static_cast<double>(rnk[i]), i < t ? b : -a});
  std::sort(keyed.begin(), keyed.end());
  std::int64_t sum = 0, gap = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    sum += keyed[k].second;
    if (k + 1 == keyed.size() || keyed[k + 1].first != keyed[k].first)
      gap = std::max(gap, sum < 0 ? -sum : sum);
  }
  return static_cast<double>(gap) / (static_cast<double>(a) * static_cast<double>(b));
}

// The statistic at t scaled back to the distance D.
double distance_of(const double* stat, int n, int t, int w) {
  const double a = std::min(w, t - 1), b = std::min(w, n - t + 1);
  return stat[t] / std::sqrt(a * b / (a + b));
}

// The rank-sum statistic at window w: the mean rank of the (up to) w
// observations before t less that of the w from t on, over its sd on
// change-free data; and that difference unscaled. A shift of location
// shows here in narrow windows long before the distance does (a shift of
// one sd between windows of 40 is about four sd against under two).
struct RankSums {
  const std::int64_t* prefix;  // [i]: the ranks of observations 1..i summed
  int n;
  double mean_gap(int t, int w) const {
    const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
    if (a < 1 || b < 1) return 0.0;
    const double left = static_cast<double>(prefix[t - 1] - prefix[t - 1 - a]) / a;
    const double right = static_cast<double>(prefix[t - 1 + b] - prefix[t - 1]) / b;
    return std::fabs(left - right);
  }
  double z(int t, int w) const {
    const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
    if (a < 1 || b < 1) return 0.0;
    const double variance = (static_cast<double>(n) * n - 1) / 12.0;
    return mean_gap(t, w) / std::sqrt(variance * (1.0 / a + 1.0 / b));
  }
};

// An order that spreads equal strengths over the whole series.
std::uint32_t spread_key(int t) {
  std::uint32_t v = static_cast<std::uint32_t>(t);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

}  // namespace

EveryScaleScreen every_scale_reference(const int* rnk, int n, int min_size, const double* x) {
  EveryScaleScreen out;
  const ScreenPlan plan = screen_plan(n, min_size);
  const int m = plan.min_size;
  if (n < 2 * std::int64_t{m}) return out;
  const int lo = std::max(m + 1, 2), hi = n - m + 1;
  const auto values = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(n) + 1);
  const int finest = std::min(plan.window, every_scale_finest_window(m));
  const std::size_t budget = static_cast<std::size_t>(screen_every_scale_budget(n));
  std::vector<char> taken(static_cast<std::size_t>(n) + 2, 0);
  std::vector<Peak> scale_peaks, found;
  std::vector<std::int64_t> prefix;
  if (rnk != nullptr) {
    prefix.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i)
      prefix[static_cast<std::size_t>(i)] = prefix[static_cast<std::size_t>(i) - 1] + rnk[i];
  }
  const RankSums sums{prefix.data(), n};
  for (int w = plan.window; w >= finest; w /= 2) {
    const std::vector<double> stat = screen_statistic(rnk, n, w, 1, nullptr, x);
    std::copy(stat.begin(), stat.end(), values.get());
    scale_peaks.clear();
    peaks_above(values.get(), lo, hi, w, every_scale_threshold(n, w), scale_peaks);
    if (rnk != nullptr) {
      // The rank sums' peaks too, in the same storage once the distance's
      // are taken; at the widest scale and where the mean gap beats the
      // one at twice the window, as below.
      std::vector<Peak> distance_peaks;
      distance_peaks.swap(scale_peaks);
      std::erase_if(distance_peaks, [&](const Peak& p) {
        return w != plan.window && !(distance_of(values.get(), n, p.position, w) >
                                     distance_at(rnk, x, n, p.position, 2 * w));
      });
      for (int t = 2; t <= n; ++t) values[static_cast<std::size_t>(t)] = sums.z(t, w);
      peaks_above(values.get(), lo, hi, w, rank_sum_threshold(n, w), scale_peaks);
      std::erase_if(scale_peaks, [&](const Peak& p) {
        return w != plan.window &&
               !(sums.mean_gap(p.position, w) > sums.mean_gap(p.position, 2 * w));
      });
      std::vector<Peak> both;
      std::merge(distance_peaks.begin(), distance_peaks.end(), scale_peaks.begin(),
                 scale_peaks.end(), std::back_inserter(both),
                 [](const Peak& a, const Peak& b) { return a.position < b.position; });
      both.erase(std::unique(both.begin(), both.end(),
                             [](const Peak& a, const Peak& b) { return a.position == b.position; }),
                 both.end());
      scale_peaks.swap(both);
    }
    // Below the widest scale a position counts only where its distance
    // beats the one at twice its window: changes too close for the wider
    // window show there, while a plateau of sorted or trending values, at
    // the same distance whatever the window, adds nothing new at each
    // narrower scale.
    std::erase_if(scale_peaks, [&](const Peak& p) {
      if (taken[static_cast<std::size_t>(p.position)] != 0) return true;
      return rnk == nullptr && w != plan.window &&
             !(distance_of(values.get(), n, p.position, w) >
               distance_at(rnk, x, n, p.position, 2 * w));
    });
    if (found.size() + scale_peaks.size() > budget) {
      // Strongest first; equals spread out rather than from the start.
      std::sort(scale_peaks.begin(), scale_peaks.end(), [](const Peak& a, const Peak& b) {
        return a.strength > b.strength ||
               (a.strength == b.strength && spread_key(a.position) < spread_key(b.position));
      });
      scale_peaks.resize(budget - found.size());
      out.budget_reached = true;
    }
    for (const Peak& p : scale_peaks) {
      taken[static_cast<std::size_t>(p.position)] = 1;
      found.push_back(p);
    }
    if (out.budget_reached || w == 1) break;
  }
  std::sort(found.begin(), found.end(),
            [](const Peak& a, const Peak& b) { return a.position < b.position; });
  for (const Peak& p : found) {
    out.positions.push_back(p.position);
    out.strength.push_back(p.strength);
  }
  return out;
}

}  // namespace vorbr_reference

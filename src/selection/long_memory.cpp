#include "selection/long_memory.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "run/parallel.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "selection/penalty_source.hpp"

namespace vorbr::engine {
namespace {

// The rank autocorrelation at lag k of a Gaussian AR(1) with coefficient a.
double ar1_rank_autocorrelation(double a, int k) {
  return 6.0 / std::numbers::pi * std::asin(std::pow(a, k) / 2.0);
}

}  // namespace

LongMemoryCheck check_long_memory(const int* rnk, int n, const std::vector<int>& change_points,
                                  double rho, int threads) {
  LongMemoryCheck out;
  if (n < long_memory_min_n || !(rho < defaults::largest_autocorrelation)) return out;
  const double r1 = std::max(rho, 0.0);
  const double a = 2.0 * std::sin(std::numbers::pi * r1 / 6.0);
  int first = 2;
  while (first < n && ar1_rank_autocorrelation(a, first) > long_memory_lag_floor) ++first;
  // Consecutive lags from there, within a fifth of the series: long
  // memory keeps its autocorrelation there, an AR(1) has none left.
  const int lags = std::min(long_memory_lags, n / 5 - first + 1);
  if (lags < long_memory_least_lags) return out;
  out.first_lag = first;
  out.last_lag = first + lags - 1;

  // Segments [s, e) as the answer cuts them; each about its own mean.
  std::vector<std::pair<int, int>> segments;
  std::size_t next = 0;
  for (int s = 1; s <= n;) {
    while (next < change_points.size() && change_points[next] <= s) ++next;
    const int e = next < change_points.size() ? std::min(change_points[next], n + 1) : n + 1;
    segments.emplace_back(s, e);
    s = e;
  }
  // Each product taken about the segment's mean as it is met, so that
  // nothing of size n is kept.
  std::vector<double> means;
  double square = 0.0;
  for (const auto& [s, e] : segments) {
    double sum = 0.0;
    for (int t = s; t < e; ++t) sum += rnk[t];
    const double m = sum / (e - s);
    means.push_back(m);
    for (int t = s; t < e; ++t) square += (rnk[t] - m) * (rnk[t] - m);
  }
  if (!(square > 0.0)) return out;
  // What the AR(1) leaves at lag k once each segment is taken about its
  // own mean: (L - k) (rho_k - phi / L) a segment of length L over
  // (L - phi) a segment, phi = (1 + a) / (1 - a) (the mean's variance).
  const double phi = (1.0 + a) / (1.0 - a);
  double held = 0.0;
  for (const auto& [s, e] : segments) held += std::max(0.0, (e - s) - phi);
  // Each lag's pass is one member's, in the order one thread takes it, and
  // the lags are summed in order after: the same bits on any team.
  std::vector<double> at_lag(static_cast<std::size_t>(lags));
  const int team = n >= (1 << 16) ? std::min(std::max(threads, 1), lags) : 1;
  share_out(team, 0, lags - 1, 1, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t j = from; j <= to; ++j) {
      const int k = first + static_cast<int>(j);
      double cross = 0.0, expected = 0.0;
      for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto [s, e] = segments[i];
        const double m = means[i];
        for (int t = s + k; t < e; ++t) cross += (rnk[t] - m) * (rnk[t - k] - m);
        if (e - s > k) expected += (e - s - k) * (ar1_rank_autocorrelation(a, k) - phi / (e - s));
      }
      at_lag[static_cast<std::size_t>(j)] = cross / square - (held > 0.0 ? expected / held : 0.0);
    }
  });
  double excess = 0.0;
  for (double v : at_lag) excess += v;
  out.checked = true;
  out.excess = excess / lags;
  // Under the AR(1) (Bartlett), cov(r_k, r_{k+l}) = c(l) / n at far lags,
  // c(l) = a^|l| ((1 + a^2) / (1 - a^2) + |l|); the mean over consecutive
  // lags has variance sum over |h| < lags of (lags - |h|) c(h), over
  // n lags^2.
  double variance = 0.0;
  for (int h = -(lags - 1); h <= lags - 1; ++h) {
    const double l = std::abs(h);
    variance += (lags - std::abs(h)) * std::pow(a, l) * ((1.0 + a * a) / (1.0 - a * a) + l);
  }
  const double sd = std::sqrt(variance / (static_cast<double>(n) * lags * lags));
  out.z = out.excess / sd;
  out.fires = out.z > long_memory_z;
  return out;
}

}  // namespace vorbr::engine

namespace vorbr::engine {

void note_long_memory(const SeriesFacts& series, const SelectionOptions& options, Detection& d) {
  if (options.selection != SelectionKind::alpha || series.constant ||
      d.answer == Answer::not_searched || series.n < long_memory_min_n)
    return;
  if (options.adjust_for_dependence &&
      lag_one_autocorrelation(series.ranks, series.n, {}) >= defaults::largest_autocorrelation)
    return;  // its source already says that it wanders
  const double rho = lag_one_autocorrelation(series.ranks, series.n, d.change_points);
  const LongMemoryCheck check =
      check_long_memory(series.ranks, series.n, d.change_points, rho, options.threads);
  if (check.fires)
    d.penalty_source += penalty_source::long_memory(check.first_lag, check.last_lag, check.z);
}

}  // namespace vorbr::engine

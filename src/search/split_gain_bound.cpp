#include "search/split_gain_bound.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

// Runs near an end are at most this fraction of their distance from it
// (a relative step in every part's value small beside its noise), ...
constexpr int kEdgeFraction = 32;
// ... and in the middle a share of the grid this small: about this many
// runs, a few thousandths of the smallest part's noise wide.
constexpr int kMiddleRuns = 16384;
// Fewer runs than this (or than n / 32) bound too coarsely to pay.
constexpr std::size_t kFewestRuns = 1024;
// The counts may take this many 32-bit words per observation, or the
// bound is not built.
constexpr double kWordsPerObservation = 0.5;

// First ranks of the runs, then n + 1.
std::vector<int> run_edges(int n, int middle) {
  std::vector<int> edges{1};
  while (edges.back() <= n) {
    const int e = edges.back();
    const int d = std::min(e - 1, n + 1 - e);
    const int step = std::clamp(d / kEdgeFraction, 1, middle);
    edges.push_back(static_cast<int>(std::min<std::int64_t>(n + 1, std::int64_t{e} + step)));
  }
  return edges;
}

// The widest middle run whose counts fit, and its edges (none when even
// the ends' runs alone do not).
std::vector<int> fitting_edges(std::int64_t n, std::int64_t boundaries) {
  if (n < 2 || n > INT_MAX) return {};
  const int small_n = static_cast<int>(n);
  const double words = std::max(kWordsPerObservation * static_cast<double>(n), 65536.0);
  // Every layout has at least the single ranks next to both ends.
  if (static_cast<double>(2 * kEdgeFraction) * static_cast<double>(boundaries) > words) return {};
  for (std::int64_t middle = std::max<std::int64_t>(1, n / kMiddleRuns);; middle = 2 * middle) {
    std::vector<int> edges =
        run_edges(small_n, static_cast<int>(std::min<std::int64_t>(middle, n)));
    if (static_cast<double>(edges.size()) * static_cast<double>(boundaries) <= words)
      return edges.size() > std::min<std::size_t>(kFewestRuns, static_cast<std::size_t>(n / 32))
                 ? edges
                 : std::vector<int>{};
    if (middle >= n) return {};
  }
}

}  // namespace

std::int64_t SplitGainBound::bytes(std::int64_t n, std::int64_t boundaries) {
  const std::int64_t runs = static_cast<std::int64_t>(fitting_edges(n, boundaries).size());
  return 4 * runs * boundaries + 12 * runs + 4 * boundaries;
}

SplitGainBound::SplitGainBound(const int* order, int n, const std::vector<int>& pos,
                               const std::int64_t* through, int weight_exponent,
                               const double* j_log_j, int threads)
    : n_(n),
      j_log_j_(j_log_j),
      // The three costs a gain is made of each differ from the formula by
      // less than n 2^-57 (their weights' rounding) and a few units of
      // their last place; every other step's rounding is relative and far
      // below the bound's own margin of 1e-9.
      slack_(4.0 * std::ldexp(static_cast<double>(n) + 1.0, -57) + 1e-13),
      pos_(pos) {
  const int rows = static_cast<int>(pos.size());  // boundaries 0..P
  if (n < 2 || rows < 3) return;
  const std::vector<int> edges = fitting_edges(n, rows);
  if (edges.size() < 2) return;
  const int runs = static_cast<int>(edges.size()) - 1;
  const std::size_t width = static_cast<std::size_t>(runs) + 1;
  below_.assign(static_cast<std::size_t>(rows) * width, 0);
  weight_.resize(static_cast<std::size_t>(runs));
  const double unit = std::ldexp(1.0, -weight_exponent);
  // Row j + 1, column i + 1: the observations of block j (pos[j] + 1 ..
  // pos[j + 1]) whose rank lies in run i. Members take runs apart, so no
  // two write one count.
  share_out(threads, 0, runs - 1, 64, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t i = first; i <= last; ++i) {
      const auto u = static_cast<std::size_t>(i);
      weight_[u] = static_cast<double>(through[edges[u + 1] - 1] - through[edges[u] - 1]) * unit;
      for (int r = edges[u]; r < edges[u + 1]; ++r) {
        const int o = order[r - 1];
        const auto j = static_cast<std::size_t>(std::upper_bound(pos.begin(), pos.end(), o - 1) -
                                                pos.begin() - 1);
        ++below_[(j + 1) * width + u + 1];
      }
    }
  });
  // Counts below each run's first rank, block by block, then summed over
  // the blocks before each boundary.
  share_out(threads, 1, rows - 1, 16, [&](std::int64_t first, std::int64_t last) {
    for (std::int64_t j = first; j <= last; ++j) {
      std::int32_t* row = &below_[static_cast<std::size_t>(j) * width];
      for (std::size_t i = 1; i < width; ++i) row[i] += row[i - 1];
    }
  });
  share_out(threads, 0, static_cast<std::int64_t>(width) - 1, 4096,
            [&](std::int64_t first, std::int64_t last) {
              for (int j = 1; j < rows; ++j) {
                std::int32_t* row = &below_[static_cast<std::size_t>(j) * width];
                const std::int32_t* up = row - width;
                for (std::int64_t i = first; i <= last; ++i) row[i] += up[i];
              }
            });
  runs_ = runs;
}

double SplitGainBound::gain_at_most(int c, int a, int b) const {
  return bounded(c, a, b, std::numeric_limits<double>::infinity());
}

bool SplitGainBound::gain_below(int c, int a, int b, double limit) const {
  return bounded(c, a, b, limit) < limit;
}

double SplitGainBound::gain_at_least(int c, int a, int b, double enough) const {
  if (!usable()) return -std::numeric_limits<double>::infinity();
  const double e1 =
      static_cast<double>(pos_[static_cast<std::size_t>(a)] - pos_[static_cast<std::size_t>(c)]);
  const double e2 =
      static_cast<double>(pos_[static_cast<std::size_t>(b)] - pos_[static_cast<std::size_t>(a)]);
  const double e = e1 + e2, l = e1 / e, per1 = 1.0 / e1, per2 = 1.0 / e2;
  const std::size_t width = static_cast<std::size_t>(runs_) + 1;
  const std::int32_t* qc = &below_[static_cast<std::size_t>(c) * width];
  const std::int32_t* qa = &below_[static_cast<std::size_t>(a) * width];
  const std::int32_t* qb = &below_[static_cast<std::size_t>(b) * width];
  const double scale = e * l * (1.0 - l) * (1.0 - 1e-9);
  const double need = enough + slack_;
  double sum = 0.0;
  for (int i = 0; i < runs_; ++i) {
    const double p1lo = (qa[i] - qc[i]) * per1, p1hi = (qa[i + 1] - qc[i + 1]) * per1;
    const double p2lo = (qb[i] - qa[i]) * per2, p2hi = (qb[i + 1] - qa[i + 1]) * per2;
    const double d = std::max(p1lo - p2hi, p2lo - p1hi);
    if (!(d > 0.0)) continue;
    const double rlo = std::min(p1lo, p2lo), rhi = std::max(p1hi, p2hi);
    const double most = rhi <= 0.5 ? rhi * (1.0 - rhi) : rlo >= 0.5 ? rlo * (1.0 - rlo) : 0.25;
    sum += weight_[static_cast<std::size_t>(i)] * (d * d / (2.0 * most));
    if ((i & 255) == 255 && scale * sum >= need) return enough;
  }
  const double least = scale * sum;
  return least >= need ? enough : least - slack_;
}

// The bound, or a value at least `limit` once the bound reaches it.
double SplitGainBound::bounded(int c, int a, int b, double limit) const {
  if (!usable()) return std::numeric_limits<double>::infinity();
  const double e1 =
      static_cast<double>(pos_[static_cast<std::size_t>(a)] - pos_[static_cast<std::size_t>(c)]);
  const double e2 =
      static_cast<double>(pos_[static_cast<std::size_t>(b)] - pos_[static_cast<std::size_t>(a)]);
  const double e = e1 + e2, l = e1 / e, per1 = 1.0 / e1, per2 = 1.0 / e2;
  const std::size_t width = static_cast<std::size_t>(runs_) + 1;
  const std::int32_t* qc = &below_[static_cast<std::size_t>(c) * width];
  const std::int32_t* qa = &below_[static_cast<std::size_t>(a) * width];
  const std::int32_t* qb = &below_[static_cast<std::size_t>(b) * width];
  double squares = 0.0, corners = 0.0;  // corners: already E times the gain
  const std::int64_t n1 = pos_[static_cast<std::size_t>(a)] - pos_[static_cast<std::size_t>(c)];
  const std::int64_t n2 = pos_[static_cast<std::size_t>(b)] - pos_[static_cast<std::size_t>(a)];
  // A corner's nine values of j ln j, each rounded, cancel to its gain.
  const double rounding = 32.0 * std::numeric_limits<double>::epsilon() * j_log_j_[n1 + n2];
  // Every run adds a non-negative share: the sum so far is checked against
  // the limit every so many runs.
  auto total = [&] { return (e * l * (1.0 - l) * squares + corners) * (1.0 + 1e-9); };
  for (int i = 0; i < runs_; ++i) {
    if ((i & 255) == 255 && total() >= limit) return limit;
    const std::int32_t x1lo = qa[i] - qc[i], x1hi = qa[i + 1] - qc[i + 1];
    const std::int32_t x2lo = qb[i] - qa[i], x2hi = qb[i + 1] - qa[i + 1];
    const double p1lo = x1lo * per1, p1hi = x1hi * per1;
    const double p2lo = x2lo * per2, p2hi = x2hi * per2;
    const double d = std::max(p1hi - p2lo, p2hi - p1lo);
    if (!(d > 0.0)) continue;  // one value, both parts alike
    const double rlo = std::min(p1lo, p2lo), rhi = std::max(p1hi, p2hi);
    const double w = weight_[static_cast<std::size_t>(i)];
    if (rlo > 0.0 && rhi < 1.0 && rhi <= 1.25 * rlo && 1.0 - rlo <= 1.25 * (1.0 - rhi)) {
      const double least = std::min(rlo * (1.0 - rlo), rhi * (1.0 - rhi));
      squares += w * (d * d / (2.0 * least));
    } else {
      // E times the gain at a corner, in whole counts: phi(x, N) = N ln N -
      // x ln x - (N - x) ln (N - x) is N H(x / N), from the table of j ln j.
      auto phi = [&](std::int64_t x, std::int64_t whole) {
        return j_log_j_[whole] - j_log_j_[x] - j_log_j_[whole - x];
      };
      const std::int64_t x1[2] = {x1lo, x1hi}, x2[2] = {x2lo, x2hi};
      const double own1[2] = {phi(x1lo, n1), phi(x1hi, n1)};
      const double own2[2] = {phi(x2lo, n2), phi(x2hi, n2)};
      double most = 0.0;
      for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t)
          most = std::max(most, phi(x1[s] + x2[t], n1 + n2) - own1[s] - own2[t]);
      corners += w * (most + rounding);
    }
  }
  return total() + slack_;
}

}  // namespace vorbr::engine

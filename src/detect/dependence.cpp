#include "dependence.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "defaults.hpp"

namespace vorbr::engine {

namespace {

// Mean of the squares without their largest tenth: a few jumps (a change
// in level, an outlier) drop out, and for differences of one shape at two
// scales the ratio of such means is still the ratio of the variances. The
// squares and their sum are integers held exactly, so the order in which
// the partition leaves them cannot change a bit of the mean.
double trimmed_mean(std::vector<std::uint64_t>& squares) {
  const std::size_t keep =
      squares.size() - (squares.size() * defaults::dependence_trim_percent + 99) / 100;
  if (keep == 0) return 0.0;
  std::nth_element(squares.begin(), squares.begin() + static_cast<std::ptrdiff_t>(keep - 1),
                   squares.end());
  unsigned __int128 sum = 0;
  for (std::size_t i = 0; i < keep; ++i) sum += squares[i];
  return static_cast<double>(sum) / static_cast<double>(keep);
}

std::uint64_t square_of_difference(int a, int b) {
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return static_cast<std::uint64_t>(d * d);
}

}  // namespace

Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points) {
  Dependence out;
  if (n < defaults::dependence_min_n) return out;
  std::vector<std::uint64_t> lag1, lag2;
  lag1.reserve(static_cast<std::size_t>(n));
  lag2.reserve(static_cast<std::size_t>(n));
  std::size_t next = 0;  // first change point after t
  int segment_start = 1;
  for (int t = 2; t <= n; ++t) {
    while (next < change_points.size() && change_points[next] <= t)
      segment_start = change_points[next++];
    if (t - 1 >= segment_start) lag1.push_back(square_of_difference(rnk[t], rnk[t - 1]));
    if (t - 2 >= segment_start) lag2.push_back(square_of_difference(rnk[t], rnk[t - 2]));
  }
  if (lag1.size() < 2 || lag2.empty()) return out;
  const double r1 = trimmed_mean(lag1), r2 = trimmed_mean(lag2);
  if (!(r1 > 0.0)) return out;
  out.autocorrelation = std::clamp(r2 / r1 - 1.0, 0.0, defaults::largest_autocorrelation);
  out.factor = (1.0 + out.autocorrelation) / (1.0 - out.autocorrelation);
  return out;
}

}  // namespace vorbr::engine

#include "segments.hpp"

#include <algorithm>

namespace vorbr::cli {

double median_of(std::vector<double>& v) {
  const std::size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  const double upper = v[mid];
  if (v.size() % 2 == 1) return upper;
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid));
  return midpoint(lower, upper);
}

double midpoint(double a, double b) {
  // Of opposite signs the sum cannot overflow; of one sign the difference cannot.
  if ((a < 0) != (b < 0)) return (a + b) / 2;
  return a + (b - a) / 2;
}

std::vector<Segment> segments_of(std::span<const double> x, std::span<const int> change_points) {
  std::vector<Segment> out;
  std::vector<double> scratch;
  std::size_t start = 1;
  auto close = [&](std::size_t end) {
    scratch.assign(x.begin() + static_cast<std::ptrdiff_t>(start - 1),
                   x.begin() + static_cast<std::ptrdiff_t>(end));
    out.push_back({start, end, median_of(scratch)});
    start = end + 1;
  };
  for (int p : change_points) close(static_cast<std::size_t>(p) - 1);
  if (!x.empty()) close(x.size());
  return out;
}

}  // namespace vorbr::cli

/*
 * Computes the median of each segment by partial selection on a scratch copy, leaving x as it was.
 */
#include "segment_medians.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vorbr::engine {

double midpoint(double a, double b) {
  // Of opposite signs the sum cannot overflow; of one sign the difference cannot.
  if ((a < 0) != (b < 0)) return (a + b) / 2;
  return a + (b - a) / 2;
}

// Reorders v, which must not be empty.
double median_of(std::span<double> v) {
  const std::size_t mid = v.size() / 2;
  const auto at = v.begin() + static_cast<std::ptrdiff_t>(mid);
  std::nth_element(v.begin(), at, v.end());
  const double upper = *at;
  if (v.size() % 2 == 1) return upper;
  // The lower half is unsorted, so its largest value is the other middle one: {4, 1, 3, 2} gives 2
  // and 3, hence 2.5.
  return midpoint(*std::max_element(v.begin(), at), upper);
}

void segment_medians(std::span<const double> x, std::span<const int> change_points,
                     double* medians) {
  std::vector<double> scratch;
  std::size_t start = 0;  // 0-based first observation of the segment
  for (std::size_t s = 0; s <= change_points.size(); ++s) {
    // Change points are one-based segment starts: 4 ends the previous segment after x[2], so end
    // is 3.
    const std::size_t end =
        s < change_points.size() ? static_cast<std::size_t>(change_points[s]) - 1 : x.size();
    scratch.assign(x.begin() + static_cast<std::ptrdiff_t>(start),
                   x.begin() + static_cast<std::ptrdiff_t>(end));
    medians[s] = median_of(scratch);
    start = end;
  }
}

}  // namespace vorbr::engine

/*
 * Turns change points into adjoining segments that cover the series, each with its median from the
 * library.
 */
#include "segments.hpp"

#include "vorbr/vorbr.hpp"

namespace vorbr::cli {

std::vector<Segment> segments_of(std::span<const double> x, std::span<const int> change_points) {
  std::vector<Segment> out;
  if (x.empty()) return out;
  const std::vector<double> medians = vorbr::segment_medians(x, change_points);
  std::size_t start = 1;
  for (std::size_t s = 0; s < medians.size(); ++s) {
    // Change points {4, 8} in 10 values give 1-3, 4-7 and 8-10.
    const std::size_t end =
        s < change_points.size() ? static_cast<std::size_t>(change_points[s]) - 1 : x.size();
    out.push_back({start, end, medians[s], end - start + 1});
    start = end + 1;
  }
  return out;
}

}  // namespace vorbr::cli

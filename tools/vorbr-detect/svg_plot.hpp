// A picture of the answer as a standalone SVG file: the series, a
// vertical line at each change point, each segment's median as a
// horizontal bar, axes with ticks and a title.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "segments.hpp"

namespace vorbr::cli {

struct Plot {
  std::string title;
  std::span<const double> x;
  std::vector<int> change_points;
  std::vector<Segment> segments;
  std::vector<int> true_change_points;  // drawn faintly when known (the demo)
};

std::string render_svg(const Plot& plot);

// Axis ticks: round values (1, 2 or 5 times a power of ten) covering
// [lo, hi], about `target` of them.
std::vector<double> nice_ticks(double lo, double hi, int target);

}  // namespace vorbr::cli

// A picture of the answer as a standalone SVG file: the series, a
// vertical line at each change point, each segment's median as a
// horizontal bar, axes with ticks and names, a title and a legend.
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
  std::vector<int> true_change_points;  // drawn underneath, when known (the demo)
  // A label per observation (years, dates), or none. Labels that are all
  // numbers in ascending order place the observations on that scale;
  // others name the ticks of the observation axis.
  std::vector<std::string> labels;
  std::string x_name;  // the labels' column; "observation" when empty
  std::string y_name;  // the series' column; "value" when empty
};

// Every coordinate in the result is finite, whatever the values.
std::string render_svg(const Plot& plot);

struct Ticks {
  std::vector<double> at;
  double step = 0;
};

// Axis ticks: round values (1, 2 or 5 times a power of ten) covering
// [lo, hi], about `target` of them. Any finite lo < hi works, even when
// hi - lo overflows.
Ticks nice_ticks(double lo, double hi, int target);

// The ticks' labels in one format for the whole axis: plain decimals with
// as many places as the step needs, or, for large or tiny values, whole
// multiples of a power of a thousand ("200k", "1200k"; "5e-6").
std::vector<std::string> tick_labels(const Ticks& ticks);

}  // namespace vorbr::cli

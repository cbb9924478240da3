// The segments a set of change points cuts a series into, with the
// median of each (the location summary that suits a distribution-free
// method and heavy tails).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vorbr::cli {

struct Segment {
  std::size_t start = 0, end = 0;  // 1-based, inclusive
  double median = 0.0;
  std::size_t length() const { return end - start + 1; }
};

// change_points: ascending positions in 2..n (first observation of each
// new segment).
std::vector<Segment> segments_of(std::span<const double> x, std::span<const int> change_points);

// Median of v (mean of the two middle values when the count is even); v is reordered.
double median_of(std::vector<double>& v);

// Halfway between two finite values, never overflowing: 1.5e308 and
// -1.5e308 give 0, 1e308 and 1.7e308 give 1.35e308.
double midpoint(double a, double b);

}  // namespace vorbr::cli

// The segments a set of change points cuts a series into, with the
// library's median of each.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vorbr::cli {

struct Segment {
  std::size_t start = 0, end = 0;  // 1-based, inclusive
  double median = 0.0;
  // Observations in the segment. start and end may become rows of the
  // input, between which rows skipped as missing hold none.
  std::size_t observations = 0;
  std::size_t length() const { return observations; }
};

// change_points: ascending positions in 2..n (first observation of each
// new segment).
std::vector<Segment> segments_of(std::span<const double> x, std::span<const int> change_points);

}  // namespace vorbr::cli

// Least-cost segmentations for each number of change points, the penalty on
// that number, and the choice of the best one.
#pragma once

#include <cstdint>
#include <vector>

#include "boundaries.hpp"
#include "cost_sink.hpp"

namespace vorbr::engine {

struct Selection {
  bool selected = false;
  double criterion = 0.0;          // valid when selected
  std::vector<int> change_points;  // positions of the first observation of each new segment
};

// Working storage of the search, taken before any output is written.
// Only table rows that can be selected are kept: a segmentation with more
// change points than candidates never reaches a finite cost.
class SegmentationSearch {
 public:
  SegmentationSearch(int n, int maxseg, const Boundaries& bounds);

  // Reads the costs in the sink (complete) and returns the selection.
  // Needs no further storage.
  void run(const CostSink& costs, Selection& out);

  int largest_change_count() const { return lmax_; }

 private:
  int n_;
  const Boundaries& bounds_;
  int lmax_;
  std::int64_t width_;               // boundaries 1..R+1 -> columns 0..R
  std::vector<double> tot_;          // rows 1..lmax+1
  std::vector<std::int32_t> from_;   // rows 1..lmax
  std::vector<int> path_;
};

}  // namespace vorbr::engine

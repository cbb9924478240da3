// The segmentation path of the library's pipeline: the boundaries of a
// call's candidates and the least-cost table over their scored stretches,
// for every number of change points k = 0, 1, ... up to the deepest row
// searched, and grown to a larger k when a selection asks. The selections
// (the library's and the calibration's) read totals and cuts from it only.
#pragma once

#include <vector>

#include "costs/boundaries.hpp"
#include "costs/cost_sink.hpp"
#include "search/least_cost_table.hpp"

namespace vorbr::engine {

// Most change points any segmentation can have: cutting at the earliest
// allowed candidate each time is never beaten, and dropping cuts from it
// gives every smaller count.
int most_changes_possible(const Boundaries& bounds, int n, int min_size);

// Stretches shorter than min_size may not be a segment: +infinity.
void forbid_short_stretches(const Boundaries& bounds, int min_size, const CostSink& sink);

class SegmentationPath {
 public:
  // costs: every stretch between two of bounds' boundaries, those shorter
  // than min_size at +infinity, once search() runs (not before). Both must
  // outlive the path.
  SegmentationPath(const Boundaries& bounds, const CostSink& costs, int n, int min_size,
                   int threads);

  int most_possible() const { return most_possible_; }
  int most_searched() const { return table_.most_changes(); }

  // Rows up to most_changes (kept if already there); throws bad_alloc.
  void search(int most_changes) { table_.extend(most_changes, threads_); }
  // Twice as many segments, but no more change points than are possible.
  void grow();

  // C_k, +infinity where no segmentation has k change points; 0 <= k <=
  // most_searched().
  double total(int k) const { return table_.total(k); }
  std::vector<double> totals() const;  // C_0 .. C_most_searched
  // The first observations (1-based) of the segments after the first in
  // the least-cost segmentation with k change points.
  std::vector<int> change_points(int k) const;

 private:
  const Boundaries& bounds_;
  LeastCostTable table_;
  int most_possible_;
  int threads_;
};

}  // namespace vorbr::engine

// The library's segmentation search: for each number of change points
// k = 0, 1, ..., the least total cost of cutting the series into k + 1
// segments at candidate boundaries, in double precision, with the cuts
// that reach it. Stretches that may not be a segment (shorter than
// min_size) cost +infinity in the matrix and are never used.
//
// The table grows: extend() adds rows for more change points and keeps
// those already computed. Each row needs the whole previous row; its
// columns are shared out among a team, and every cell is computed the same
// way whoever computes it, so the result does not depend on the threads.
#pragma once

#include <cstdint>
#include <vector>

#include "costs/cost_sink.hpp"

namespace vorbr::engine {

class LeastCostTable {
 public:
  // costs spans boundaries 0..boundaries-1 (at least 2).
  LeastCostTable(const CostSink& costs, int boundaries);

  // Rows for up to most_changes change points; throws bad_alloc when the
  // rows cannot be held (those already computed stay).
  void extend(int most_changes, int threads);

  int most_changes() const { return rows_ - 1; }

  // Least total cost with `changes` change points (+infinity when no
  // segmentation has that many), 0 <= changes <= most_changes().
  double total(int changes) const { return least(changes, last_boundary()); }

  // The boundaries where its segments start after the first, ascending.
  std::vector<int> cut_boundaries(int changes) const;

 private:
  std::int64_t last_boundary() const { return boundaries_ - 1; }
  // Row k, column b (1..boundaries-1): observations before boundary b cut
  // into k + 1 segments, the last one ending at b.
  std::size_t cell(int changes, std::int64_t boundary) const {
    return static_cast<std::size_t>(changes) * static_cast<std::size_t>(boundaries_ - 1) +
           static_cast<std::size_t>(boundary - 1);
  }
  double least(int changes, std::int64_t boundary) const { return least_[cell(changes, boundary)]; }
  void fill(int changes, std::int64_t first_boundary, std::int64_t last_boundary);

  CostSink costs_;
  std::int64_t boundaries_;
  int rows_ = 0;
  std::vector<double> least_;
  std::vector<std::int32_t> last_cut_;  // where the last segment starts
};

}  // namespace vorbr::engine

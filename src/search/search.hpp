// The module's segmentation search: least-cost segmentations for each
// number of change points, the module's penalty on that number, and the
// choice of the best one, rounded exactly as the module rounds them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "costs/boundaries.hpp"
#include "costs/cost_sink.hpp"
#include "kernels/vector_kernels.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {

// Starting value of every minimum search, and the criterion reported when
// no segmentation is selected.
inline constexpr double cost_ceiling = 10000000.0;

struct Selection {
  bool selected = false;
  double criterion = 0.0;          // valid when selected
  std::vector<int> change_points;  // positions of the first observation of each new segment
};

// Working storage of the search, taken before any output is written. Only
// table rows that can be selected are kept: a segmentation with more change
// points than candidates never reaches a finite cost.
//
// The table has one row per number of change points k = 0..most_changes()
// and one column per boundary b = 1..last_boundary(): the least cost of
// cutting the observations before boundary b into k + 1 segments. Cell
// (k, b) needs row k - 1 left of b only, so the columns go in blocks, each
// taking every row in turn while its costs stay in the core's cache (the
// costs are read from memory once, not once a row). A team shares out the
// blocks in ascending order; a block starts row k once every block before
// it has finished row k - 1, so the team never meets between rows. Every
// cell is the same first minimum whatever the order, so the result does
// not depend on the threads.
class SegmentationSearch {
 public:
  SegmentationSearch(int n, int maxseg, const Boundaries& bounds,
                     Vector vector = Vector::automatic);

  int most_changes() const { return most_changes_; }

  // The whole search on the calling thread.
  void run(const CostSink& costs, Selection& out);

  // Members a team for this search can keep busy, at most `threads`.
  int useful_members(int threads) const;

  // Every member of the team calls this once the costs are complete (it
  // meets the others first); then one thread calls finish.
  void take_share(const CostSink& costs, Team& team);
  void finish(Selection& out);

 private:
  // A block's columns of the cost matrix (a column holds up to one cost
  // per boundary) should stay in a core's own cache while it takes every
  // row: about this many bytes.
  static constexpr std::int64_t kBlockBytes = 256 * 1024;

  std::size_t cell(int changes, std::int64_t boundary) const {
    return static_cast<std::size_t>(changes) * static_cast<std::size_t>(last_boundary_) +
           static_cast<std::size_t>(boundary - 1);
  }
  double& least(int changes, std::int64_t boundary) { return least_[cell(changes, boundary)]; }
  // Where the last segment starts; rows 1..most_changes are held.
  std::int32_t& last_cut(int changes, std::int64_t boundary) {
    return last_cut_[cell(changes - 1, boundary)];
  }

  void begin(const CostSink& costs);
  void fill_block(std::int64_t block, const CostSink& costs);
  void fill(int changes, std::int64_t first_boundary, std::int64_t last_boundary,
            const CostSink& costs);
  void wait_for_row(std::int64_t block, int row);
  void publish_row(std::int64_t block, int row);
  void end_row(int changes);

  int n_;
  const Boundaries& bounds_;
  const VectorKernels& kernels_;
  int most_changes_;
  std::int64_t last_boundary_;
  std::int64_t block_columns_ = 1;  // columns 2..last_boundary in blocks of this many
  std::int64_t blocks_ = 0;
  std::vector<double> least_;           // rows 0..most_changes
  std::vector<std::int32_t> last_cut_;  // rows 1..most_changes
  std::vector<int> cuts_;
  // [block]: the last row that block and every block before it have
  // finished; and the next block to hand out.
  std::unique_ptr<std::atomic<int>[]> rows_done_;
  std::atomic<std::int64_t> next_block_{0};

  // The module's penalty per change point, in single precision: the
  // criterion of k change points is fl32(fl32(k * penalty_times_n_) / n_) + cost.
  float n_single_ = 0.0f, penalty_times_n_ = 0.0f;
  double best_criterion_ = 0.0;
  int best_changes_ = 0;
};

}  // namespace vorbr::engine

// Least-cost segmentations for each number of change points, the penalty on
// that number, and the choice of the best one.
#pragma once

#include <cstdint>
#include <vector>

#include "boundaries.hpp"
#include "cost_sink.hpp"
#include "grid_sum.hpp"

namespace vorbr::engine {

struct Selection {
  bool selected = false;
  double criterion = 0.0;          // valid when selected
  std::vector<int> change_points;  // positions of the first observation of each new segment
};

// Working storage of the search, taken before any output is written. Only
// table rows that can be selected are kept: a segmentation with more change
// points than candidates never reaches a finite cost.
//
// The search runs whole (run) or in steps that a team of threads shares:
// begin; then for each row l = 1..rows(), fill_row over disjoint column
// ranges covering 2..columns(), then end_row(l) once the row is complete;
// then finish. Each row is computed once.
class SegmentationSearch {
 public:
  SegmentationSearch(int n, int maxseg, const Boundaries& bounds,
                     Vector vector = Vector::automatic);

  int rows() const { return lmax_; }               // largest number of change points searched
  std::int64_t columns() const { return width_; }  // boundaries 1..R+1

  void run(const CostSink& costs, Selection& out);

  void begin(const CostSink& costs);
  void fill_row(int l, std::int64_t first, std::int64_t last, const CostSink& costs);
  void end_row(int l);
  void finish(Selection& out);

 private:
  double& tot(std::int64_t j, std::int64_t f) { return tot_[(j - 1) * width_ + (f - 1)]; }
  std::int32_t& from(std::int64_t j, std::int64_t f) { return from_[(j - 1) * width_ + (f - 1)]; }

  int n_;
  const Boundaries& bounds_;
  const GridSumKernels& kernels_;
  int lmax_;
  std::int64_t width_;
  std::vector<double> tot_;         // rows 1..lmax+1
  std::vector<std::int32_t> from_;  // rows 1..lmax
  std::vector<int> path_;
  float nf_ = 0.0f, penalty_ = 0.0f;
  double best_crit_ = 0.0;
  int best_l_ = 0;
};

}  // namespace vorbr::engine

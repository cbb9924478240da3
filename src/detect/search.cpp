#include "search.hpp"

#include <algorithm>

#include "constants.hpp"
#include "entropy.hpp"

namespace vorbr::engine {

SegmentationSearch::SegmentationSearch(int n, int maxseg, const Boundaries& bounds, Vector vector)
    : n_(n), bounds_(bounds), kernels_(grid_sum_kernels(vector)) {
  const int r = bounds.count() - 2;
  lmax_ = std::max(0, std::min(maxseg - 1, r));
  width_ = r + 1;
  tot_.resize(static_cast<std::size_t>(lmax_ + 1) * static_cast<std::size_t>(width_));
  from_.resize(static_cast<std::size_t>(lmax_) * static_cast<std::size_t>(width_), 0);
  path_.resize(static_cast<std::size_t>(lmax_) + 1);
}

void SegmentationSearch::run(const CostSink& costs, Selection& out) {
  begin(costs);
  for (int l = 1; l <= lmax_; ++l) {
    fill_row(l, 2, width_, costs);
    end_row(l);
  }
  finish(out);
}

void SegmentationSearch::begin(const CostSink& costs) {
  best_crit_ = cost_ceiling;
  best_l_ = 0;
  if (lmax_ < 1) return;
  for (std::int64_t f = 1; f <= width_; ++f) tot(1, f) = costs.at(0, f);
  nf_ = static_cast<float>(n_);
  const float lg = slog(nf_);
  penalty_ = (lg * lg) * 0.5f;
}

// Row l + 1 from row l, columns first..last. Cells left of column l are
// unreachable in row l (fewer boundaries than stretches) and hold the
// ceiling, which no sum with a non-negative cost improves on, so each scan
// starts at column l; ties go to the smallest column.
void SegmentationSearch::fill_row(int l, std::int64_t first, std::int64_t last,
                                  const CostSink& costs) {
  const std::int64_t j = l;
  first = std::max<std::int64_t>(first, 2);
  const double* prev = &tot(j, 1);
  for (std::int64_t f = first; f <= last; ++f) {
    const double* col = &costs.at(0, f);  // col[g] = cost from boundary g to f
    const FirstMinimum best = kernels_.first_minimum(prev, col, j, f - 1, cost_ceiling);
    if (best.at != 0) from(j, f) = static_cast<std::int32_t>(best.at);
    tot(j + 1, f) = best.value;
  }
}

void SegmentationSearch::end_row(int l) {
  tot(l + 1, 1) = cost_ceiling;
  const double crit =
      static_cast<double>(static_cast<float>(static_cast<float>(l) * penalty_) / nf_) +
      tot(l + 1, width_);
  if (best_crit_ > crit) {
    best_crit_ = crit;
    best_l_ = l;
  }
}

void SegmentationSearch::finish(Selection& out) {
  out.selected = false;
  out.change_points.clear();
  if (best_l_ == 0) return;
  path_[best_l_] = static_cast<int>(width_);
  for (int a = best_l_; a >= 1; --a) path_[a - 1] = from(a, path_[a]);
  for (int a = 1; a <= best_l_; ++a)
    out.change_points.push_back(bounds_.position[path_[a - 1]] + 1);
  out.selected = true;
  out.criterion = best_crit_;
}

}  // namespace vorbr::engine

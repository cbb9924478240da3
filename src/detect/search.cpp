#include "search.hpp"

#include <algorithm>

#include "constants.hpp"
#include "entropy.hpp"

namespace vorbr::engine {

SegmentationSearch::SegmentationSearch(int n, int maxseg, const Boundaries& bounds, Vector vector)
    : n_(n),
      bounds_(bounds),
      kernels_(grid_sum_kernels(vector)),
      most_changes_(std::max(0, std::min(maxseg - 1, bounds.count() - 2))),
      last_boundary_(bounds.count() - 1),
      columns_(2, bounds.count() - 1, kColumnsPerShare) {
  least_.resize(static_cast<std::size_t>(most_changes_ + 1) *
                static_cast<std::size_t>(last_boundary_));
  last_cut_.resize(
      static_cast<std::size_t>(most_changes_) * static_cast<std::size_t>(last_boundary_), 0);
  cuts_.resize(static_cast<std::size_t>(most_changes_) + 1);
}

void SegmentationSearch::run(const CostSink& costs, Selection& out) {
  begin(costs);
  for (int k = 1; k <= most_changes_; ++k) {
    fill(k, 2, last_boundary_, costs);
    end_row(k);
  }
  finish(out);
}

void SegmentationSearch::take_share(const CostSink& costs, Team& team) {
  team.wait([&] { begin(costs); });
  for (int k = 1; k <= most_changes_; ++k) {
    columns_.take([&](std::int64_t from, std::int64_t to) { fill(k, from, to, costs); });
    team.wait([&] {
      end_row(k);
      columns_.restart();
    });
  }
}

void SegmentationSearch::begin(const CostSink& costs) {
  best_criterion_ = cost_ceiling;
  best_changes_ = 0;
  if (most_changes_ < 1) return;
  for (std::int64_t b = 1; b <= last_boundary_; ++b) least(0, b) = costs.at(0, b);
  n_single_ = static_cast<float>(n_);
  const float lg = slog(n_single_);
  penalty_times_n_ = (lg * lg) * 0.5f;
}

// Row k from row k - 1, boundaries first..last. Cells of row k - 1 left of
// boundary k are unreachable (fewer boundaries than segments) and hold the
// ceiling, which no sum with a non-negative cost improves on, so each scan
// starts at boundary k; ties go to the smallest boundary.
void SegmentationSearch::fill(int changes, std::int64_t first_boundary, std::int64_t last_boundary,
                              const CostSink& costs) {
  first_boundary = std::max<std::int64_t>(first_boundary, 2);
  const double* previous = &least(changes - 1, 1);  // previous[g - 1]: row k - 1 at boundary g
  for (std::int64_t b = first_boundary; b <= last_boundary; ++b) {
    const double* into_b = &costs.at(0, b);  // into_b[g]: cost from boundary g to b
    const FirstMinimum best =
        kernels_.first_minimum(previous, into_b, changes, b - 1, cost_ceiling);
    if (best.at != 0) last_cut(changes, b) = static_cast<std::int32_t>(best.at);
    least(changes, b) = best.value;
  }
}

void SegmentationSearch::end_row(int changes) {
  least(changes, 1) = cost_ceiling;
  const double criterion =
      static_cast<double>(static_cast<float>(static_cast<float>(changes) * penalty_times_n_) /
                          n_single_) +
      least(changes, last_boundary_);
  if (best_criterion_ > criterion) {
    best_criterion_ = criterion;
    best_changes_ = changes;
  }
}

void SegmentationSearch::finish(Selection& out) {
  out.selected = false;
  out.change_points.clear();
  if (best_changes_ == 0) return;
  // cuts_[k] is the boundary where segment k + 1 starts, cuts_[best] the last.
  cuts_[best_changes_] = static_cast<int>(last_boundary_);
  for (int k = best_changes_; k >= 1; --k) cuts_[k - 1] = last_cut(k, cuts_[k]);
  for (int k = 1; k <= best_changes_; ++k)
    out.change_points.push_back(bounds_.position[cuts_[k - 1]] + 1);
  out.selected = true;
  out.criterion = best_criterion_;
}

}  // namespace vorbr::engine

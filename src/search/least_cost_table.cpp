/*
 * Solves the segmentation by dynamic programming. extend() has a team run fill() over each new
 * row, which picks every cell's best last cut from the row before, and cut_boundaries() follows
 * those cuts backwards. A row must be reached by extend() before its total or cuts are read.
 */
#include "search/least_cost_table.hpp"

#include <limits>

#include "run/parallel.hpp"

namespace vorbr::engine {

namespace {
constexpr double unreachable = std::numeric_limits<double>::infinity();
constexpr std::int64_t kColumnsPerShare = 32;
}  // namespace

LeastCostTable::LeastCostTable(const CostSink& costs, int boundaries)
    : costs_(costs), boundaries_(boundaries) {}

void LeastCostTable::fill(int changes, std::int64_t first_boundary, std::int64_t last_boundary) {
  for (std::int64_t b = first_boundary; b <= last_boundary; ++b) {
    if (changes == 0) {
      least_[cell(0, b)] = costs_.at(0, b);
      last_cut_[cell(0, b)] = 0;
      continue;
    }
    // The last segment starts at boundary a; k earlier segments need at
    // least k boundaries before it. The first least sum is kept on ties.
    double best = unreachable;
    std::int32_t at = 0;
    const double* into_b = &costs_.at(0, b);  // into_b[a]: cost from boundary a to b
    // Empty when b <= changes, so the cell stays infinite with cut 0.
    for (std::int64_t a = changes; a < b; ++a) {
      const double sum = least(changes - 1, a) + into_b[a];
      if (sum < best) {
        best = sum;
        at = static_cast<std::int32_t>(a);
      }
    }
    least_[cell(changes, b)] = best;
    last_cut_[cell(changes, b)] = at;
  }
}

void LeastCostTable::extend(int most_changes, int threads) {
  if (most_changes < rows_) return;
  const int first_row = rows_;
  const std::size_t cells =
      static_cast<std::size_t>(most_changes + 1) * static_cast<std::size_t>(boundaries_ - 1);
  // Rows lie one after another, so growing leaves earlier cells in place.
  least_.resize(cells, unreachable);
  last_cut_.resize(cells, 0);
  Shares columns(1, last_boundary(), kColumnsPerShare);
  Team::run(std::max(1, threads), [&](int, Team& team) {
    for (int k = first_row; k <= most_changes; ++k) {
      columns.take([&](std::int64_t from, std::int64_t to) { fill(k, from, to); });
      // Row k + 1 reads row k at lower boundaries, which other members may have filled.
      team.wait([&] { columns.restart(); });
    }
  });
  rows_ = most_changes + 1;
}

std::vector<int> LeastCostTable::cut_boundaries(int changes) const {
  std::vector<int> cuts(static_cast<std::size_t>(changes));
  std::int64_t b = last_boundary();
  // Needs a finite total. With last cuts 6 at (2, 9) and 2 at (1, 6), two changes ending at 9 give
  // {2, 6}.
  for (int k = changes; k >= 1; --k) {
    b = last_cut_[cell(k, b)];
    cuts[static_cast<std::size_t>(k - 1)] = static_cast<int>(b);
  }
  return cuts;
}

}  // namespace vorbr::engine

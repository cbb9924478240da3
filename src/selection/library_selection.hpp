// The library's selection: how many change points, by a calibrated
// penalty with the dependence loop (alpha), a given penalty, or a given
// number of change points. It works through the segmentation path only,
// growing it when its answer comes near the rows searched, and writes the
// answer, its penalty and where that came from, and the path's figures.
#pragma once

#include <span>
#include <string>

#include "call/library_call.hpp"
#include "search/segmentation_path.hpp"
#include "selection/dependence.hpp"

namespace vorbr::engine {

// What the selection knows of the series besides its path.
struct SeriesFacts {
  int n = 0;
  const int* ranks = nullptr;  // [1..n], for the dependence
  bool constant = false;       // one distinct value
  CandidateRule rule;          // as resolved
  std::span<const int> candidates;
  int min_size = 1;
  DependenceMemo* dependence = nullptr;  // the call's estimates, if it keeps them
};

// The dependence within the segments the change points cut the series
// into, from the series' memo when it has one.
// order_of_rank: as estimate_dependence takes it, or none.
Dependence dependence_within(const SeriesFacts& series, const std::vector<int>& change_points,
                             int threads, const int* order_of_rank = nullptr);

// Why the options cannot be met on a path that allows most_possible change
// points ("" when they can); checked before any scoring.
std::string selection_problem(const SelectionOptions& options, int most_possible,
                              std::size_t candidates, int min_size);

// The change points the path must hold before the selection starts.
int first_search_depth(const SelectionOptions& options, int most_possible, bool constant);

// The answer on a scored path searched to first_search_depth: fills
// everything of detection but min_size, the candidates and the costs.
void select_on_path(SegmentationPath& path, const SeriesFacts& series,
                    const SelectionOptions& options, Detection& detection);

}  // namespace vorbr::engine

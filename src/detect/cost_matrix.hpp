// Scores every stretch between two boundaries into the sink.
#pragma once

#include <vector>

#include "boundaries.hpp"
#include "cost_sink.hpp"
#include "grid.hpp"
#include "stretch_scorer.hpp"

namespace vorbr::engine {

struct ScoringOptions {
  int threads = 1;
  Summation summation = Summation::automatic;
  Vector vector = Vector::automatic;
};

// Stretch lengths to score, one unit of work each. Made before any output
// is written, like everything a call allocates.
std::vector<int> lengths_to_score(const Boundaries& bounds, int n);

// rnk is one-based. `own` is the calling thread's scorer, made in advance
// for the same reason; further threads make their own and stay idle when
// they cannot.
void score_stretches(const Grid& grid, const int* rnk, const Boundaries& bounds,
                     const std::vector<int>& lengths, const CostSink& sink,
                     const ScoringOptions& options, StretchScorer& own);

}  // namespace vorbr::engine

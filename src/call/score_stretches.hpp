// Scoring alone, for frames that search and select on their own terms:
// every stretch between two boundaries scored from the given ranks into
// the sink, shared out among a team.
#pragma once

#include "costs/boundaries.hpp"
#include "costs/cost_matrix.hpp"
#include "costs/cost_sink.hpp"
#include "run/progress.hpp"

namespace vorbr::engine {

// rnk[1..n]: ranks of the observations, a permutation of 1..n. Returns
// false, having written nothing, when the working storage cannot be had.
bool score_stretches(const int* rnk, int n, const Boundaries& bounds, const CostSink& sink,
                     const ScoringOptions& options, Progress* progress = nullptr) noexcept;

}  // namespace vorbr::engine

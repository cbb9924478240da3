#include "score_stretches.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "grid.hpp"
#include "parallel.hpp"
#include "scoring_slices.hpp"
#include "stretch_scorer.hpp"
#include "working_storage.hpp"

namespace vorbr::engine {

bool score_stretches(const int* rnk, int n, const Boundaries& bounds, const CostSink& sink,
                     const ScoringOptions& options, Progress* progress) noexcept {
  std::unique_ptr<Grid> grid;
  std::vector<int> lengths;
  std::unique_ptr<StretchScorer> first;
  std::unique_ptr<ScoringSlices> scoring;
  try {
    grid = std::make_unique<Grid>(n);
    lengths = lengths_to_score(bounds, n);
    first = std::make_unique<StretchScorer>(*grid, rnk, options.summation, options.vector);
    scoring = std::make_unique<ScoringSlices>(bounds, lengths, n, sink);
  } catch (...) {  // bad_alloc, or a size that does not fit
    return false;
  }
  const int members = scoring_threads(options.threads, n, bounds.count() - 2);
  Team::run(members, [&](int worker, Team& team) {
    std::unique_ptr<StretchScorer> extra;
    StretchScorer* scorer = first.get();
    if (worker != 0) {
      try {
        extra = std::make_unique<StretchScorer>(*grid, rnk, options.summation, options.vector);
      } catch (...) {  // this member only clears
      }
      scorer = extra.get();
    }
    scoring->take_share(scorer, worker, team, progress);
  });
  return true;
}

}  // namespace vorbr::engine

#include "score_stretches.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "grid.hpp"
#include "parallel.hpp"
#include "stretch_scorer.hpp"
#include "working_storage.hpp"

namespace vorbr::engine {

bool score_stretches(const int* rnk, int n, const Boundaries& bounds, const CostSink& sink,
                     const ScoringOptions& options) noexcept {
  std::unique_ptr<Grid> grid;
  std::vector<int> lengths;
  std::unique_ptr<StretchScorer> first;
  try {
    grid = std::make_unique<Grid>(n);
    lengths = lengths_to_score(bounds, n);
    first = std::make_unique<StretchScorer>(*grid, rnk, options.summation, options.vector);
  } catch (...) {  // bad_alloc, or a size that does not fit
    return false;
  }
  StretchScoring scoring(bounds, lengths, sink);
  const int members = scoring_threads(options.threads, n, bounds.count() - 2);
  Team::run(members, [&](int worker, Team&) {
    std::unique_ptr<StretchScorer> extra;
    StretchScorer* scorer = first.get();
    if (worker != 0) {
      try {
        extra = std::make_unique<StretchScorer>(*grid, rnk, options.summation, options.vector);
      } catch (...) {  // this member only clears
      }
      scorer = extra.get();
    }
    scoring.take_share(scorer);
  });
  return true;
}

}  // namespace vorbr::engine

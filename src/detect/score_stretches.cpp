/*
 * Scores the stretches between boundaries into the sink with a team of threads. The plan, the
 * shared tables and worker 0's scorer are allocated before the team starts, so a failure there
 * returns false with no scoring begun. Other workers build their own scorer and pass null if that
 * fails, leaving the scoring to those that have one.
 */
#include "score_stretches.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "chosen_cost.hpp"
#include "parallel.hpp"
#include "working_storage.hpp"

namespace vorbr::engine {

bool score_stretches(const int* rnk, int n, const Boundaries& bounds, const CostSink& sink,
                     const ScoringOptions& options) noexcept {
  using Cost = CallCost;
  std::vector<int> order;
  std::unique_ptr<ScoringPlan> plan;
  std::unique_ptr<Cost::Shared> shared;
  std::unique_ptr<Cost> first;
  try {
    order.resize(static_cast<std::size_t>(n));
    // Inverts the one-based ranks: rnk[3] = 1 gives order[0] = 3.
    for (int i = 1; i <= n; ++i) order[rnk[i] - 1] = i;
    plan = std::make_unique<ScoringPlan>(plan_scoring(bounds, n));
    shared = std::make_unique<Cost::Shared>(RankedSeries{n, rnk, order.data()}, options);
    first = std::make_unique<Cost>(*shared, plan->walk);
  } catch (...) {  // bad_alloc, or a size that does not fit
    return false;
  }
  StretchScoring<Cost> scoring(bounds, *plan, sink);
  const int members = scoring_threads(options.threads, n, bounds.count() - 2);
  Team::run(members, [&](int worker, Team&) {
    std::unique_ptr<Cost> extra;
    Cost* scorer = first.get();
    if (worker != 0) {
      try {
        extra = std::make_unique<Cost>(*shared, plan->walk);
      } catch (...) {  // this member only clears
      }
      scorer = extra.get();
    }
    scoring.take_share(scorer);
  });
  return true;
}

}  // namespace vorbr::engine

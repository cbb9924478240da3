/*
 * Inverts the ranks, plans the units of work and has a team score them into the sink. The working
 * storage is taken first, within one try block, so that a failure returns false before scoring
 * starts.
 */
#include "call/score_stretches.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "call/working_storage.hpp"
#include "costs/chosen_cost.hpp"
#include "costs/counted_cost.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {

bool score_stretches(const int* rnk, int n, const Boundaries& bounds, const CostSink& sink,
                     const ScoringOptions& options, Progress* progress) noexcept {
  using Cost = CountedCost<LibraryCost>;
  // Declared outside the try block because scoring uses them after it. The scorer comes last, so
  // it is destroyed before the shared tables it was built on.
  std::unique_ptr<int[]> order;
  std::unique_ptr<ScoringPlan> plan;
  std::unique_ptr<Cost::Shared> shared;
  std::unique_ptr<Cost> first;
  try {
    order = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n));
    share_out(options.threads, 1, n, kPassShare, [&](std::int64_t from, std::int64_t to) {
      // With rnk[3] = 1, order[0] becomes 3. Ranks are distinct, so no two threads write the same
      // entry.
      for (std::int64_t i = from; i <= to; ++i) order[rnk[i] - 1] = static_cast<int>(i);
    });
    plan = std::make_unique<ScoringPlan>(plan_scoring(bounds, n, Cost::kGroup));
    shared = std::make_unique<Cost::Shared>(RankedSeries{n, rnk, order.get()}, options);
    shared->total = scoring_work(bounds, *plan, Cost::kGroup);
    first = std::make_unique<Cost>(*shared, plan->walk);
    first->report_to(progress);
  } catch (...) {  // bad_alloc, or a size that does not fit
    return false;
  }
  StretchScoring<Cost> scoring(bounds, *plan, sink, progress);
  report(progress, Phase::scoring, 0, 1);
  // scoring_threads adds the two end boundaries itself, hence count() - 2.
  score_with_team(scoring, *first, *shared, plan->walk,
                  scoring_threads(options.threads, n, bounds.count() - 2));
  report(progress, Phase::scoring, 1, 1);
  return true;
}

}  // namespace vorbr::engine

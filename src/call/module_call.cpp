#include "call/module_call.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "call/working_storage.hpp"
#include "costs/boundaries.hpp"
#include "costs/chosen_cost.hpp"
#include "costs/cost_matrix.hpp"
#include "costs/counted_cost.hpp"
#include "ranks/ranks.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

using Cost = CountedCost<ModuleCost>;

// Everything a call needs, obtained up front: once this exists, the call
// runs to the end without asking for more (threads that cannot get their
// own scratch stay idle).
struct Workspace {
  Workspace(const Request& r, const ScoringOptions& options)
      : bounds(r.n, r.ncand, r.cand),
        sorted(std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(r.n))),
        order(std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(r.n))),
        rnk(std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(r.n) + 1)),
        plan(plan_scoring(bounds, r.n, Cost::kGroup)),
        costs(RankedSeries{r.n, rnk.get(), order.get()}, options),
        search(r.n, r.maxseg, bounds, options.vector),
        scorer(costs, plan.walk) {
    costs.total = scoring_work(bounds, plan, Cost::kGroup);
    selection.change_points.reserve(static_cast<std::size_t>(search.most_changes()));
  }

  Boundaries bounds;
  // Written by the ranking before anything reads them (and first touched
  // by its team, not by one thread clearing them here).
  std::unique_ptr<double[]> sorted;
  std::unique_ptr<int[]> order;
  std::unique_ptr<int[]> rnk;
  ScoringPlan plan;
  Cost::Shared costs;
  SegmentationSearch search;
  Cost scorer;
  Selection selection;
};

}  // namespace

Outcome detect(const Request& request, const CostSink& sink, const ScoringOptions& options,
               Progress* progress) noexcept {
  Outcome outcome;
  outcome.check = check_request(request);
  if (outcome.check.problem != Problem::none) {
    outcome.status = Status::invalid;
    return outcome;
  }
  std::unique_ptr<Workspace> ws;
  try {
    ws = std::make_unique<Workspace>(request, options);
  } catch (...) {  // bad_alloc, or a size that does not fit (length_error)
    outcome.status = Status::out_of_memory;
    return outcome;
  }

  report(progress, Phase::ranking, 0, 1);
  rank_series(request.x, request.n, ws->sorted.get(), ws->order.get(), ws->rnk.get(),
              options.threads);
  report(progress, Phase::ranking, 1, 1);
  const auto stop_asked = [&] { return progress != nullptr && progress->should_stop(); };
  if (stop_asked()) {
    outcome.status = Status::stopped;
    return outcome;
  }
  ws->scorer.report_to(progress);
  report(progress, Phase::scoring, 0, 1);
  StretchScoring<Cost> scoring(ws->bounds, ws->plan, sink, progress);
  SegmentationSearch& search = ws->search;
  score_with_team(scoring, ws->scorer, ws->costs, ws->plan.walk,
                  scoring_threads(options.threads, request.n, ws->bounds.count() - 2));
  report(progress, Phase::scoring, 1, 1);
  if (stop_asked()) {
    outcome.status = Status::stopped;
    return outcome;
  }
  report(progress, Phase::searching, 0, 1);
  Team::run(search.useful_members(options.threads),
            [&](int, Team& team) { search.take_share(sink, team); });
  search.finish(ws->selection);
  report(progress, Phase::searching, 1, 1);
  outcome.selection = std::move(ws->selection);
  return outcome;
}

}  // namespace vorbr::engine

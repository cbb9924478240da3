#include "engine.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "boundaries.hpp"
#include "grid.hpp"
#include "parallel.hpp"
#include "ranks.hpp"
#include "scoring_slices.hpp"
#include "stretch_scorer.hpp"

namespace vorbr::engine {
namespace {

// Everything a call needs, obtained up front: once this exists, the call
// runs to the end without asking for more (threads that cannot get their
// own scratch stay idle).
struct Workspace {
  Workspace(const Request& r, const ScoringOptions& options)
      : bounds(r.n, r.ncand, r.cand),
        grid(r.n),
        sorted(static_cast<std::size_t>(r.n)),
        order(static_cast<std::size_t>(r.n)),
        rnk(static_cast<std::size_t>(r.n) + 1),
        lengths(lengths_to_score(bounds, r.n)),
        search(r.n, r.maxseg, bounds, options.vector),
        scorer(grid, rnk.data(), options.summation, options.vector) {
    selection.change_points.reserve(static_cast<std::size_t>(search.most_changes()));
  }

  Boundaries bounds;
  Grid grid;
  std::vector<double> sorted;
  std::vector<int> order;
  std::vector<int> rnk;
  std::vector<int> lengths;
  SegmentationSearch search;
  StretchScorer scorer;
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
  rank_series(request.x, request.n, ws->sorted, ws->order, ws->rnk);
  report(progress, Phase::ranking, 1, 1);
  std::unique_ptr<ScoringSlices> scoring;
  try {
    scoring = std::make_unique<ScoringSlices>(ws->bounds, ws->lengths, request.n, sink);
  } catch (...) {
    outcome.status = Status::out_of_memory;
    return outcome;
  }
  SegmentationSearch& search = ws->search;
  Team::run(std::max(1, options.threads), [&](int worker, Team& team) {
    {
      std::unique_ptr<StretchScorer> extra;
      StretchScorer* scorer = &ws->scorer;
      // A member beyond the number of lengths would find nothing to score:
      // it only clears, and takes no scorer's storage.
      if (worker != 0 && static_cast<std::size_t>(worker) < ws->lengths.size()) {
        try {
          extra = std::make_unique<StretchScorer>(ws->grid, ws->rnk.data(), options.summation,
                                                  options.vector);
        } catch (...) {
        }
        scorer = extra.get();
      } else if (worker != 0) {
        scorer = nullptr;
      }
      scoring->take_share(scorer, worker, team, progress);
    }
  });
  report(progress, Phase::searching, 0, 1);
  // The search meets once per row of its table; a meeting costs more than
  // a short row, so short rows take fewer members: about 2^18 cell updates
  // each (a row costs about columns^2 / 2).
  const double columns = static_cast<double>(ws->bounds.count());
  const int members = static_cast<int>(std::clamp(
      columns * columns / 2 / (1 << 18), 1.0, static_cast<double>(std::max(1, options.threads))));
  Team::run(members, [&](int, Team& team) { search.take_share(sink, team); });
  search.finish(ws->selection);
  report(progress, Phase::searching, 1, 1);
  outcome.selection = std::move(ws->selection);
  return outcome;
}

}  // namespace vorbr::engine

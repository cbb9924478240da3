/*
 * Takes one call from checking the request to the selected change points. A workspace is built
 * before the series is ranked; then a team of workers writes stretch costs into the sink and runs
 * the search over it, and the finished selection moves into the outcome. An invalid request or a
 * failed allocation returns early with a status, before the sink is written.
 */
#include "engine.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "boundaries.hpp"
#include "grid.hpp"
#include "parallel.hpp"
#include "ranks.hpp"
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

  // Declaration order sets the order of construction: bounds must precede lengths and search, and
  // grid and rnk must precede scorer, because the later members are built from them.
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

Outcome detect(const Request& request, const CostSink& sink,
               const ScoringOptions& options) noexcept {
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

  // The scorer was already given rnk.data(), so the ranks have to land in that same storage before
  // a worker asks for a cost.
  rank_series(request.x, request.n, ws->sorted, ws->order, ws->rnk);
  StretchScoring scoring(ws->bounds, ws->lengths, sink);
  SegmentationSearch& search = ws->search;
  Team::run(std::max(1, options.threads), [&](int worker, Team& team) {
    {
      std::unique_ptr<StretchScorer> extra;
      StretchScorer* scorer = &ws->scorer;
      if (worker != 0) {
        try {
          extra = std::make_unique<StretchScorer>(ws->grid, ws->rnk.data(), options.summation,
                                                  options.vector);
        } catch (...) {
        }
        // Null if the constructor threw: this worker then only clears columns, and the others take
        // the lengths.
        scorer = extra.get();
      }
      scoring.take_share(scorer);
    }
    search.take_share(sink, team);
  });
  search.finish(ws->selection);
  outcome.selection = std::move(ws->selection);
  return outcome;
}

}  // namespace vorbr::engine

#include "engine.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "boundaries.hpp"
#include "grid.hpp"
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
        search(r.n, r.maxseg, bounds),
        scorer(grid, rnk.data(), options.summation, options.vector) {
    selection.change_points.reserve(static_cast<std::size_t>(search.largest_change_count()));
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

Outcome detect(const Request& request, const CostSink& sink, const ScoringOptions& options) noexcept {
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

  std::fill_n(sink.data, sink.ld * sink.columns, 0.0);
  rank_series(request.x, request.n, ws->sorted, ws->order, ws->rnk);
  ScoringOptions scoring = options;
  scoring.threads = std::max(1, options.threads);
  score_stretches(ws->grid, ws->rnk.data(), ws->bounds, ws->lengths, sink, scoring, ws->scorer);
  ws->search.run(sink, ws->selection);
  outcome.selection = std::move(ws->selection);
  return outcome;
}

}  // namespace vorbr::engine

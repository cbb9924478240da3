#include "engine.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <vector>

#include "boundaries.hpp"
#include "grid.hpp"
#include "parallel.hpp"
#include "ranks.hpp"
#include "stretch_scorer.hpp"

namespace vorbr::engine {
namespace {

// The stretch lengths cut into consecutive slices of about equal
// estimated work (a stretch touches the n grid points, a length's levels
// cost its length), so that progress can be told as slices complete. The
// cut depends on the sizes only; each length is scored as before.
struct ScoringSlices {
  ScoringSlices(const Boundaries& bounds, const std::vector<int>& lengths, int n) {
    const auto& pos = bounds.distinct;
    const std::size_t m = pos.size();
    std::vector<double> weight(lengths.size(), 0.0);
    if (m <= 4096) {  // count the stretches of each length
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = i + 1; j < m; ++j) {
          const auto at = std::lower_bound(lengths.begin(), lengths.end(), pos[j] - pos[i]);
          if (at != lengths.end() && *at == pos[j] - pos[i]) weight[at - lengths.begin()] += n;
        }
    } else {
      const double each = static_cast<double>(m) * static_cast<double>(m - 1) / 2 /
                          static_cast<double>(std::max<std::size_t>(lengths.size(), 1)) * n;
      std::fill(weight.begin(), weight.end(), each);
    }
    for (std::size_t k = 0; k < lengths.size(); ++k) weight[k] += lengths[k];
    const double all = std::accumulate(weight.begin(), weight.end(), 0.0);
    constexpr int kSlices = 64;
    double sum = 0;
    std::size_t from = 0;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      sum += weight[k];
      const bool cut = sum * kSlices >= all * static_cast<double>(part.size() + 1);
      if (cut || k + 1 == lengths.size()) {
        part.emplace_back(lengths.begin() + static_cast<std::ptrdiff_t>(from),
                          lengths.begin() + static_cast<std::ptrdiff_t>(k + 1));
        work.push_back(std::accumulate(weight.begin() + static_cast<std::ptrdiff_t>(from),
                                       weight.begin() + static_cast<std::ptrdiff_t>(k + 1), 0.0));
        from = k + 1;
      }
    }
    if (part.empty()) {  // no length: the slice still clears the sink
      part.emplace_back();
      work.push_back(0.0);
    }
  }
  std::vector<std::vector<int>> part;
  std::vector<double> work;
};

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
        slices(bounds, lengths, r.n),
        finished(slices.part.size()),
        search(r.n, r.maxseg, bounds, options.vector),
        scorer(grid, rnk.data(), options.summation, options.vector) {
    selection.change_points.reserve(static_cast<std::size_t>(search.rows()));
  }

  Boundaries bounds;
  Grid grid;
  std::vector<double> sorted;
  std::vector<int> order;
  std::vector<int> rnk;
  std::vector<int> lengths;
  ScoringSlices slices;
  std::vector<std::atomic<int>> finished;  // members done with each slice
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
  // Slice 0 clears the cells no stretch writes; the others only score.
  std::vector<std::unique_ptr<StretchScoring>> scoring;
  try {
    const CostSink scores_only{sink.data, sink.ld, 0};
    for (std::size_t s = 0; s < ws->slices.part.size(); ++s)
      scoring.push_back(std::make_unique<StretchScoring>(ws->bounds, ws->slices.part[s],
                                                         s == 0 ? sink : scores_only));
  } catch (...) {
    outcome.status = Status::out_of_memory;
    return outcome;
  }
  const double scoring_work = std::accumulate(ws->slices.work.begin(), ws->slices.work.end(), 0.0);
  SegmentationSearch& search = ws->search;
  std::atomic<std::int64_t> next_column{2};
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
      double done = 0;
      for (std::size_t s = 0; s < scoring.size(); ++s) {
        scoring[s]->take_share(scorer);
        ws->finished[s].fetch_add(1, std::memory_order_acq_rel);
        if (worker != 0) continue;
        // A slice every member has left is complete; -1 marks it counted.
        for (std::size_t d = 0; d <= s; ++d) {
          if (ws->finished[d].load(std::memory_order_acquire) != team.size()) continue;
          done += ws->slices.work[d];
          ws->finished[d].store(-1, std::memory_order_relaxed);
        }
        report(progress, Phase::scoring, done, scoring_work);
      }
    }
    team.wait([&] { search.begin(sink); });
    if (worker == 0) report(progress, Phase::searching, 0, search.rows());
    // Each row of the search table needs the whole previous row: its
    // columns are shared out, and the team meets before the next row.
    constexpr std::int64_t kColumnsPerShare = 32;
    for (int l = 1; l <= search.rows(); ++l) {
      for (;;) {
        const std::int64_t first =
            next_column.fetch_add(kColumnsPerShare, std::memory_order_relaxed);
        if (first > search.columns()) break;
        search.fill_row(l, first, std::min(search.columns(), first + kColumnsPerShare - 1), sink);
      }
      team.wait([&] {
        search.end_row(l);
        next_column.store(2, std::memory_order_relaxed);
      });
      if (worker == 0) report(progress, Phase::searching, l, search.rows());
    }
  });
  search.finish(ws->selection);
  report(progress, Phase::searching, 1, 1);
  outcome.selection = std::move(ws->selection);
  return outcome;
}

}  // namespace vorbr::engine

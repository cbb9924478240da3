/*
 * Prepares one detection in place: each step leaves its result in members or in the caller's
 * Detection, and the next step reads it there. The order is settle, rank, take_candidates,
 * allocate_costs, then path and score, since the rule decides how to rank, the ranks can feed the
 * candidates, and their number fixes the matrix. The module's selection stops after allocate_costs
 * and scores through sink itself. Problems with the arguments or the size come back as a Refusal,
 * while other failed allocations throw.
 */
#include "call/library_pipeline.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include "call/detection_plan.hpp"
#include "call/score_stretches.hpp"
#include "call/working_storage.hpp"
#include "ranks/library_ranks.hpp"
#include "ranks/ranks.hpp"
#include "run/parallel.hpp"
#include "run/text_format.hpp"
#include "selection/defaults.hpp"

namespace vorbr::engine {

// Only references are kept, so the request, options, detection and progress must outlive the
// pipeline.
LibraryPipeline::LibraryPipeline(const Request& request, const SelectionOptions& options,
                                 Detection& detection, Progress& progress)
    : request_(request), options_(options), d_(detection), progress_(progress), n_(request.n) {}

std::optional<Refusal> LibraryPipeline::settle() {
  if (module()) {
    d_.min_size = 1;
  } else if (options_.min_size > 0) {
    if (std::string problem = min_size_problem(n_, options_.min_size); !problem.empty())
      return Refusal{DetectionStatus::refused, std::move(problem)};
    d_.min_size = options_.min_size;
  } else {
    d_.min_size = defaults::min_size(n_);
  }
  const SelectionKind s = options_.selection;
  // A given number of change points and the module's selection both count as not penalised when
  // the rule is chosen.
  const bool penalised = s == SelectionKind::alpha || s == SelectionKind::penalty;
  if (options_.automatic_rule) {
    rule_ = automatic_rule(n_, penalised, options_.max_segments > 0);
  } else {
    rule_ = options_.rule;
    // The kind may change here, so later steps read rule_.kind and not options_.rule.kind.
    rule_.kind = resolved_kind(rule_.kind, penalised, options_.max_segments > 0);
  }
  // Refused before any work when scoring alone would pass its bound.
  const bool listed = rule_.kind == CandidateKind::list;
  if (std::string problem = call_work_problem(rule_, n_, listed ? request_.ncand : 0,
                                              listed ? request_.cand : nullptr, d_.min_size);
      !problem.empty())
    return Refusal{DetectionStatus::too_large, std::move(problem)};
  return std::nullopt;
}

void LibraryPipeline::rank() {
  const bool listed = rule_.kind == CandidateKind::list;
  // Needs the rule and min_size from settle, so it cannot be planned earlier.
  progress_.replan(plan_call_work(options_, rule_, n_, request_.ncand,
                                  listed ? request_.cand : nullptr, d_.min_size));
  progress_.report(Phase::ranking, 0, 1);
  const double* x = request_.x;
  // Whether every value is the first, a pass shared out like the others.
  std::atomic<bool> varies{false};
  share_out(options_.threads, 0, std::int64_t{n_} - 1, kPassShare,
            [&](std::int64_t from, std::int64_t to) {
              // Another share has already found a difference, so the rest of this one cannot
              // change the result. Relaxed order is enough because the flag only ever goes from
              // false to true and guards no other data. With x = {2, 2, 3, 2}, i = 2 sets it and
              // constant_ ends false.
              if (varies.load(std::memory_order_relaxed)) return;
              for (std::int64_t i = from; i <= to; ++i)
                if (x[i] != x[0]) {
                  varies.store(true, std::memory_order_relaxed);
                  return;
                }
            });
  constant_ = !varies.load();
  // The module's own selection needs ranks only for the screen.
  if (module() && rule_.kind != CandidateKind::screen) return;
  // One slot more than n_, since ranks are read from index 1; slot 0 is set by hand because the
  // array starts uninitialised. After the early return above, rnk_ stays null.
  rnk_ = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n_) + 1);
  rnk_[0] = 0;
  if (options_.random_ties && !module()) {
    rank_with_random_ties(x, n_, rnk_.get(), options_.threads);
  } else {
    // Scratch for this ranking only, freed when the branch ends.
    const auto sorted = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(n_));
    const auto order = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n_));
    rank_series(x, n_, sorted.get(), order.get(), rnk_.get(), options_.threads);
  }
  progress_.report(Phase::ranking, 1, 1);
}

void LibraryPipeline::take_candidates() {
  if (rule_.kind == CandidateKind::list) {
    rule_.list_length = request_.ncand;
    d_.candidates.assign(request_.cand, request_.cand + request_.ncand);
  } else {
    d_.candidates = make_candidates(rule_, rnk_.get(), n_, d_.min_size, request_.x,
                                    options_.threads, &progress_);
    // The plan assumed the most candidates the rule can give.
    CandidateRule used = rule_;
    // Planned as a list, the copy is costed on the positions really found; rule_ keeps its own
    // kind for the multiscale test and the description below.
    used.kind = CandidateKind::list;
    const WorkPlan now =
        plan_call_work(options_, used, n_, static_cast<std::int64_t>(d_.candidates.size()),
                       d_.candidates.data(), d_.min_size);
    progress_.revise(Phase::scoring, now.seconds_of(Phase::scoring));
    // The search on every scale is planned by n, not by these candidates:
    // a plan without it would put the long-series search past 100%.
    if (rule_.kind != CandidateKind::multiscale)
      progress_.revise(Phase::searching, now.seconds_of(Phase::searching));
  }
  d_.candidate_rule = describe(rule_);
}

std::optional<Refusal> LibraryPipeline::allocate_costs() {
  const std::size_t ncand = d_.candidates.size();
  const std::size_t side = ncand + 1;
  // Dividing twice tests side * side * sizeof(double) without computing a product that could wrap.
  // side is at least 1, so no division by zero; 3 candidates give side 4 and 128 bytes of 8-byte
  // doubles.
  if (side > std::numeric_limits<std::size_t>::max() / sizeof(double) / side)
    return Refusal{DetectionStatus::too_large,
                   format("ncand = %zu is too large: its %zu x %zu cost matrix cannot be held",
                          ncand, side, side)};
  try {
    d_.costs.resize(side * side);
  } catch (...) {  // bad_alloc, or a length the allocator refuses
    return Refusal{
        DetectionStatus::out_of_memory,
        format("out of memory for the %zu x %zu cost matrix (ncand = %zu)", side, side, ncand)};
  }
  d_.side = static_cast<std::int64_t>(side);
  bounds_ = std::make_unique<Boundaries>(n_, static_cast<int>(ncand), d_.candidates.data());
  return std::nullopt;
}

// Points into d_.costs, so it is usable only after allocate_costs and only while that vector is
// not resized.
CostSink LibraryPipeline::sink() const { return CostSink{d_.costs.data(), d_.side, d_.side}; }

// Built on first use and then kept, so callers share one path; bounds_ must already exist.
SegmentationPath& LibraryPipeline::path() {
  if (!path_)
    path_ = std::make_unique<SegmentationPath>(
        *bounds_, sink(), n_, d_.min_size, search_threads(options_.threads, bounds_->count() - 2));
  return *path_;
}

void LibraryPipeline::score() {
  if (constant_) {
    // One distinct value: nothing to detect. Every stretch that may be a
    // segment fits the whole series exactly.
    std::fill(d_.costs.begin(), d_.costs.end(), 0.0);
  } else {
    progress_.report(Phase::scoring, 0, 1);
    ScoringOptions scoring;
    scoring.threads = options_.threads;
    // The throw reaches the caller as out of memory, which makes it try once more on one thread if
    // it had several.
    if (!score_stretches(rnk_.get(), n_, *bounds_, sink(), scoring, &progress_))
      throw std::bad_alloc();
  }
  // Comes last because both branches write the whole range of costs and would overwrite the
  // infinities. With min_size 3, a stretch of 2 observations is barred even in a constant series,
  // where its cost was just set to 0.
  forbid_short_stretches(*bounds_, d_.min_size, sink());
}

}  // namespace vorbr::engine

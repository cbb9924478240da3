#include "call/library_call.hpp"

#include <cstdio>
#include <new>

#include "call/library_pipeline.hpp"
#include "call/module_call.hpp"
#include "call/working_storage.hpp"
#include "costs/entropy.hpp"
#include "run/crew.hpp"
#include "run/progress.hpp"
#include "run/text_format.hpp"
#include "search/segmentation_path.hpp"
#include "selection/library_selection.hpp"
#include "selection/long_memory.hpp"
#include "selection/multiscale_answer.hpp"
#include "selection/penalty_source.hpp"

namespace vorbr::engine {
namespace {

// The module's per-change penalty, rounded as it rounds it.
double module_penalty(int n) {
  const float nf = static_cast<float>(n);
  const float lg = slog(nf);
  return static_cast<double>(static_cast<float>((lg * lg) * 0.5f) / nf);
}

// The module's own answer on the pipeline's candidates: its scoring, its
// search and its selection, bit for bit; no path.
void answer_as_module(const Request& request, const SelectionOptions& options,
                      const LibraryPipeline& pipeline, Detection& d, Progress& progress) {
  Request module = request;
  module.ncand = static_cast<int>(d.candidates.size());
  module.cand = d.candidates.data();
  ScoringOptions scoring;
  scoring.threads = options.threads;
  Outcome outcome = detect(module, pipeline.sink(), scoring, &progress);
  if (outcome.status == Status::stopped) throw CallStopped{};
  if (outcome.status != Status::ok) throw std::bad_alloc();
  d.max_segments = request.maxseg;
  d.penalty = module_penalty(pipeline.n());
  d.penalty_source = penalty_source::module();
  d.dependence_factor = 1.0;
  d.autocorrelation = 0.0;
  const int usable = most_changes_possible(pipeline.bounds(), pipeline.n(), 1);
  if (outcome.selection.selected) {
    d.answer = Answer::changes;
    d.criterion_known = true;
    d.criterion = outcome.selection.criterion;
    d.change_points = std::move(outcome.selection.change_points);
    d.cap_reached = static_cast<int>(d.change_points.size()) == request.maxseg - 1 &&
                    request.maxseg - 1 < usable;
  } else {
    d.answer = usable > 0 && request.maxseg >= 1 ? Answer::no_change : Answer::not_searched;
  }
}

// The pipeline to its path, then the module's answer or the selection on
// the path. A refusal comes back as it is.
std::optional<Refusal> run(const Request& request, const SelectionOptions& options, Detection& d,
                           Progress& progress) {
  LibraryPipeline pipeline(request, options, d, progress);
  if (auto refusal = pipeline.settle()) return refusal;
  // A stop asked while a phase runs ends its teams' work early; the call
  // unwinds from here, between the phases.
  pipeline.rank();
  progress.stop_here();
  pipeline.take_candidates();
  progress.stop_here();
  if (auto refusal = pipeline.allocate_costs()) return refusal;
  if (options.selection == SelectionKind::module) {
    answer_as_module(request, options, pipeline, d, progress);
    return std::nullopt;
  }
  SegmentationPath& path = pipeline.path();
  if (std::string problem =
          selection_problem(options, path.most_possible(), d.candidates.size(), d.min_size);
      !problem.empty())
    return Refusal{DetectionStatus::refused, std::move(problem)};
  pipeline.score();
  progress.stop_here();
  progress.report(Phase::searching, 0, 1);
  path.search(first_search_depth(options, path.most_possible(), pipeline.constant()));
  progress.stop_here();
  SeriesFacts series;
  series.n = pipeline.n();
  series.ranks = pipeline.ranks();
  series.constant = pipeline.constant();
  series.rule = pipeline.rule();
  series.candidates = d.candidates;
  series.min_size = d.min_size;
  DependenceMemo estimates;
  series.dependence = &estimates;
  if (series.rule.kind == CandidateKind::multiscale && options.selection == SelectionKind::alpha) {
    // The screen decides at its share of alpha; the rest is the second way's.
    SelectionOptions screen_share = options;
    screen_share.alpha = screen_decision_alpha(options.alpha);
    select_on_path(path, series, screen_share, d);
  } else {
    select_on_path(path, series, options, d);
  }
  if (series.rule.kind == CandidateKind::multiscale) {
    progress.stop_here();
    answer_on_every_scale(series, options, request.x, d, &progress);
  }
  note_long_memory(series, options, d);
  return std::nullopt;
}

}  // namespace

namespace {

// One attempt with the given options' threads.
void attempt(const Request& request, const SelectionOptions& options, DetectionOutcome& out) {
  Progress progress(options.progress, options.progress_data, WorkPlan{}, options.stop,
                    options.stop_data);
  const auto stopped = [&] {
    out.status = DetectionStatus::stopped;
    out.message = stopped_message;
  };
  try {
    if (auto refusal = run(request, options, out.detection, progress)) {
      out.status = refusal->status;
      out.message = std::move(refusal->message);
    } else {
      progress.complete();
      // A stop asked at the last report is honoured like any other.
      if (progress.stopped()) stopped();
    }
  } catch (const CallStopped&) {
    stopped();
  } catch (...) {  // bad_alloc, or a size that does not fit (length_error)
    out.status = DetectionStatus::out_of_memory;
    out.message =
        format("out of memory for the working storage of n = %d, ncand = %zu, max_segments = %d",
               request.n, out.detection.candidates.size(), options.max_segments);
  }
}

}  // namespace

DetectionOutcome detect_and_select(const Request& request,
                                   const SelectionOptions& options) noexcept {
  DetectionOutcome out;
  try {
    Crew crew;
    out.check = check_request(request);
    if (out.check.problem != Problem::none) {
      out.status = DetectionStatus::invalid;
    } else {
      // As many threads as the address space leaves room for; and when
      // memory runs out all the same, once more on the calling thread
      // alone, which needs the least (the answer is the same).
      SelectionOptions fitted = options;
      fitted.threads = call_threads(options.threads, request.n);
      fitted.threads = threads_that_fit(request.n, request.ncand, fitted);
      attempt(request, fitted, out);
      if (out.status == DetectionStatus::out_of_memory && fitted.threads > 1) {
        fitted.threads = 1;
        out = DetectionOutcome{};
        out.check = check_request(request);
        attempt(request, fitted, out);
      }
    }
  } catch (...) {  // only a failing allocation of the outcome itself
    out.status = DetectionStatus::out_of_memory;
  }
  if (out.status != DetectionStatus::ok) out.detection = Detection{};
  return out;
}

}  // namespace vorbr::engine

#include "call/library_call.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>

#include "costs/boundaries.hpp"
#include "run/crew.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "call/module_call.hpp"
#include "costs/entropy.hpp"
#include "search/least_cost_table.hpp"
#include "ranks/library_ranks.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "run/progress.hpp"
#include "ranks/ranks.hpp"
#include "call/score_stretches.hpp"
#include "call/working_storage.hpp"

namespace vorbr::engine {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// Most change points any segmentation can have: cutting at the earliest
// allowed candidate each time is never beaten, and dropping cuts from it
// gives every smaller count.
int most_changes_possible(const Boundaries& bounds, int n, int min_size) {
  int count = 0, previous = 0;
  for (int p : bounds.distinct)
    if (p - previous >= min_size && n - p >= min_size && p > 0 && p < n) {
      ++count;
      previous = p;
    }
  return count;
}

// The module's per-change penalty, rounded as it rounds it.
double module_penalty(int n) {
  const float nf = static_cast<float>(n);
  const float lg = slog(nf);
  return static_cast<double>(static_cast<float>((lg * lg) * 0.5f) / nf);
}

// Stretches shorter than min_size may not be a segment. Positions never
// fall, so those ending at b start at the boundaries just before it.
void forbid_short_stretches(const Boundaries& bounds, int min_size, const CostSink& sink) {
  for (int b = 1; b < bounds.count(); ++b)
    for (int a = b - 1; a >= 0 && bounds.position[b] - bounds.position[a] < min_size; --a)
      sink.at(a, b) = infinity;
}

std::vector<int> to_positions(const Boundaries& bounds, const std::vector<int>& cuts) {
  std::vector<int> out;
  out.reserve(cuts.size());
  for (int b : cuts) out.push_back(bounds.position[b] + 1);
  return out;
}

std::string factor_text(double phi) { return format(", x dependence factor %.3g", phi); }

class Selector {
 public:
  Selector(const Request& r, const SelectionOptions& o, DetectionOutcome& out)
      : request_(r),
        options_(o),
        out_(out),
        d_(out.detection),
        progress_(o.progress, o.progress_data, WorkPlan{}) {}

  void run();

 private:
  bool refuse(DetectionStatus status, std::string message) {
    out_.status = status;
    out_.message = std::move(message);
    return false;
  }
  bool settle_min_size();
  void settle_rule();
  bool rank();
  bool take_candidates();
  bool allocate_costs();
  void select_as_module();
  void select();
  std::vector<double> totals() const;
  int pick(double penalty);
  Dependence dependence_within(const std::vector<int>& change_points) const;
  void fill_path();
  int choose(Dependence& dependence);

  const Request& request_;
  const SelectionOptions& options_;
  DetectionOutcome& out_;
  Detection& d_;
  Progress progress_;  // reports on the calling thread; never decreases
  int n_ = 0;
  std::vector<int> rnk_;
  bool constant_ = false;
  CandidateRule rule_;
  std::unique_ptr<Boundaries> bounds_;
  std::unique_ptr<LeastCostTable> table_;
  int most_possible_ = 0;
  int most_searched_ = 0;
  int threads_ = 1;  // of the search
};

bool Selector::settle_min_size() {
  const int n = request_.n;
  if (options_.selection == SelectionKind::module) {
    d_.min_size = 1;
  } else if (options_.min_size > 0) {
    if (std::string problem = min_size_problem(n, options_.min_size); !problem.empty())
      return refuse(DetectionStatus::refused, std::move(problem));
    d_.min_size = options_.min_size;
  } else {
    d_.min_size = defaults::min_size(n);
  }
  return true;
}

// The steps this call will take, and their estimated work.
WorkPlan plan_of(const SelectionOptions& o, const CandidateRule& rule, int n, int ncand,
                 int min_size) {
  const bool module = o.selection == SelectionKind::module;
  const bool screens = rule.kind == CandidateKind::screen;
  CandidateRule sized = rule;
  if (sized.kind == CandidateKind::list) sized.list_length = ncand;
  const int rows = o.max_segments > 0 ? o.max_segments : defaults::first_segment_cap;
  return plan_work(n, candidate_count_bound(sized, n, min_size), rows, o.threads,
                   !module || screens, screens, module);
}

bool Selector::rank() {
  progress_.replan(plan_of(options_, rule_, n_, request_.ncand, d_.min_size));
  progress_.report(Phase::ranking, 0, 1);
  const double* x = request_.x;
  constant_ = std::all_of(x, x + n_, [&](double v) { return v == x[0]; });
  // The module's own selection needs ranks only for the screen.
  if (options_.selection == SelectionKind::module && rule_.kind != CandidateKind::screen)
    return true;
  rnk_.resize(static_cast<std::size_t>(n_) + 1);
  if (options_.random_ties && options_.selection != SelectionKind::module) {
    rank_with_random_ties(x, n_, rnk_, options_.threads);
  } else {
    const auto sorted = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(n_));
    const auto order = std::make_unique_for_overwrite<int[]>(static_cast<std::size_t>(n_));
    rank_series(x, n_, sorted.get(), order.get(), rnk_.data(), options_.threads);
  }
  progress_.report(Phase::ranking, 1, 1);
  return true;
}

void Selector::settle_rule() {
  if (options_.automatic_rule) {
    rule_.kind = n_ <= defaults::auto_all_limit ? CandidateKind::all : CandidateKind::screen;
  } else {
    rule_ = options_.rule;
  }
}

bool Selector::take_candidates() {
  if (rule_.kind == CandidateKind::list) {
    rule_.list_length = request_.ncand;
    d_.candidates.assign(request_.cand, request_.cand + request_.ncand);
  } else {
    d_.candidates = make_candidates(rule_, rnk_.data(), n_, d_.min_size, request_.x,
                                    options_.threads, &progress_);
    // The plan assumed the most candidates the rule can give.
    CandidateRule used = rule_;
    used.kind = CandidateKind::list;
    const WorkPlan now =
        plan_of(options_, used, n_, static_cast<int>(d_.candidates.size()), d_.min_size);
    progress_.revise(Phase::scoring, now.seconds_of(Phase::scoring));
    progress_.revise(Phase::searching, now.seconds_of(Phase::searching));
  }
  d_.candidate_rule = describe(rule_);
  return true;
}

bool Selector::allocate_costs() {
  const std::size_t ncand = d_.candidates.size();
  const std::size_t side = ncand + 1;
  if (side > std::numeric_limits<std::size_t>::max() / sizeof(double) / side)
    return refuse(DetectionStatus::too_large,
                  format("ncand = %zu is too large: its %zu x %zu cost matrix cannot be held",
                         ncand, side, side));
  try {
    d_.costs.resize(side * side);
  } catch (...) {  // bad_alloc, or a length the allocator refuses
    return refuse(
        DetectionStatus::out_of_memory,
        format("out of memory for the %zu x %zu cost matrix (ncand = %zu)", side, side, ncand));
  }
  d_.side = static_cast<std::int64_t>(side);
  bounds_ = std::make_unique<Boundaries>(n_, static_cast<int>(ncand), d_.candidates.data());
  return true;
}

void Selector::select_as_module() {
  Request module = request_;
  module.ncand = static_cast<int>(d_.candidates.size());
  module.cand = d_.candidates.data();
  ScoringOptions scoring;
  scoring.threads = scoring_threads(options_.threads, n_, module.ncand);
  const CostSink sink{d_.costs.data(), d_.side, d_.side};
  Outcome outcome = detect(module, sink, scoring, &progress_);
  if (outcome.status != Status::ok) throw std::bad_alloc();
  d_.max_segments = request_.maxseg;
  d_.penalty = module_penalty(n_);
  d_.penalty_source = "module: L (ln n)^2 / (2n) for L change points, in single precision";
  d_.dependence_factor = 1.0;
  d_.autocorrelation = 0.0;
  const int usable = most_changes_possible(*bounds_, n_, 1);
  if (outcome.selection.selected) {
    d_.answer = Answer::changes;
    d_.criterion_known = true;
    d_.criterion = outcome.selection.criterion;
    d_.change_points = std::move(outcome.selection.change_points);
    d_.cap_reached = static_cast<int>(d_.change_points.size()) == request_.maxseg - 1 &&
                     request_.maxseg - 1 < usable;
  } else {
    d_.answer = usable > 0 && request_.maxseg >= 1 ? Answer::no_change : Answer::not_searched;
  }
}

std::vector<double> Selector::totals() const {
  std::vector<double> out(static_cast<std::size_t>(most_searched_) + 1);
  for (int k = 0; k <= most_searched_; ++k) out[k] = table_->total(k);
  return out;
}

int Selector::pick(double penalty) {
  for (;;) {
    const int k = PenaltyPath(totals()).pick(penalty);
    const bool may_grow = options_.max_segments == 0 && most_searched_ < most_possible_;
    if (!may_grow || k < most_searched_ - defaults::cap_margin) return k;
    most_searched_ =
        static_cast<int>(std::min<long long>(2LL * (most_searched_ + 1) - 1, most_possible_));
    table_->extend(most_searched_, threads_);
  }
}

Dependence Selector::dependence_within(const std::vector<int>& change_points) const {
  // A series of one value has no dependence to measure (its ranks are
  // only the random order of its ties).
  if (!options_.adjust_for_dependence || constant_) return {};
  return estimate_dependence(rnk_.data(), n_, change_points, options_.threads);
}

void Selector::fill_path() {
  const std::vector<double> total = totals();
  const PenaltyPath path(total);
  d_.path.resize(total.size());
  for (int k = 0; k <= most_searched_; ++k) {
    PathStep& step = d_.path[k];
    step.cost = total[k];
    if (k > 0 && !std::isinf(total[k]))
      step.change_points = to_positions(*bounds_, table_->cut_boundaries(k));
    const PenaltyRange range = path.range(k);
    step.penalty_low = range.low;
    step.penalty_high = range.high;
  }
}

// The number of change points the options ask for, with the penalty and
// where it came from; dependence: the whole series' on entry.
int Selector::choose(Dependence& dependence) {
  int k = 0;
  switch (options_.selection) {
    case SelectionKind::alpha: {
      // Change or no change is decided as the penalty is calibrated: the
      // statistic over the first change points, with the dependence of the
      // whole series. How many comes from the whole path, and a changed
      // answer is made again with the dependence measured within its
      // segments, until it stands.
      const NullPenalty null =
          calibrated_penalty(n_, rule_, d_.min_size, options_.alpha, std::max(1, options_.threads));
      std::vector<int> points;
      for (int round = 0; round < defaults::dependence_rounds; ++round) {
        if (round > 0) {
          if (k == 0 || !options_.adjust_for_dependence) break;
          dependence = dependence_within(points);
        }
        const bool change =
            !constant_ &&
            (round > 0 || null_statistic(totals(), dependence.factor) > null.per_change);
        const int picked = change ? pick(null.per_change * dependence.factor) : 0;
        std::vector<int> picked_points =
            picked > 0 ? to_positions(*bounds_, table_->cut_boundaries(picked))
                       : std::vector<int>{};
        const bool stands = round > 0 && picked_points == points;
        k = picked;
        points = std::move(picked_points);
        if (stands) break;
      }
      d_.penalty = null.per_change * dependence.factor;
      d_.penalty_source = null.source;
      if (options_.adjust_for_dependence) d_.penalty_source += factor_text(dependence.factor);
      break;
    }
    case SelectionKind::penalty:
      k = constant_ ? 0 : pick(options_.penalty);
      d_.penalty = options_.penalty;
      d_.penalty_source = "given";
      break;
    case SelectionKind::changes:
      k = options_.changes;
      d_.penalty = nan;
      d_.penalty_source = format("none: changes = %d given", options_.changes);
      break;
    case SelectionKind::module:
      break;
  }
  return k;
}

void Selector::select() {
  const CostSink sink{d_.costs.data(), d_.side, d_.side};
  most_possible_ = most_changes_possible(*bounds_, n_, d_.min_size);
  if (options_.selection == SelectionKind::changes) {
    if (options_.changes > most_possible_) {
      refuse(DetectionStatus::refused,
             format("changes = %d is more than the %d change points that %zu candidates with "
                    "min_size %d allow",
                    options_.changes, most_possible_, d_.candidates.size(), d_.min_size));
      return;
    }
    if (options_.max_segments > 0 && options_.changes > options_.max_segments - 1) {
      refuse(DetectionStatus::refused,
             format("changes = %d needs max_segments >= %d, not %d", options_.changes,
                    options_.changes + 1, options_.max_segments));
      return;
    }
  }
  if (constant_) {
    // One distinct value: nothing to detect. Every stretch that may be a
    // segment fits the whole series exactly.
    std::fill(d_.costs.begin(), d_.costs.end(), 0.0);
  } else {
    progress_.report(Phase::scoring, 0, 1);
    ScoringOptions scoring;
    scoring.threads = options_.threads;
    if (!score_stretches(rnk_.data(), n_, *bounds_, sink, scoring, &progress_))
      throw std::bad_alloc();
  }
  forbid_short_stretches(*bounds_, d_.min_size, sink);

  const int cap = options_.max_segments > 0 ? options_.max_segments : defaults::first_segment_cap;
  most_searched_ = std::min(cap - 1, most_possible_);
  if (options_.selection == SelectionKind::changes)
    most_searched_ = std::max(most_searched_, options_.changes);
  if (constant_ && options_.selection != SelectionKind::changes) most_searched_ = 0;
  progress_.report(Phase::searching, 0, 1);
  table_ = std::make_unique<LeastCostTable>(sink, bounds_->count());
  threads_ = search_threads(options_.threads, bounds_->count() - 2);
  table_->extend(most_searched_, threads_);

  int k = 0;
  Dependence dependence = dependence_within({});
  if (most_possible_ == 0) {
    // Nothing can be cut: no penalty to look up.
    d_.penalty = nan;
    d_.penalty_source = constant_ ? "none: every observation has the same value"
                                  : "none: no candidate can split the series";
  } else {
    k = choose(dependence);
  }
  if (k > 0) d_.change_points = to_positions(*bounds_, table_->cut_boundaries(k));
  if (options_.selection != SelectionKind::alpha && k > 0)
    dependence = dependence_within(d_.change_points);
  d_.dependence_factor = dependence.factor;
  d_.autocorrelation = dependence.autocorrelation;
  d_.criterion_known = true;
  d_.criterion = table_->total(k) + (std::isnan(d_.penalty) ? 0.0 : k * d_.penalty);
  d_.max_segments = most_searched_ + 1;
  d_.cap_reached = options_.max_segments > 0 && options_.selection != SelectionKind::changes &&
                   k == most_searched_ && k < most_possible_;
  // A constant series has no change, whether or not a rule found a
  // candidate in it (the screen finds none).
  d_.answer = k > 0                                          ? Answer::changes
              : most_possible_ > 0 || (constant_ && n_ >= 2) ? Answer::no_change
                                                             : Answer::not_searched;
  fill_path();
}

void Selector::run() {
  out_.check = check_request(request_);
  if (out_.check.problem != Problem::none) {
    out_.status = DetectionStatus::invalid;
    return;
  }
  n_ = request_.n;
  if (!settle_min_size()) return;
  settle_rule();
  try {
    if (!rank() || !take_candidates() || !allocate_costs()) return;
    if (options_.selection == SelectionKind::module)
      select_as_module();
    else
      select();
  } catch (...) {  // bad_alloc, or a size that does not fit (length_error)
    out_.status = DetectionStatus::out_of_memory;
    out_.message =
        format("out of memory for the working storage of n = %d, ncand = %zu, max_segments = %d",
               n_, d_.candidates.size(), options_.max_segments);
    return;
  }
  if (out_.status == DetectionStatus::ok) progress_.report(Phase::searching, 1, 1);
}

}  // namespace

DetectionOutcome detect_and_select(const Request& request,
                                   const SelectionOptions& options) noexcept {
  DetectionOutcome out;
  try {
    Crew crew;
    Selector(request, options, out).run();
  } catch (...) {  // only a failing allocation of the outcome itself
    out.status = DetectionStatus::out_of_memory;
  }
  if (out.status != DetectionStatus::ok) out.detection = Detection{};
  return out;
}

}  // namespace vorbr::engine

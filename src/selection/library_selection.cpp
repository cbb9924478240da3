#include "selection/library_selection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "run/text_format.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "selection/penalty_source.hpp"

namespace vorbr::engine {
namespace {

class Selection {
 public:
  Selection(SegmentationPath& path, const SeriesFacts& series, const SelectionOptions& options,
            Detection& d)
      : path_(path), series_(series), options_(options), d_(d) {}

  void run();

 private:
  int pick(double penalty);
  Dependence dependence_within(const std::vector<int>& change_points) const;
  std::vector<int> liberal_points() const;
  NullPenalty penalty_for(const Dependence& dependence, const NullPenalty& independent) const;
  int choose(Dependence& dependence);
  void fill_path();

  SegmentationPath& path_;
  const SeriesFacts& series_;
  const SelectionOptions& options_;
  Detection& d_;
  Dependence whole_;  // the whole series' dependence
  // A grid's or a list's null under AR(1) noise, simulated once a call.
  std::optional<SubsetDependence> simulated_;
};

// The k the penalty picks on the path, grown while the pick comes within
// the margin of the rows searched (unless the caller capped them).
int Selection::pick(double penalty) {
  for (;;) {
    const int k = PenaltyPath(path_.totals()).pick(penalty);
    const bool may_grow =
        options_.max_segments == 0 && path_.most_searched() < path_.most_possible();
    if (!may_grow || k < path_.most_searched() - defaults::cap_margin) return k;
    path_.grow();
  }
}

Dependence Selection::dependence_within(const std::vector<int>& change_points) const {
  // A series of one value has no dependence to measure (its ranks are
  // only the random order of its ties).
  if (!options_.adjust_for_dependence || series_.constant) return {};
  return engine::dependence_within(series_, change_points, options_.threads);
}

// The change points of the liberal segmentation the decision's
// dependence estimate is taken within, among the first change points the
// statistic looks at. The calibration tool reads every simulated series
// the same way (a call at this penalty with at most 10 segments), so the
// table holds for this estimate.
std::vector<int> Selection::liberal_points() const {
  std::vector<double> first = path_.totals();
  first.resize(std::min<std::size_t>(first.size(), null_statistic_changes + 1));
  const int k = PenaltyPath(first).pick(liberal_penalty(series_.n, series_.rule, series_.min_size));
  return k > 0 ? path_.change_points(k) : std::vector<int>{};
}

NullPenalty Selection::penalty_for(const Dependence& dependence,
                                   const NullPenalty& independent) const {
  return penalty_under_dependence(series_.n, series_.rule, series_.min_size, options_.alpha,
                                  dependence, independent, whole_,
                                  simulated_ ? &*simulated_ : nullptr);
}

// The number of change points the options ask for, with the penalty and
// where it came from; dependence: the whole series' on entry.
int Selection::choose(Dependence& dependence) {
  int k = 0;
  switch (options_.selection) {
    case SelectionKind::alpha: {
      // Change or no change is decided as the penalty is calibrated: the
      // statistic over the first change points against the penalty at the
      // dependence measured within the liberal segmentation (so changes
      // the series hides do not inflate it). How many comes from the whole
      // path, and a changed answer is made again with the dependence
      // measured within its own segments, until it stands.
      const NullPenalty independent =
          calibrated_penalty(series_.n, series_.rule, series_.candidates, series_.min_size,
                             options_.alpha, std::max(1, options_.threads));
      NullPenalty null = independent;
      if (options_.adjust_for_dependence && !series_.constant) {
        whole_ = dependence;
        dependence = dependence_within(liberal_points());
        // Simulated around the first estimate; the rounds' estimates read
        // it too while they stay on its nodes.
        simulated_ = simulate_subset_dependence(series_.n, series_.rule, series_.candidates,
                                                series_.min_size, dependence.autocorrelation,
                                                std::max(1, options_.threads));
        null = penalty_for(dependence, independent);
      }
      std::vector<int> points;
      Dependence decided = dependence;  // of the last answer with its changes
      NullPenalty decided_null = null;
      for (int round = 0; round < defaults::dependence_rounds; ++round) {
        if (round > 0) {
          if (k == 0 || !options_.adjust_for_dependence) break;
          dependence = dependence_within(points);
          null = penalty_for(dependence, independent);
        }
        const bool change =
            !series_.constant && (round > 0 || null_statistic(path_.totals()) > null.per_change);
        const int picked = change ? pick(null.per_change) : 0;
        // The rounds refine how many; they never undo the decision.
        if (round > 0 && picked == 0) {
          dependence = decided;
          null = decided_null;
          break;
        }
        std::vector<int> picked_points =
            picked > 0 ? path_.change_points(picked) : std::vector<int>{};
        const bool stands = round > 0 && picked_points == points;
        k = picked;
        points = std::move(picked_points);
        decided = dependence;
        decided_null = null;
        if (stands) break;
      }
      d_.penalty = null.per_change;
      d_.penalty_source = null.source;
      // The factor reported is what the dependence did to the penalty.
      dependence.factor = options_.adjust_for_dependence && independent.per_change > 0.0
                              ? null.per_change / independent.per_change
                              : 1.0;
      break;
    }
    case SelectionKind::penalty:
      k = series_.constant ? 0 : pick(options_.penalty);
      d_.penalty = options_.penalty;
      d_.penalty_source = penalty_source::given();
      break;
    case SelectionKind::changes:
      k = options_.changes;
      d_.penalty = std::numeric_limits<double>::quiet_NaN();
      d_.penalty_source = penalty_source::changes_given(options_.changes);
      break;
    case SelectionKind::module:  // not a selection of the path
      break;
  }
  return k;
}

void Selection::fill_path() {
  const std::vector<double> total = path_.totals();
  const PenaltyPath penalties(total);
  d_.path.resize(total.size());
  for (int k = 0; k <= path_.most_searched(); ++k) {
    PathStep& step = d_.path[k];
    step.cost = total[k];
    if (k > 0 && !std::isinf(total[k])) step.change_points = path_.change_points(k);
    const PenaltyRange range = penalties.range(k);
    step.penalty_low = range.low;
    step.penalty_high = range.high;
  }
}

void Selection::run() {
  const int most_possible = path_.most_possible();
  int k = 0;
  Dependence dependence = dependence_within({});
  if (most_possible == 0) {
    // Nothing can be cut: no penalty to look up.
    d_.penalty = std::numeric_limits<double>::quiet_NaN();
    d_.penalty_source =
        series_.constant ? penalty_source::none_constant() : penalty_source::none_no_candidate();
  } else {
    k = choose(dependence);
  }
  if (k > 0) d_.change_points = path_.change_points(k);
  if (options_.selection != SelectionKind::alpha && k > 0)
    dependence = dependence_within(d_.change_points);
  d_.dependence_factor = dependence.factor;
  d_.autocorrelation = dependence.autocorrelation;
  d_.criterion_known = true;
  d_.criterion = path_.total(k) + (std::isnan(d_.penalty) ? 0.0 : k * d_.penalty);
  d_.max_segments = path_.most_searched() + 1;
  d_.cap_reached = options_.max_segments > 0 && options_.selection != SelectionKind::changes &&
                   k == path_.most_searched() && k < most_possible;
  // A constant series has no change, whether or not a rule found a
  // candidate in it (the screen finds none).
  d_.answer = k > 0                                                       ? Answer::changes
              : most_possible > 0 || (series_.constant && series_.n >= 2) ? Answer::no_change
                                                                          : Answer::not_searched;
  fill_path();
}

}  // namespace

Dependence dependence_within(const SeriesFacts& series, const std::vector<int>& change_points,
                             int threads, const int* order_of_rank) {
  if (series.dependence != nullptr)
    return series.dependence->within(series.ranks, series.n, change_points, threads, order_of_rank);
  return estimate_dependence(series.ranks, series.n, change_points, threads, order_of_rank);
}

std::string selection_problem(const SelectionOptions& options, int most_possible,
                              std::size_t candidates, int min_size) {
  if (options.selection != SelectionKind::changes) return {};
  if (options.changes > most_possible)
    return format(
        "changes = %d is more than the %d change points that %zu candidates with min_size %d "
        "allow",
        options.changes, most_possible, candidates, min_size);
  if (options.max_segments > 0 && options.changes > options.max_segments - 1)
    return format("changes = %d needs max_segments >= %d, not %d", options.changes,
                  options.changes + 1, options.max_segments);
  return {};
}

int first_search_depth(const SelectionOptions& options, int most_possible, bool constant) {
  const int cap = options.max_segments > 0 ? options.max_segments : defaults::first_segment_cap;
  int depth = std::min(cap - 1, most_possible);
  if (options.selection == SelectionKind::changes) depth = std::max(depth, options.changes);
  if (constant && options.selection != SelectionKind::changes) depth = 0;
  return depth;
}

void select_on_path(SegmentationPath& path, const SeriesFacts& series,
                    const SelectionOptions& options, Detection& detection) {
  Selection(path, series, options, detection).run();
}

}  // namespace vorbr::engine

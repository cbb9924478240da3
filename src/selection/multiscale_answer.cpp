#include "selection/multiscale_answer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "candidates/screen.hpp"
#include "costs/boundaries.hpp"
#include "search/pruned_search.hpp"
#include "search/segmentation_path.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "selection/multiscale_confirmation.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_source.hpp"

namespace vorbr::engine {
namespace {

// How far the search moves each cut to place it exactly: the screen's
// peaks at a wide window can miss a change by a few observations.
constexpr int kRefineReach = 8;

// A weak position's gain is measured with its neighbours past the finest
// window, twice it and four times it, the largest kept: the positions
// coarser scales give one change can lie past the finest window from it,
// and as its nearest neighbours they cut its stretch too short to show
// the change (at 10^5 with a one-sd change every 100, enough of them were
// dropped before the search to take recall from 0.55 to 0.50).
constexpr int kGainReaches = 3;

// The share of alpha the screen's decision keeps. The second way's tests
// (each confirmed change at its share over the number tested) find close
// changes with strong margins, so a tenth is enough for them, and the
// screen's penalty rises only by what a tenth of its tail takes.
constexpr double kScreenShare = 0.9;

// The second way runs only where the ranks' autocorrelation at lag
// kSerialLag stands kSerialGate of its null standard errors (1 / sqrt n)
// above zero, keeps kSerialHold of its lag-one value, and is more than
// twice what an AR(1) with that lag-one value would keep (its power
// kSerialLag). Level shifts the screen missed pass all three (a one-sd
// change every 100: about 0.2, held to 0.17 at lag 8, where an AR(1) of
// 0.2 keeps nothing), while short-range dependence, which the screen's
// calibration already answers, decays as an AR(1) does and would only
// cost the every-scale search over a series without a change (at 10^5
// under AR(1) 0.95 a minute in place of a tenth of a second). On
// change-free independent series the gate passes about one time in a
// thousand. Leaving runs out can only lower the false alarms.
constexpr double kSerialGate = 3.0;
constexpr int kSerialLag = 8;
constexpr double kSerialHold = 0.6;

// A change the every-scale positions missed among many leaves a segment
// of the answer about twice as long as its neighbours: segments longer
// than kGapRatio times the answer's median are searched at every cut
// once (those up to kGapLongest finest windows, their squared lengths
// summed up to kGapWork n, so that the scan stays cheap), and the best
// cut of each joins the positions when it gains at least half the
// penalty, as the others must. At 10^5 with a thousand one-sd
// changes about 100 apart, 44 of the 75 changes every position found and
// the default did not had no position within 5.
constexpr double kGapRatio = 1.5;
constexpr int kGapLongest = 64;
constexpr double kGapWork = 64.0;

// The ranks' autocorrelation at `lag` about their mean (n + 1) / 2, exact
// in integers: 2 R - (n + 1) is below 2^32 in size, and n of its
// products fit 128 bits.
double rank_autocorrelation(const int* rnk, int n, int lag) {
  using i128 = __int128;
  i128 cross = 0, square = 0;
  const std::int64_t middle = std::int64_t(n) + 1;
  for (int t = 1; t <= n; ++t) {
    const std::int64_t u = 2 * std::int64_t(rnk[t]) - middle;
    square += i128(u) * u;
    if (t > lag) cross += i128(u) * (2 * std::int64_t(rnk[t - lag]) - middle);
  }
  return square > 0 ? static_cast<double>(cross) / static_cast<double>(square) : 0.0;
}

// The best cut of each long segment of the answer that gains at least
// `least` and is not a position yet, merged into positions; whether any
// was.
bool add_gap_positions(PrunedSearch& search, const std::vector<int>& cuts, int n, int min_size,
                       double least, std::vector<int>& positions) {
  if (cuts.size() < 2) return false;
  std::vector<int> length;
  int start = 0;
  for (int c : cuts) {
    length.push_back(c - start);
    start = c;
  }
  length.push_back(n - start);
  std::vector<int> sorted = length;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double typical = sorted[sorted.size() / 2];
  const int longest = kGapLongest * every_scale_finest_window(min_size);
  std::vector<std::pair<int, int>> gaps;
  start = 0;
  for (std::size_t i = 0; i < length.size(); ++i) {
    const int end = i < cuts.size() ? cuts[i] : n;
    if (length[i] > kGapRatio * typical && length[i] <= longest && length[i] >= 2 * min_size)
      gaps.emplace_back(start, end);
    start = end;
  }
  // A segment costs about its length squared: the longest are scanned
  // first, while that stays within kGapWork n.
  std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) {
    return a.second - a.first > b.second - b.first;
  });
  double work = 0.0;
  std::size_t taken = 0;
  while (taken < gaps.size()) {
    const double length_of = gaps[taken].second - gaps[taken].first;
    if (work + length_of * length_of > kGapWork * n) break;
    work += length_of * length_of;
    ++taken;
  }
  gaps.resize(taken);
  std::sort(gaps.begin(), gaps.end());
  std::vector<int> found;
  for (const BestSplit& b : search.best_splits(gaps, min_size))
    if (b.cut > 0 && b.gain >= least &&
        !std::binary_search(positions.begin(), positions.end(), b.cut))
      found.push_back(b.cut);
  if (found.empty()) return false;
  std::vector<int> merged;
  merged.reserve(positions.size() + found.size());
  std::merge(positions.begin(), positions.end(), found.begin(), found.end(),
             std::back_inserter(merged));
  positions.swap(merged);
  return true;
}

bool serial_structure(const SeriesFacts& series) {
  if (series.constant || series.n < defaults::dependence_min_n) return false;
  const double far = rank_autocorrelation(series.ranks, series.n, kSerialLag);
  const double near = rank_autocorrelation(series.ranks, series.n, 1);
  return far * std::sqrt(static_cast<double>(series.n)) > kSerialGate && far > kSerialHold * near &&
         std::pow(std::max(near, 0.0), kSerialLag) < 0.5 * far;
}

}  // namespace

double screen_decision_alpha(double alpha) { return kScreenShare * alpha; }

void answer_on_every_scale(const SeriesFacts& series, const SelectionOptions& options,
                           const double* x, Detection& d, Progress* progress) {
  const bool alpha = options.selection == SelectionKind::alpha;
  if (!alpha && options.selection != SelectionKind::penalty) return;
  // The screen found a change; or, under alpha, it found none and the
  // second way may (the first answer's changes then decide, at the rest
  // of alpha).
  const bool screened = d.answer == Answer::changes;
  if (!screened && !(alpha && serial_structure(series))) return;
  const double screen_alpha = screen_decision_alpha(options.alpha);
  const int n = series.n, m = d.min_size;
  const std::vector<int> decided = d.change_points;  // the first stage's
  const EveryScaleScreen every =
      screen_every_scale(series.ranks, n, m, options.threads, progress, x);
  if (progress != nullptr) progress->stop_here();
  // Positions well above their level (at least twice it) are kept whatever
  // they gain alone: a trend or sorted values give such peaks all along,
  // each gaining little on its own.
  std::vector<int> strong;
  for (std::size_t i = 0; i < every.positions.size(); ++i)
    if (every.strength[i] >= 2.0) strong.push_back(every.positions[i]);
  std::vector<int> positions;
  positions.reserve(d.candidates.size() + every.positions.size());
  std::merge(d.candidates.begin(), d.candidates.end(), every.positions.begin(),
             every.positions.end(), std::back_inserter(positions));
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int& p : positions) --p;  // observations before the boundary

  // Once the search holds the order of ranks, the estimates read it rather
  // than make their own, and the search rests (its tables, members'
  // scratch and bound freed, remade in a pass when next searched) while
  // they work.
  PrunedSearch* resting = nullptr;
  auto within = [&](const std::vector<int>& points) -> Dependence {
    if (!options.adjust_for_dependence || series.constant) return {};
    if (resting != nullptr) resting->rest(true);
    return dependence_within(series, points, options.threads,
                             resting != nullptr ? resting->order() : nullptr);
  };
  const Dependence whole = within({});
  // The selection's penalty first, at the dependence it left; then, as the
  // selection does, the penalty at the dependence within the answer's
  // segments, never undoing the decided change.
  Dependence dependence{d.autocorrelation, d.dependence_factor};
  NullPenalty independent, null;
  if (alpha) {
    independent = calibrated_penalty(n, series.rule, series.candidates, m, options.alpha,
                                     std::max(1, options.threads));
    // The screen decided at its share of alpha; how many changes is
    // searched at alpha itself, at the dependence the screen measured.
    null = options.adjust_for_dependence && !series.constant
               ? penalty_under_dependence(n, series.rule, m, options.alpha, dependence, independent,
                                          whole)
               : independent;
  }
  double penalty = alpha ? null.per_change : options.penalty;
  PrunedSearch search(series.ranks, n, options.threads, progress);
  resting = &search;
  // A position whose cut gains less than half the penalty on the stretch
  // between its neighbours (past the finest window and wider, so that the
  // positions several scales give one change do not hide it) is dropped before the
  // search; the screen's own positions stay, so the answer is never worse
  // than the path's. A segment without a change keeps every start open to
  // its end, each costing a pass over the segment at every block, while the
  // few positions a change-free stretch gives gain far less than the
  // penalty calibrated on the whole.
  // Evenly spread positions joining the screen's (CandidateRule::spread)
  // are kept like those of every scale, and the path's answer stays: kept
  // whole, they would have the search score about every stretch again.
  {
    const std::vector<int>& stay = series.rule.spread > 0 ? d.change_points : d.candidates;
    std::vector<char> settled(positions.size(), 0);
    for (std::size_t i = 0; i < positions.size(); ++i)
      settled[i] = std::binary_search(stay.begin(), stay.end(), positions[i] + 1) ||
                   std::binary_search(strong.begin(), strong.end(), positions[i] + 1);
    const std::vector<char> gains = search.gains_above(positions, every_scale_finest_window(m),
                                                       kGainReaches, 0.5 * penalty, settled);
    std::vector<int> kept;
    for (std::size_t i = 0; i < positions.size(); ++i)
      if (settled[i] || gains[i]) kept.push_back(positions[i]);
    positions.swap(kept);
  }
  // Each cut placed exactly at every round, so that the dependence is
  // measured within the segments that will be reported. Under alpha the
  // changes the first stage did not find must each pass a test of their
  // own (multiscale_confirmation.hpp) at the round's dependence factor:
  // the penalty is calibrated for the screen's few dozen positions, and
  // among thousands a stretch without a change holds many chance gains,
  // the largest of which it lets through (a third change 44,000 after a
  // true one in 10^7).
  // Where the screen found no change, the first answer decides: some
  // change must pass its test at the second way's share of alpha (a
  // stricter test than the answer's, so the answer then keeps it).
  StandaloneGains tested;  // the same cuts come back at every round
  auto answer_for = [&](double penalty, bool decides) {
    PenalisedAnswer a = search.search(positions, m, penalty);
    search.refine(a, m, kRefineReach);
    if (alpha) {
      ConfirmationPlan plan;
      plan.alpha = options.alpha;
      plan.factor = options.adjust_for_dependence && independent.per_change > 0.0
                        ? penalty / independent.per_change
                        : 1.0;
      plan.min_size = m;
      plan.exempt_reach = every_scale_finest_window(m);
      plan.j_log_j = search.j_log_j();
      search.rest();  // while the tests hold their stretches
      if (decides) {
        ConfirmationPlan share = plan;
        share.alpha = options.alpha - screen_alpha;
        std::vector<int> strict = a.cuts;
        confirm_added_changes(series.ranks, n, strict, decided, share, options.threads, progress,
                              &tested);
        if (strict.empty()) a.cuts.clear();
      }
      if (!a.cuts.empty() && confirm_added_changes(series.ranks, n, a.cuts, decided, plan,
                                                   options.threads, progress, &tested))
        search.refine(a, m, kRefineReach);
    }
    std::vector<int> points;
    for (int c : a.cuts) points.push_back(c + 1);
    return std::make_pair(std::move(a), std::move(points));
  };
  auto [answer, points] = answer_for(penalty, !screened);
  // Nothing confirmed and the screen's changes gone, or the second way
  // found none: the first stage's answer stands, as it decided.
  if (points.empty()) return;
  for (int round = 1; alpha && round < defaults::dependence_rounds; ++round) {
    if (!options.adjust_for_dependence || points.empty()) break;
    const Dependence measured = within(points);
    const NullPenalty again =
        penalty_under_dependence(n, series.rule, m, options.alpha, measured, independent, whole);
    if (again.per_change == penalty) break;
    auto [next, next_points] = answer_for(again.per_change, false);
    if (next_points.empty()) break;
    const bool stands = next_points == points;
    dependence = measured;
    null = again;
    penalty = again.per_change;
    answer = std::move(next);
    points = std::move(next_points);
    if (stands) break;
  }
  // The answer has changes (so whether there is one is decided) and its
  // penalty stands: the long segments' best cuts join the positions, and
  // the answer is made again among them, each added change tested as
  // before.
  if (add_gap_positions(search, answer.cuts, n, m, 0.5 * penalty, positions)) {
    auto [again, again_points] = answer_for(penalty, false);
    if (!again_points.empty()) {
      answer = std::move(again);
      points = std::move(again_points);
    }
  }
  if (alpha) {
    d.penalty = penalty;
    d.penalty_source = null.source;
    if (options.adjust_for_dependence && independent.per_change > 0.0)
      dependence.factor = penalty / independent.per_change;
  } else {
    dependence = within(points);
  }
  d.dependence_factor = dependence.factor;
  d.autocorrelation = dependence.autocorrelation;
  const int k = static_cast<int>(points.size());
  d.answer = k > 0 ? Answer::changes : Answer::no_change;
  d.criterion = answer.cost + k * penalty;
  // The positions searched, and the places the answer's cuts moved to.
  std::vector<int> searched;
  searched.reserve(positions.size());
  for (int p : positions) searched.push_back(p + 1);
  std::vector<int> all;
  std::set_union(searched.begin(), searched.end(), points.begin(), points.end(),
                 std::back_inserter(all));
  d.change_points = std::move(points);
  d.candidates = std::move(all);
  const Boundaries bounds(n, static_cast<int>(d.candidates.size()), d.candidates.data());
  d.max_segments = most_changes_possible(bounds, n, m) + 1;
  d.cap_reached = every.budget_reached;
  d.costs.clear();
  d.costs.shrink_to_fit();
  d.side = 0;
}

}  // namespace vorbr::engine

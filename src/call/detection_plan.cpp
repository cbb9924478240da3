// Before a call and beside it: what it will take, whether its min_size can
// be met, the screen's positions on their own.
#include "call/detection_plan.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <thread>

#include "call/library_call.hpp"
#include "call/working_storage.hpp"
#include "candidates/candidate_rule.hpp"
#include "candidates/screen.hpp"
#include "costs/precise_entropy_cost.hpp"
#include "ranks/library_ranks.hpp"
#include "run/address_space.hpp"
#include "run/crew.hpp"
#include "search/pruned_search.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "selection/multiscale_confirmation.hpp"

namespace vorbr::engine {

std::string min_size_problem(std::int64_t n, int min_size) {
  if (min_size < 1 || n < 2 || 2 * static_cast<std::int64_t>(min_size) <= n) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "min_size = %d leaves no way to cut n = %lld observations into two segments (at "
                "most %lld)",
                min_size, static_cast<long long>(n), static_cast<long long>(n / 2));
  return text;
}

namespace {

// A member of a stretch costs this many grid points by runs; a stretch
// holding more than n / kPoints members is summed point by point.
constexpr double kPoints = PreciseEntropyCost::kPointsPerMember;

// Seconds a unit of scoring work takes on one core of the development
// machine (bench/work_estimate.cpp prints the estimate beside the calls):
// stretches scored one by one, and every position a candidate, where
// neighbouring stretches are rescored from each other. The other phases'
// costs come from the same figures.
constexpr double kSecondsPerUnit = 1.9e-9;
constexpr double kSecondsPerDenseUnit = 0.65e-9;

bool dense(std::int64_t n, std::int64_t ncand) { return 2 * ncand > n; }

// Threads share the memory's bandwidth: six give about four times one.
double speedup(int threads) { return 1 + 0.6 * (std::max(threads, 1) - 1); }

double scoring_seconds(double units, std::int64_t n, std::int64_t ncand, int threads) {
  return units * (dense(n, ncand) ? kSecondsPerDenseUnit : kSecondsPerUnit) / speedup(threads);
}

std::string duration(double seconds) {
  char text[48];
  const double minute = 60, hour = 3600, day = 86400, year = 365.25 * day;
  if (seconds < 2 * minute)
    std::snprintf(text, sizeof text, "%.0f s", seconds);
  else if (seconds < 2 * hour)
    std::snprintf(text, sizeof text, "%.0f minutes", seconds / minute);
  else if (seconds < 2 * day)
    std::snprintf(text, sizeof text, "%.0f hours", seconds / hour);
  else if (seconds < 2 * year)
    std::snprintf(text, sizeof text, "%.0f days", seconds / day);
  else
    std::snprintf(text, sizeof text, "%.2g years", seconds / year);
  return text;
}

// The steps of a call and their estimated seconds on `threads` threads: it
// ranks (ranks), screens (screens; ncand is then the screen's budget),
// ranks again for the module's scoring (ranks_again), scores `units` of
// work, and searches `rows` rows; then, for scales, screens at every scale
// (min_size apart) and searches among those positions. Only the steps' ratios matter for the
// progress; a frame that shows seconds left scales them by the time taken.
WorkPlan plan_work(std::int64_t n, std::int64_t ncand, double units, int rows, int threads,
                   bool ranks, bool screens, bool ranks_again, bool scales, int min_size) {
  const double nn = static_cast<double>(std::max<std::int64_t>(n, 1));
  const double c = static_cast<double>(std::max<std::int64_t>(ncand, 0));
  const double t = speedup(threads);
  const double ranking = 5e-9 * nn * std::log2(nn + 1.0);
  WorkPlan plan;
  plan.add(Phase::ranking, ranks ? ranking : 0.0);
  const double screen_seconds = 1.2e-8 * nn * std::log2(nn / 16 + 2) / t;
  if (screens) plan.add(Phase::screening, screen_seconds);
  if (ranks_again) plan.add(Phase::ranking, ranking);
  plan.add(Phase::scoring, scoring_seconds(units, n, ncand, threads));
  plan.add(Phase::searching, 1e-9 * std::max(rows, 1) * (c + 2) * (c + 2) / 2 / t);
  if (scales) {
    // The screen at every scale, a screen's pass a scale, then the search
    // among its positions: together as measured on the development
    // machine (bench/work_estimate.cpp), reported apart.
    const double both = 5.5e-6 * nn / t;
    const int count = every_scale_count(static_cast<int>(std::min<std::int64_t>(n, INT_MAX)),
                                        std::max(min_size, 1));
    const double screening = std::min(both, count * screen_seconds);
    plan.add(Phase::screening, screening);
    plan.add(Phase::searching, both - screening);
  }
  return plan;
}

}  // namespace

double scoring_units(std::int64_t n, std::int64_t ncand) {
  if (n < 1 || ncand < 0) return 0;
  // m stretches of u observations between neighbouring boundaries; m + 1 -
  // g stretches span g of them, by runs while g u kPoints <= n.
  const double m = static_cast<double>(ncand) + 1, u = static_cast<double>(n) / m;
  const double g = std::min(m, std::floor(m / kPoints));
  const double by_runs = kPoints * u * ((m + 1) * g * (g + 1) / 2 - g * (g + 1) * (2 * g + 1) / 6);
  const double rest = m - g;
  return by_runs + static_cast<double>(n) * rest * (rest + 1) / 2;
}

double scoring_units(std::int64_t n, const int* cand, std::int64_t ncand) {
  if (n < 1 || ncand < 0) return 0;
  // Boundaries 0, cand[i] - 1, n; a stretch from boundary a to a later b
  // costs kPoints (b - a) units until b - a passes n / kPoints, then n.
  std::vector<double> at(static_cast<std::size_t>(ncand) + 2), sum(at.size() + 1, 0.0);
  at.front() = 0;
  at.back() = static_cast<double>(n);
  for (std::int64_t i = 0; i < ncand; ++i)
    at[static_cast<std::size_t>(i) + 1] =
        std::clamp(static_cast<double>(cand[i]) - 1, 0.0, static_cast<double>(n));
  std::sort(at.begin(), at.end());
  for (std::size_t i = 0; i < at.size(); ++i) sum[i + 1] = sum[i] + at[i];
  const double reach = static_cast<double>(n) / kPoints;
  double units = 0;
  std::size_t far = 0;  // the first boundary past reach of a
  for (std::size_t a = 0; a < at.size(); ++a) {
    far = std::max(far, a + 1);
    while (far < at.size() && at[far] - at[a] <= reach) ++far;
    const double near = static_cast<double>(far - a - 1);
    units += kPoints * (sum[far] - sum[a + 1] - near * at[a]);
    units += static_cast<double>(n) * static_cast<double>(at.size() - far);
  }
  return units;
}

std::string scoring_work_problem(std::int64_t n, std::int64_t ncand, double units) {
  if (units <= kMostScoringUnits) return {};
  char text[400];
  std::snprintf(text, sizeof text,
                "scoring %lld candidate positions on n = %lld observations would take about %s "
                "on one core (%.2g units of work, past the bound of %.0g): use the screen rule "
                "(the default for long series) or fewer candidates",
                static_cast<long long>(ncand), static_cast<long long>(n),
                duration(scoring_seconds(units, n, ncand, 1)).c_str(), units, kMostScoringUnits);
  return text;
}

namespace {

// The rule whose positions a call scores: the multiscale rule scores and
// tabulates the screen's; a list of ncand.
CandidateRule scored_rule(const CandidateRule& rule, std::int64_t ncand) {
  CandidateRule scored = rule;
  if (scored.kind == CandidateKind::multiscale) scored.kind = CandidateKind::screen;
  if (scored.kind == CandidateKind::list)
    scored.list_length = static_cast<int>(std::min<std::int64_t>(ncand, INT32_MAX));
  return scored;
}

}  // namespace

double call_scoring_units(const CandidateRule& rule, std::int64_t n, std::int64_t ncand,
                          const int* cand, int min_size) {
  if (rule.kind == CandidateKind::list && cand != nullptr) return scoring_units(n, cand, ncand);
  return scoring_units(n, candidate_count_bound(scored_rule(rule, ncand), n, min_size));
}

std::string call_work_problem(const CandidateRule& rule, std::int64_t n, std::int64_t ncand,
                              const int* cand, int min_size) {
  return scoring_work_problem(n, candidate_count_bound(scored_rule(rule, ncand), n, min_size),
                              call_scoring_units(rule, n, ncand, cand, min_size));
}

WorkPlan plan_call_work(const SelectionOptions& options, const CandidateRule& rule, std::int64_t n,
                        std::int64_t ncand, const int* cand, int min_size) {
  const bool module = options.selection == SelectionKind::module;
  const bool screens = rule.kind == CandidateKind::screen || rule.kind == CandidateKind::multiscale;
  const int rows = options.max_segments > 0 ? options.max_segments : defaults::first_segment_cap;
  return plan_work(n, candidate_count_bound(scored_rule(rule, ncand), n, min_size),
                   call_scoring_units(rule, n, ncand, cand, min_size), rows, options.threads,
                   !module || screens, screens, module, rule.kind == CandidateKind::multiscale,
                   min_size);
}

DetectionPlan plan_detection(std::int64_t n, std::int64_t list_length,
                             const SelectionOptions& options) {
  DetectionPlan plan;
  const bool module = options.selection == SelectionKind::module;
  const int min_size = module ? 1 : options.min_size > 0 ? options.min_size : defaults::min_size(n);
  CandidateRule rule = options.rule;
  const bool penalised =
      options.selection == SelectionKind::alpha || options.selection == SelectionKind::penalty;
  if (options.automatic_rule)
    rule = automatic_rule(n, penalised, options.max_segments > 0);
  else
    rule.kind = resolved_kind(rule.kind, penalised, options.max_segments > 0);
  rule.list_length = static_cast<int>(std::min<std::int64_t>(list_length, INT32_MAX));
  plan.candidates = candidate_count_bound(rule, n, module ? 1 : min_size);
  // The screen's positions are scored and tabulated as the screen's are.
  CandidateRule tabulated = rule;
  if (rule.kind == CandidateKind::multiscale) tabulated.kind = CandidateKind::screen;
  const std::int64_t scored = candidate_count_bound(tabulated, n, module ? 1 : min_size);
  // Rows of the search table: one per number of change points it may reach.
  const std::int64_t possible =
      std::max<std::int64_t>(0, std::min(scored, n / std::max(min_size, 1) - 1));
  std::int64_t rows = possible + 1;
  if (options.max_segments > 0) rows = std::min<std::int64_t>(rows, options.max_segments);
  if (module)
    rows = std::max<std::int64_t>(1, std::min<std::int64_t>(options.max_segments, scored + 1));
  if (options.selection == SelectionKind::changes)
    rows = std::max<std::int64_t>(rows, std::int64_t{options.changes} + 1);
  const int team = module ? std::max(options.threads, 1) : call_threads(options.threads, n);
  const StoragePlan storage = plan_storage(n, scored, rows, team, module);
  plan.threads = storage.threads;
  plan.bytes = storage.bytes;
  // The multiscale answer drops the screen's matrix once it has searched.
  plan.matrix_side = rule.kind == CandidateKind::multiscale ? 0 : scored + 1;
  if (rule.kind == CandidateKind::multiscale) {
    // The screen's part as above, then the screen at every scale and the
    // search among its positions beside the ranks and the result; under
    // alpha the search's added changes are tested while it is held, on its
    // table of j ln j, and between its rounds the dependence is estimated
    // on its order of ranks.
    const std::int64_t boundaries = plan.candidates + 2;
    const std::int64_t tests =
        options.selection == SelectionKind::alpha ? confirmation_bytes(n, team, true) : 0;
    const std::int64_t beside = std::max(tests, dependence_bytes(n, team, true));
    plan.bytes +=
        static_cast<std::uint64_t>(std::max(screen_bytes(n, team) + screen_every_scale_bytes(n),
                                            pruned_search_bytes(n, boundaries, team) + beside));
  }
  SelectionOptions planned = options;
  planned.threads = plan.threads;
  const WorkPlan work = plan_call_work(planned, rule, n, list_length, nullptr, min_size);
  for (int k = 0; k < work.count; ++k)
    plan.seconds += work.steps[static_cast<std::size_t>(k)].seconds;
  plan.scoring_units = call_scoring_units(rule, n, list_length, nullptr, min_size);
  return plan;
}

int threads_that_fit(std::int64_t n, std::int64_t list_length, const SelectionOptions& options) {
  const int wanted = std::max(options.threads, 1);
  const std::optional<std::uint64_t> room = address_space_room();
  if (!room || wanted == 1) return wanted;
  const std::uint64_t per_thread = address_space_per_thread();
  SelectionOptions trial = options;
  for (int t = wanted; t > 1; --t) {
    trial.threads = t;
    const DetectionPlan plan = plan_detection(n, list_length, trial);
    const long double need = static_cast<long double>(plan.bytes) +
                             static_cast<long double>(plan.threads - 1) * per_thread;
    if (need <= static_cast<long double>(*room)) return t;
  }
  return 1;
}

std::vector<int> screened_positions(const double* x, int n, int min_size) {
  if (n < 1) return {};
  // The screen orders each chunk's observations by value itself, ties
  // counting as equal: the same positions as on the library's ranks.
  const int threads = static_cast<int>(std::min(std::thread::hardware_concurrency(), 64u));
  Crew crew;
  return screen_candidates(nullptr, n, min_size > 0 ? min_size : defaults::min_size(n),
                           std::max(threads, 1), nullptr, x);
}

}  // namespace vorbr::engine

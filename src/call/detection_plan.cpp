// Before a call and beside it: what it will take, whether its min_size can
// be met, the screen's positions on their own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "candidates/candidate_rule.hpp"
#include "run/crew.hpp"
#include "selection/defaults.hpp"
#include "ranks/library_ranks.hpp"
#include "candidates/screen.hpp"
#include "call/library_call.hpp"
#include "call/working_storage.hpp"
#include "search/pruned_search.hpp"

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

DetectionPlan plan_detection(std::int64_t n, std::int64_t list_length,
                             const SelectionOptions& options) {
  DetectionPlan plan;
  const bool module = options.selection == SelectionKind::module;
  const int min_size = module ? 1 : options.min_size > 0 ? options.min_size : defaults::min_size(n);
  CandidateRule rule = options.rule;
  const bool penalised =
      options.selection == SelectionKind::alpha || options.selection == SelectionKind::penalty;
  rule.kind = options.automatic_rule ? automatic_kind(n, penalised, options.max_segments > 0)
                                     : resolved_kind(rule.kind, penalised, options.max_segments > 0);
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
    rows = std::max<std::int64_t>(
        1, std::min<std::int64_t>(options.max_segments, scored + 1));
  if (options.selection == SelectionKind::changes)
    rows = std::max<std::int64_t>(rows, std::int64_t{options.changes} + 1);
  const StoragePlan storage =
      plan_storage(n, scored, rows, std::max(options.threads, 1), module);
  plan.threads = storage.threads;
  plan.bytes = storage.bytes;
  if (rule.kind == CandidateKind::multiscale) {
    // The screen's part as above, then the screen at every scale and the
    // search among its positions beside the ranks and the result.
    const int threads = std::max(options.threads, 1);
    const std::int64_t boundaries = plan.candidates + 2;
    plan.bytes += static_cast<std::uint64_t>(
        std::max(screen_bytes(n, threads) + screen_every_scale_bytes(n),
                 pruned_search_bytes(n, boundaries, threads)));
  }
  return plan;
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

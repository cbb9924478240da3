#include "call/working_storage.hpp"

#include <algorithm>
#include <climits>

#include "candidates/screen.hpp"
#include "costs/chosen_cost.hpp"
#include "costs/cost_matrix.hpp"
#include "ranks/library_ranks.hpp"
#include "ranks/ranks.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"

namespace vorbr::engine {

namespace {
// Sums in long double so that no product overflows before the end.
using Bytes = long double;
constexpr Bytes vector_slack = 64;  // per allocation: headers and rounding

// What a cost's scorers and shared tables take, and its scoring plan's
// units; a call scores with the module's cost or with the library's.
struct CostBytes {
  std::int64_t (*scratch)(int n, Walk walk);
  std::int64_t (*shared)(int n);
  int group;
};

template <class Cost>
constexpr CostBytes cost_bytes() {
  return {&Cost::scratch_bytes, &Cost::shared_bytes, Cost::kGroup};
}
}  // namespace

int scoring_threads(int threads, std::int64_t n, std::int64_t ncand) {
  const std::int64_t boundaries = ncand + 2;
  const std::int64_t units = std::min<std::int64_t>(n, boundaries * (boundaries - 1) / 2) + 1;
  return static_cast<int>(std::clamp<std::int64_t>(units, 1, std::max(threads, 1)));
}

int search_threads(int threads, std::int64_t ncand) {
  return static_cast<int>(std::clamp<std::int64_t>((ncand + 1) / 64, 1, std::max(threads, 1)));
}

int call_threads(int threads, std::int64_t n) {
  return static_cast<int>(
      std::clamp<std::int64_t>(n / defaults::observations_per_thread, 1, std::max(threads, 1)));
}

StoragePlan plan_storage(std::int64_t n, std::int64_t ncand, std::int64_t rows_searched,
                         int threads, bool module) {
  StoragePlan plan;
  const int scorers = scoring_threads(threads, n, ncand);
  plan.threads = std::max(scorers, module ? scorers : search_threads(threads, ncand));
  const Bytes nn = static_cast<Bytes>(n);
  const Bytes side = static_cast<Bytes>(ncand) + 1;
  const Bytes rows = static_cast<Bytes>(std::max<std::int64_t>(rows_searched, 1));

  // Held by the result for the whole call: candidates, the cost matrix,
  // the path (k change points at step k).
  const Bytes result = 4 * side + 8 * side * side + rows * (48 + 2 * rows) + 1024;
  // The call's ranks, and the boundaries (four int lists).
  const Bytes ranks = 4 * (nn + 1);
  const Bytes boundaries = 16 * (side + 1);
  // One scorer's scratch. ncand + 2 boundaries bound the distinct
  // positions: when they might be scored by length, the larger of the two.
  const int small_n = static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
  const bool by_length = walk_for(ncand + 2, n) == Walk::by_length;
  const CostBytes cost = module ? cost_bytes<ModuleCost>() : cost_bytes<LibraryCost>();
  std::int64_t scratch = cost.scratch(small_n, Walk::by_start);
  if (by_length) scratch = std::max(scratch, cost.scratch(small_n, Walk::by_length));
  const Bytes scorer = static_cast<Bytes>(scratch) + 4 * vector_slack;
  // The scoring plan's list of units, costliest first (by_start), and the
  // sums of positions it is ordered by.
  const Bytes units =
      by_length ? 0 : 8 * static_cast<Bytes>(scoring_units(ncand + 2, cost.group)) + 8 * side;
  // The cost's tables over the grid, and the stretch lengths when scored
  // by length.
  const Bytes grid = static_cast<Bytes>(cost.shared(small_n)) + (by_length ? 4 * nn : 0);
  // The screen, when the rule screens (counted whatever the rule).
  const Bytes screen = static_cast<Bytes>(screen_bytes(n, threads));
  Bytes work = 0;
  if (module) {
    // The module's selection takes all of its storage at once: a sorted
    // copy, the order, its own ranks and boundaries, the grid, the search
    // table (a cost and a cut per cell), and the scorers; and the sort's
    // scratch while it ranks.
    work = std::max(screen, 8 * nn + 4 * nn + 4 * (nn + 1) + boundaries + grid + units +
                                12 * rows * side + scorers * scorer +
                                static_cast<Bytes>(rank_series_scratch_bytes(n, threads)));
  } else {
    // Ranking, scoring and the search follow one another: the
    // (value, observation) pairs and their sort; the screen; the grid, the
    // rank order and the scorers; the search table with the dependence
    // estimate's counts. A growing table holds its old rows while it takes
    // the new ones (half as many). Ranks in the module's order (ties
    // sorted) take a sorted copy and the order beside the sort's scratch.
    const Bytes ranking =
        std::max(static_cast<Bytes>(random_tie_ranking_bytes(n, threads)),
                 12 * nn + static_cast<Bytes>(rank_series_scratch_bytes(n, threads)));
    const Bytes search = 18 * rows * side + static_cast<Bytes>(dependence_bytes(n, threads));
    work = std::max({ranking, screen, grid + 4 * nn + units + scorers * scorer, search});
  }
  const Bytes total = result + ranks + boundaries + work + 32 * vector_slack;
  plan.bytes = total >= 1.8e19L ? UINT64_MAX : static_cast<std::uint64_t>(total);
  return plan;
}

}  // namespace vorbr::engine

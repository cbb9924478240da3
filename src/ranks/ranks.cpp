/*
 * Sorts a copy of the values with their one-based observation numbers alongside, then inverts that
 * order into ranks.
 */
#include "ranks/ranks.hpp"

#include "run/parallel.hpp"
#include "sort/parallel_paired_quicksort.hpp"

namespace vorbr::engine {

std::int64_t rank_series_scratch_bytes(std::int64_t n, int threads) {
  return sort::parallel_paired_quicksort_bytes<double>(n, threads);
}

void rank_series(const double* x, int n, double* sorted, int* order, int* rnk, int threads) {
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i <= to; ++i) {
      sorted[i] = x[i];
      order[i] = static_cast<int>(i) + 1;
    }
  });
  sort::parallel_paired_quicksort(sorted, order, n, threads);
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    // No two k share a slot, so shares can write at once: x = 3, 1, 2 gives order 2, 3, 1 and
    // rnk[1..3] = 3, 1, 2.
    for (std::int64_t k = from; k <= to; ++k) rnk[order[k]] = static_cast<int>(k) + 1;
  });
}

}  // namespace vorbr::engine

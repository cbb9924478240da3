/*
 * Sorts a copy of the values alongside their one-based indices, then inverts the sorted index list
 * to get the ranks.
 */
#include "ranks.hpp"

#include "../sort/paired_quicksort.hpp"

namespace vorbr::engine {

void rank_series(const double* x, int n, std::vector<double>& sorted, std::vector<int>& order,
                 std::vector<int>& rnk) {
  for (int i = 0; i < n; ++i) {
    sorted[i] = x[i];
    order[i] = i + 1;
  }
  sort::paired_quicksort(sorted.data(), order.data(), n);
  for (int k = 0; k < n; ++k) rnk[order[k]] = k + 1;
}

}  // namespace vorbr::engine

#include "library_ranks.hpp"

#include <algorithm>
#include <utility>

#include "seeded_random.hpp"

namespace vorbr::engine {

int rank_with_random_ties(const double* x, int n, std::vector<int>& rnk) {
  // (value, observation) pairs are distinct, so the sorted order is unique
  // whatever the sort; equal values (+0.0 == -0.0) sit in observation order.
  std::vector<std::pair<double, int>> by_value(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) by_value[i] = {x[i] == 0.0 ? 0.0 : x[i], i + 1};
  std::sort(by_value.begin(), by_value.end());

  SplitMix64 random(series_seed(x, n));
  int distinct = 0;
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && by_value[end].first == by_value[first].first) ++end;
    ++distinct;
    // Fisher-Yates over the run: every order of the tied observations is
    // equally likely.
    for (int i = end - first - 1; i > 0; --i) {
      const int j = static_cast<int>(random.below(static_cast<std::uint64_t>(i) + 1));
      std::swap(by_value[first + i].second, by_value[first + j].second);
    }
    first = end;
  }
  for (int k = 0; k < n; ++k) rnk[by_value[k].second] = k + 1;
  return distinct;
}

}  // namespace vorbr::engine

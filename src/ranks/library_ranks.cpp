#include "ranks/library_ranks.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "sort/parallel_sort.hpp"
#include "run/parallel.hpp"
#include "ranks/seeded_random.hpp"

namespace vorbr::engine {
namespace {

// An observation and its value (-0.0 taken as +0.0). Distinct by `at`, so
// the sorted order is unique whatever the sort, equal values in
// observation order.
struct ValueAt {
  double value;
  int at;
};

// A function object, not a function: the sorts inline it.
struct Before {
  bool operator()(const ValueAt& a, const ValueAt& b) const {
    return a.value < b.value || (a.value == b.value && a.at < b.at);
  }
};

}  // namespace

std::int64_t random_tie_ranking_bytes(std::int64_t n, int threads) {
  return n * static_cast<std::int64_t>(sizeof(ValueAt)) +
         sort::parallel_sort_bytes<ValueAt>(n, threads);
}

int rank_with_random_ties(const double* x, int n, std::vector<int>& rnk, int threads) {
  const auto by_value = std::make_unique_for_overwrite<ValueAt[]>(static_cast<std::size_t>(n));
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i <= to; ++i)
      by_value[i] = {x[i] == 0.0 ? 0.0 : x[i], static_cast<int>(i) + 1};
  });
  sort::parallel_sort(by_value.get(), n, threads, Before{});

  // The generator is seeded from every value, only once a tie is met.
  SplitMix64 random(0);
  bool seeded = false;
  int distinct = 0;
  for (int first = 0; first < n;) {
    int end = first + 1;
    while (end < n && by_value[end].value == by_value[first].value) ++end;
    ++distinct;
    if (end - first > 1 && !seeded) {
      random = SplitMix64(series_seed(x, n));
      seeded = true;
    }
    // Fisher-Yates over the run: every order of the tied observations is
    // equally likely.
    for (int i = end - first - 1; i > 0; --i) {
      const int j = static_cast<int>(random.below(static_cast<std::uint64_t>(i) + 1));
      std::swap(by_value[first + i].at, by_value[first + j].at);
    }
    first = end;
  }
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k <= to; ++k) rnk[by_value[k].at] = static_cast<int>(k) + 1;
  });
  return distinct;
}

}  // namespace vorbr::engine

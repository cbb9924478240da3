#include "ranks/library_ranks.hpp"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "ranks/seeded_random.hpp"
#include "run/parallel.hpp"
#include "sort/parallel_sort.hpp"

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

int rank_with_random_ties(const double* x, int n, int* rnk, int threads) {
  rnk[0] = 0;
  // The generator's seed hashes every value in turn, a chain no team can
  // share (about 90 ms at 10^7). A call with threads works it out on one
  // more thread beside the sort, in case a tie needs it; the seed is the
  // same wherever it is made.
  std::uint64_t seed = 0;
  bool seed_made = false;
  struct Beside {
    std::thread thread;
    ~Beside() {
      if (thread.joinable()) thread.join();
    }
  } beside;
  if (threads > 1 && n >= kPassShare) try {
      beside.thread = std::thread([&seed, x, n] { seed = series_seed(x, n); });
    } catch (...) {  // no thread to spare: made below if needed
    }
  const auto by_value = std::make_unique_for_overwrite<ValueAt[]>(static_cast<std::size_t>(n));
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i <= to; ++i)
      by_value[i] = {x[i] == 0.0 ? 0.0 : x[i], static_cast<int>(i) + 1};
  });
  sort::parallel_sort(by_value.get(), n, threads, Before{});

  // Ties are found in a pass shared out like the others: where each run of
  // equal values of two or more starts, and how many values repeat the one
  // before. Most series have none, and are done.
  const std::int64_t shares = n > 1 ? (std::int64_t{n} - 2) / kPassShare + 1 : 0;
  std::vector<std::vector<int>> run_starts(static_cast<std::size_t>(shares));
  std::vector<std::int64_t> repeats(static_cast<std::size_t>(shares), 0);
  share_out(threads, 1, std::int64_t{n} - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    const std::size_t share = static_cast<std::size_t>((from - 1) / kPassShare);
    std::int64_t repeated = 0;
    for (std::int64_t k = from; k <= to; ++k) {
      if (by_value[k].value != by_value[k - 1].value) continue;
      ++repeated;
      if (k == 1 || by_value[k - 1].value != by_value[k - 2].value)
        run_starts[share].push_back(static_cast<int>(k) - 1);
    }
    repeats[share] = repeated;
  });
  std::int64_t repeated = 0;
  for (const std::int64_t r : repeats) repeated += r;
  if (beside.thread.joinable()) {
    beside.thread.join();
    seed_made = true;
  }
  const int distinct = n - static_cast<int>(repeated);

  // The generator is seeded from every value, only once a tie is met, and
  // draws for the runs in order of their values.
  SplitMix64 random(0);
  bool seeded = false;
  for (const std::vector<int>& starts : run_starts)
    for (const int first : starts) {
      int end = first + 1;
      while (end < n && by_value[end].value == by_value[first].value) ++end;
      if (!seeded) {
        random = SplitMix64(seed_made ? seed : series_seed(x, n));
        seeded = true;
      }
      // Fisher-Yates over the run: every order of the tied observations is
      // equally likely.
      for (int i = end - first - 1; i > 0; --i) {
        const int j = static_cast<int>(random.below(static_cast<std::uint64_t>(i) + 1));
        std::swap(by_value[first + i].at, by_value[first + j].at);
      }
    }
  share_out(threads, 0, n - 1, kPassShare, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t k = from; k <= to; ++k) rnk[by_value[k].at] = static_cast<int>(k) + 1;
  });
  return distinct;
}

}  // namespace vorbr::engine

#include "cost_matrix.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "parallel.hpp"

namespace vorbr::engine {

// All of 1..n when the positions are dense, else the distinct differences
// of the positions. Within a length, stretches are met in ascending start,
// so neighbours that start one or two observations apart are rescored
// incrementally, and the entropy terms of a length are computed once.
std::vector<int> lengths_to_score(const Boundaries& bounds, int n) {
  const std::vector<int>& pos = bounds.distinct;
  const std::int64_t m = static_cast<std::int64_t>(pos.size());
  std::vector<int> lengths;
  if (m * (m - 1) / 2 > 4 * static_cast<std::int64_t>(n)) {
    lengths.resize(n);
    for (int e = 1; e <= n; ++e) lengths[e - 1] = e;
    return lengths;
  }
  for (std::int64_t i = 0; i < m; ++i)
    for (std::int64_t j = i + 1; j < m; ++j) lengths.push_back(pos[j] - pos[i]);
  std::sort(lengths.begin(), lengths.end());
  lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
  return lengths;
}

namespace {

void score_length(int length, const Boundaries& bounds, const CostSink& sink,
                  StretchScorer& scorer) {
  const auto& pos = bounds.distinct;
  const int m = static_cast<int>(pos.size());
  int j = 0;
  for (int i = 0; i < m; ++i) {
    const int target = pos[i] + length;
    while (j < m && pos[j] < target) ++j;
    if (j == m) break;
    if (pos[j] != target) continue;
    const double c = scorer.cost(pos[i], pos[j]);
    for (int a = bounds.first[i]; a <= bounds.last[i]; ++a)
      for (int b = bounds.first[j]; b <= bounds.last[j]; ++b) sink.at(a, b) = c;
  }
}

}  // namespace

void score_stretches(const Grid& grid, const int* rnk, const Boundaries& bounds,
                     const std::vector<int>& lengths, const CostSink& sink,
                     const ScoringOptions& options, StretchScorer& own) {
  // Repeated boundaries enclose empty stretches, which cost nothing.
  for (std::size_t i = 0; i < bounds.distinct.size(); ++i)
    for (int a = bounds.first[i]; a < bounds.last[i]; ++a)
      for (int b = a + 1; b <= bounds.last[i]; ++b) sink.at(a, b) = 0.0;

  std::atomic<std::size_t> next{0};
  run_on_threads(options.threads, [&](int worker) {
    std::unique_ptr<StretchScorer> extra;
    StretchScorer* scorer = &own;
    if (worker != 0) {
      try {
        extra = std::make_unique<StretchScorer>(grid, rnk, options.summation, options.vector);
      } catch (...) {
        return;
      }
      scorer = extra.get();
    }
    for (std::size_t u; (u = next.fetch_add(1, std::memory_order_relaxed)) < lengths.size();)
      score_length(lengths[u], bounds, sink, *scorer);
  });
}

}  // namespace vorbr::engine

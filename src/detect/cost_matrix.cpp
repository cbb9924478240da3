#include "cost_matrix.hpp"

#include <algorithm>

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

// Cells that no stretch writes: in column b (boundary b, 1-based), the
// rows from b on; columns past the last boundary entirely.
void StretchScoring::clear_columns(std::int64_t first, std::int64_t last) const {
  const std::int64_t boundaries = bounds_.count();
  for (std::int64_t b = first; b <= last; ++b) {
    const std::int64_t from_row = b < boundaries ? b : 0;
    std::fill(&sink_.at(from_row, b), &sink_.at(0, b) + sink_.ld, 0.0);
  }
}

void StretchScoring::score_length(int length, StretchScorer& scorer) const {
  const auto& pos = bounds_.distinct;
  const int m = static_cast<int>(pos.size());
  int j = 0;
  for (int i = 0; i < m; ++i) {
    const int target = pos[i] + length;
    while (j < m && pos[j] < target) ++j;
    if (j == m) break;
    if (pos[j] != target) continue;
    const double c = scorer.cost(pos[i], pos[j]);
    for (int a = bounds_.first[i]; a <= bounds_.last[i]; ++a)
      for (int b = bounds_.first[j]; b <= bounds_.last[j]; ++b) sink_.at(a, b) = c;
  }
}

void StretchScoring::take_share(StretchScorer* scorer) {
  columns_.take([&](std::int64_t first, std::int64_t last) { clear_columns(first, last); });
  if (scorer == nullptr) return;
  // Unit 0: repeated boundaries enclose empty stretches, which cost nothing.
  for (std::size_t u;
       (u = next_length_.fetch_add(1, std::memory_order_relaxed)) <= lengths_.size();) {
    if (u > 0) {
      score_length(lengths_[u - 1], *scorer);
      continue;
    }
    for (std::size_t i = 0; i < bounds_.distinct.size(); ++i)
      for (int a = bounds_.first[i]; a < bounds_.last[i]; ++a)
        for (int b = a + 1; b <= bounds_.last[i]; ++b) sink_.at(a, b) = 0.0;
  }
}

}  // namespace vorbr::engine

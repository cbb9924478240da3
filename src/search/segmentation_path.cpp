/*
 * Counts how many changes the spacing allows, rules out stretches that are too short, and reads
 * totals and cuts from the least-cost table. The constructor only stores the cost sink in the
 * table, so short stretches must be forbidden before the first search.
 */
#include "search/segmentation_path.hpp"

#include <algorithm>
#include <limits>

namespace vorbr::engine {

int most_changes_possible(const Boundaries& bounds, int n, int min_size) {
  int count = 0, previous = 0;
  // With n = 10, min_size = 3 and candidates 2, 4, 6, 7, it takes 4 and 7, giving 2.
  for (int p : bounds.distinct)
    if (p - previous >= min_size && n - p >= min_size && p > 0 && p < n) {
      ++count;
      previous = p;
    }
  return count;
}

// Positions never fall, so the stretches ending at b that are too short
// start at the boundaries just before it.
void forbid_short_stretches(const Boundaries& bounds, int min_size, const CostSink& sink) {
  for (int b = 1; b < bounds.count(); ++b)
    for (int a = b - 1; a >= 0 && bounds.position[b] - bounds.position[a] < min_size; --a)
      sink.at(a, b) = std::numeric_limits<double>::infinity();
}

SegmentationPath::SegmentationPath(const Boundaries& bounds, const CostSink& costs, int n,
                                   int min_size, int threads)
    : bounds_(bounds),
      table_(costs, bounds.count()),
      most_possible_(most_changes_possible(bounds, n, min_size)),
      threads_(threads) {}

void SegmentationPath::grow() {
  // 3 changes (4 segments) become 7 (8 segments); long long keeps the doubling from overflowing
  // before the cap.
  const int deeper =
      static_cast<int>(std::min<long long>(2LL * (most_searched() + 1) - 1, most_possible_));
  search(deeper);
}

std::vector<double> SegmentationPath::totals() const {
  std::vector<double> out(static_cast<std::size_t>(most_searched()) + 1);
  for (int k = 0; k <= most_searched(); ++k) out[static_cast<std::size_t>(k)] = total(k);
  return out;
}

std::vector<int> SegmentationPath::change_points(int k) const {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(k));
  // A position counts the observations before its boundary, hence the + 1.
  for (int b : table_.cut_boundaries(k)) out.push_back(bounds_.position[b] + 1);
  return out;
}

}  // namespace vorbr::engine

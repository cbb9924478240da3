/*
 * Turns candidates into boundary positions and groups equal neighbours into runs; only adjacent
 * repeats merge, so cand must be ascending.
 */
#include "costs/boundaries.hpp"

namespace vorbr::engine {

Boundaries::Boundaries(int n, int ncand, const int* cand) {
  position.reserve(static_cast<std::size_t>(ncand) + 2);
  position.push_back(0);
  for (int i = 0; i < ncand; ++i) position.push_back(cand[i] - 1);
  position.push_back(n);
  for (int b = 0; b < count(); ++b) {
    if (distinct.empty() || distinct.back() != position[b]) {
      distinct.push_back(position[b]);
      first.push_back(b);
      last.push_back(b);
    } else {
      // Candidates 5, 5 with n = 9 give positions 0, 4, 4, 9: distinct position 4 spans boundaries
      // 1 to 2.
      last.back() = b;
    }
  }
}

}  // namespace vorbr::engine

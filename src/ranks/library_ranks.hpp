// Ranks for the library's own interfaces: O(n log n) on any input, with
// tied observations put in an order drawn at random but seeded from the
// data, so that under no change the ranks are a uniform permutation (the
// calibration stays exact with ties) and the same input gives the same
// ranks on every machine and thread count.
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

// rnk[1..n] receives the ranks 1..n (rnk[0] is set to 0; rnk must hold
// n + 1 and need not be cleared). Returns the number of distinct values
// (-0.0 and +0.0 are one value). The ranks do not depend on the thread
// count.
int rank_with_random_ties(const double* x, int n, int* rnk, int threads = 1);
inline int rank_with_random_ties(const double* x, int n, std::vector<int>& rnk, int threads = 1) {
  return rank_with_random_ties(x, n, rnk.data(), threads);
}

// Peak bytes rank_with_random_ties takes beside rnk: the (value,
// observation) pairs, and the sort's scratch.
std::int64_t random_tie_ranking_bytes(std::int64_t n, int threads);

}  // namespace vorbr::engine

// The rank-based screen: a few hundred positions worth scoring in a long
// series, chosen from the ranks alone.
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

// rnk[1..n] is a permutation of 1..n. Returns ascending positions in
// 2..n, none closer than min_size to either end.
std::vector<int> screen_candidates(const int* rnk, int n, int min_size);

// The most positions screen_candidates returns for n observations.
std::int64_t screen_candidate_limit(std::int64_t n);

}  // namespace vorbr::engine

// Each observation's rank among the observations of its own segment, from
// its rank in the whole series: what a statistic measured within segments
// needs, so that the level shifts between them do not count.
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

// rnk[1..n]: ranks; starts: the first observation of each segment,
// ascending from 1, then n + 1. within[t], t = 1..n, receives the rank of
// observation t among those of its segment (within[0] is left alone).
// Where rnk is not a permutation of 1..n, the observations of a rank
// held by a later observation too, or out of 1..n, receive 0 and are not
// counted. The same values on any number of threads. order_of_rank, when
// given: [r - 1] the observation of rank r, rnk then a permutation.
void ranks_within_segments(const int* rnk, int n, const std::vector<int>& starts,
                           std::int32_t* within, int threads = 1,
                           const int* order_of_rank = nullptr);

// Peak bytes ranks_within_segments takes beside within (and the order
// when it is lent).
std::int64_t segment_ranking_bytes(std::int64_t n, int threads, bool lent_order = false);

}  // namespace vorbr::engine

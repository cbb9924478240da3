#pragma once

#include <cstdint>

namespace vorbr::engine {

// Ranks 1..n of the observations, one-based (rnk[0] unused). Tied
// observations get distinct ranks in the order the paired sort leaves
// them, exactly as the exported double sort would, on any thread count.
// sorted and order hold n, rnk n + 1; none needs to be initialised.
void rank_series(const double* x, int n, double* sorted, int* order, int* rnk, int threads = 1);

// Peak bytes rank_series takes beside its three arrays.
std::int64_t rank_series_scratch_bytes(std::int64_t n, int threads);

}  // namespace vorbr::engine

#pragma once

#include <vector>

namespace vorbr::engine {

// Ranks 1..n of the observations, one-based (rnk[0] unused). Tied
// observations get distinct ranks in the order the paired sort leaves
// them, exactly as the exported double sort would.
void rank_series(const double* x, int n, std::vector<double>& sorted, std::vector<int>& order,
                 std::vector<int>& rnk);

}  // namespace vorbr::engine

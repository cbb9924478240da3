// The level counts both stretch costs keep for a window of observations:
// k[u] = 2 (#ranks of the window below u) + (u is a rank of the window),
// so that k[u] / 2E is the window's empirical-distribution value at grid
// point u.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vorbr::engine {

// k[1..n] for observations start + 1 .. end; k holds n + 2 counts.
inline void count_levels(const int* rnk, int start, int end, int n, std::int32_t* k) {
  std::fill(k, k + n + 2, 0);
  for (int i = start + 1; i <= end; ++i) {
    const int r = rnk[i];
    k[r] += 1;
    k[r + 1] += 1;
  }
  for (int u = 2; u <= n; ++u) k[u] += k[u - 1];
}

// Sliding the window start + 1 .. end on by one drops the rank of
// observation start + 1 and takes in that of end + 1: only grid points
// lo..hi between the two change level, by `step` at lo and hi and by
// 2 step strictly between them.
struct LevelShift {
  int lo, hi;
  std::int32_t step;
};

inline LevelShift level_shift(const int* rnk, int start, int end) {
  const int out = rnk[start + 1];
  const int in = rnk[end + 1];
  return {std::min(out, in), std::max(out, in), in < out ? 1 : -1};
}

}  // namespace vorbr::engine

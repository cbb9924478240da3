#include "screen.hpp"

#include <algorithm>

namespace vorbr::engine {

// TEMPORARY: a regular grid of about 200 positions stands in for the
// screen until the rank-based one is in the library. It ignores the ranks.
std::vector<int> screen_candidates(const int* /*rnk*/, int n, int min_size) {
  const long long lowest = std::max(2, min_size + 1);
  const long long highest = static_cast<long long>(n) - std::max(1, min_size) + 1;
  std::vector<int> out;
  if (highest < lowest) return out;
  const long long step = std::max<long long>(1, (highest - lowest + 1) / 200);
  for (long long p = lowest; p <= highest; p += step) out.push_back(static_cast<int>(p));
  return out;
}

// TEMPORARY, with the grid above: at most 200 steps plus the last.
std::int64_t screen_candidate_limit(std::int64_t n) {
  return std::min<std::int64_t>(std::max<std::int64_t>(n - 1, 0), 401);
}

}  // namespace vorbr::engine

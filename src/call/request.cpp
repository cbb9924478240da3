/*
 * Returns the first problem found; the counts are tested before the loops, which rely on them to
 * stay within both arrays.
 */
#include "call/request.hpp"

#include <cmath>

namespace vorbr::engine {

Check check_request(const Request& r) {
  if (r.n < 1) return {Problem::series_empty, 0};
  if (r.ncand < 0 || r.ncand > r.n - 1) return {Problem::candidate_count, 0};
  if (r.maxseg < 0) return {Problem::maxseg_negative, 0};
  for (int i = 0; i < r.ncand; ++i) {
    // The sum is taken in 64 bits because n + 1 would overflow an int at INT_MAX.
    if (r.cand[i] < 1 || r.cand[i] > std::int64_t{r.n} + 1) return {Problem::candidate_range, i};
    if (i > 0 && r.cand[i] < r.cand[i - 1]) return {Problem::candidate_order, i};
  }
  for (int i = 0; i < r.n; ++i) {
    if (std::isnan(r.x[i])) return {Problem::value_not_a_number, i};
    if (!r.allow_infinite && std::isinf(r.x[i])) return {Problem::value_infinite, i};
  }
  return {};
}

}  // namespace vorbr::engine

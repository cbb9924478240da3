#include "null_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorbr::engine {

// TEMPORARY: a fixed multiple of the module's penalty stands in for the
// calibrated tables until they are in the library; it ignores alpha, the
// rule and min_size.
NullPenalty calibrated_penalty(int n, const CandidateRule& rule, int min_size, double alpha) {
  NullPenalty p;
  const double lg = std::log(static_cast<double>(std::max(n, 2)));
  p.per_change = 3.0 * lg * lg / (2.0 * std::max(n, 2));
  p.monte_carlo_error = 0.0;
  char text[160];
  std::snprintf(text, sizeof text,
                "temporary: 3 (ln n)^2 / (2n), not yet calibrated (alpha = %g, %s candidates, "
                "n = %d, min_size %d)",
                alpha, describe(rule).c_str(), n, min_size);
  p.source = text;
  return p;
}

}  // namespace vorbr::engine

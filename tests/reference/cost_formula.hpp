// The rank-entropy cost of a stretch by its formula, in long double: the
// reference the library's double-precision cost is checked against.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vorbr_reference {

// Observations start + 1 .. end of a series whose observation of rank r is
// order[r - 1]: E times the sum over grid points u of
// -(p ln p + q ln q) / ((u - 1/2)(n - u + 1/2)), with
// p = (2 (#ranks of the stretch below u) + (u is one of them)) / 2E.
inline long double formula_cost(const std::vector<int>& order, int start, int end) {
  const long double n = static_cast<long double>(order.size()), m = 2.0L * (end - start);
  long double sum = 0;
  int below = 0;
  for (std::size_t u = 1; u <= order.size(); ++u) {
    const bool inside = order[u - 1] > start && order[u - 1] <= end;
    const long double p = (2 * below + (inside ? 1 : 0)) / m, q = 1 - p;
    below += inside;
    if (p > 0 && q > 0) sum += -(p * std::log(p) + q * std::log(q)) / ((u - 0.5L) * (n - u + 0.5L));
  }
  return sum * (end - start);
}

}  // namespace vorbr_reference

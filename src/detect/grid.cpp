/*
 * Tabulates every grid point's weight once, at construction.
 */
#include "grid.hpp"

#include <algorithm>

#include "entropy.hpp"

namespace vorbr::engine {

// W = (2u - 1)(2(n - u) + 1) has factors summing to 2n, so W <= n * n, below 2^27 up to n = 11585.
Grid::Grid(int n_)
    : n(n_),
      reciprocal_is_exact(static_cast<std::int64_t>(n_) * n_ < (std::int64_t{1} << 27)),
      denominator(static_cast<std::size_t>(n_) + 1, 1.0),
      reciprocal(static_cast<std::size_t>(n_) + 1, 1.0),
      smallest_reciprocal(1.0) {
  for (int u = 1; u <= n; ++u) {
    denominator[u] = weight_denominator(u, n);
    reciprocal[u] = 1.0 / denominator[u];
    smallest_reciprocal = std::min(smallest_reciprocal, reciprocal[u]);
  }
}

}  // namespace vorbr::engine

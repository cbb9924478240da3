// The rank grid 1..n shared by every stretch of a call: the weight of each
// grid point, held as the denominator and as its reciprocal.
#pragma once

#include <cstdint>
#include <vector>

namespace vorbr::engine {

struct Grid {
  explicit Grid(int n);

  int n;
  // True when h * (1 / w) rounds to the same single-precision value as
  // h / w for every single-precision h: each w = W / 4 with W odd and
  // below 2^27, so h / w is never an exact single-precision midpoint and
  // never lies within 2^-52 (relative) of one, while the product errs by
  // less than that.
  bool reciprocal_is_exact;
  std::vector<double> denominator;  // [u] for u = 1..n, [0] unused
  std::vector<double> reciprocal;   // [u] = 1 / denominator[u]
  double smallest_reciprocal;       // over u = 1..n
};

}  // namespace vorbr::engine

// Cost of one stretch of the series, measured on the ranks of the whole
// series. A scorer belongs to one thread and keeps, for the stretch it saw
// last, the value of every grid point, so that a stretch shifted by one or
// two observations is rescored after touching only the grid points whose
// value changed.
#pragma once

#include <cstdint>
#include <vector>

#include "grid.hpp"
#include "grid_sum.hpp"

namespace vorbr::engine {

enum class Summation {
  automatic,    // any order where it is proven exact, else the ascending order
  exact_order,  // always the ascending order (slow; for tests)
};

class StretchScorer {
 public:
  // rnk is one-based: rnk[i] is the rank of observation i in 1..n.
  StretchScorer(const Grid& grid, const int* rnk, Summation summation, Vector vector);

  // Cost of the stretch holding observations start + 1 .. end.
  double cost(int start, int end);

 private:
  void use_length(int length);
  void rebuild(int start, int end);
  void shift_by_one();
  double ascending_sum() const;
  double term(int u) const;

  const Grid& grid_;
  const int* rnk_;
  Summation summation_;
  const GridSumKernels& kernels_;

  // Entropy terms of the current length E, negated so they are >= 0:
  // level_[k] for the grid value k / (2E), level_[0] = level_[2E] = 0.
  int length_ = 0;
  std::vector<double> level_;
  double smallest_level_ = 0.0;

  // Current window start + 1 .. end (start < 0: none), its grid levels
  // k[u] = 2 (#ranks below u) + (u is a rank), and value[u] = level_[k[u]].
  int start_ = -1, end_ = -1;
  std::vector<std::int32_t> k_;
  std::vector<double> value_;
};

}  // namespace vorbr::engine

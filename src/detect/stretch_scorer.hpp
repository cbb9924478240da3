// Cost of one stretch of the series, measured on the ranks of the whole
// series. A scorer belongs to one thread and keeps, for the stretch it saw
// last, every grid point's level and term and their sum, so that a stretch
// of the same length shifted by one or two observations is rescored by
// touching only the grid points between the ranks that left and came in.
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
  TermSums shift_by_one();
  TermSums refresh(int lo, int hi, std::int32_t add);
  void sum_afresh();

  const Grid& grid_;
  const int* rnk_;
  Summation summation_;
  const GridSumKernels& kernels_;
  const double* weight_;  // reciprocals, or denominators where products would round differently

  // Entropy levels of the current length E, negated so they are >= 0:
  // level_[k] for the grid value k / (2E), level_[0] = level_[2E] = 0, and
  // eight zeros of padding for the kernels' windows.
  int length_ = 0;
  std::vector<float> level_;
  std::vector<float> log_value_;  // scratch: slog of each grid value
  double exact_limit_ = 0.0;  // sums of this length's terms below it are exact

  // Current window start + 1 .. end (start_ < 0: none); k_[u] = 2 (#ranks
  // below u) + (u is a rank), term_[u] its grid term, sum_ their sum.
  int start_ = -1, end_ = -1;
  std::vector<std::int32_t> k_;
  std::vector<double> term_;
  double sum_ = 0.0;
  bool sum_is_exact_ = false;
};

}  // namespace vorbr::engine

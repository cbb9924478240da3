// Sums of grid terms fl32(h[u] / w[u]) over a stretch's grid, in any order.
// The caller proves that order cannot matter (every partial sum is exact)
// before it trusts these sums; see stretch_scorer.cpp.
#pragma once

#include <cstdint>

namespace vorbr::engine {

struct GridSumKernels {
  // Sum over i < count of fl32(h[i] * reciprocal[i]), or of fl32(h[i] / w[i]).
  double (*sum_products)(const double* h, const double* reciprocal, std::int64_t count);
  double (*sum_quotients)(const double* h, const double* w, std::int64_t count);
  // Smallest non-zero term, or +infinity when every term is zero.
  double (*min_products)(const double* h, const double* reciprocal, std::int64_t count);
  double (*min_quotients)(const double* h, const double* w, std::int64_t count);
};

enum class Vector { automatic, portable };

// The widest kernels the processor runs, or the portable ones. Both give
// the same bits: only the lane width differs.
const GridSumKernels& grid_sum_kernels(Vector choice);

}  // namespace vorbr::engine

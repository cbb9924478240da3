// Vector kernels over the grid terms of a stretch. The term of grid point u
// is fl32(level[k[u]] * reciprocal[u]) (or fl32(level[k[u]] / denominator[u])):
// the single-precision entropy level of the point's empirical-distribution
// value, weighted, rounded to single precision. k never falls along the
// grid and rises by at most 2 per point, so four neighbouring points read
// levels from one window of eight.
// Sums here run in any order; the caller proves that order cannot matter
// (every partial sum exact) before it trusts one. See stretch_scorer.cpp.
#pragma once

#include <cstdint>

namespace vorbr::engine {

struct TermSums {
  double old_sum;  // of the terms replaced
  double new_sum;  // of the terms written
};

struct GridSumKernels {
  // Adds `add` to k[i] for i < count, then recomputes term[i] from
  // level[k[i]] and g[i] (product with the reciprocal weight, or quotient
  // by the weight denominator). level must be readable 8 elements past the
  // largest k.
  TermSums (*refresh_products)(const float* level, std::int32_t* k, std::int32_t add,
                               const double* g, double* term, std::int64_t count);
  TermSums (*refresh_quotients)(const float* level, std::int32_t* k, std::int32_t add,
                                const double* g, double* term, std::int64_t count);
  double (*sum)(const double* term, std::int64_t count);
  // Smallest non-zero term, or +infinity when every term is zero.
  double (*min_nonzero)(const double* term, std::int64_t count);
};

enum class Vector { automatic, portable };

// The widest kernels the processor runs, or the portable ones. Both give
// the same bits wherever their sums are trusted.
const GridSumKernels& grid_sum_kernels(Vector choice);

}  // namespace vorbr::engine

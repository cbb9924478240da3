// Vector kernels over the grid terms of a stretch. The term of grid point u
// is fl32(level[k[u]] / denominator[u]), taken through the reciprocal
// wherever that provably rounds alike: the single-precision entropy level
// of the point's empirical-distribution value, weighted, rounded to single
// precision. k never falls along the
// grid and rises by at most 2 per point, so four neighbouring points read
// levels from one window of eight.
// Sums here run in any order; the caller proves that order cannot matter
// (every partial sum exact) before it trusts one. See rank_entropy_cost.cpp.
#pragma once

#include <cstdint>

#include "run/call_options.hpp"

namespace vorbr::engine {

struct TermSums {
  double old_sum;  // of the terms replaced
  double new_sum;  // of the terms written
};

struct FirstMinimum {
  double value;     // the least sum, or the starting value if none is below it
  std::int64_t at;  // where it is first reached; 0 when none is below the start
};

// The weights of grid points first, first + 1, ... of a grid of n points:
// the reciprocals of their denominators (u - 1/2)(n - u + 1/2), whether a
// level times a reciprocal always rounds like the quotient, and the
// denominators themselves for the few quotients a product cannot settle.
struct GridWeights {
  const double* reciprocal;
  std::int64_t first;
  int n;
  bool products_exact;
  double (*denominator)(int u, int n);
};

// A level table is read this far past the largest k a kernel is given:
// the levels of neighbouring grid points come from one window of the table.
inline constexpr int kLevelReach = 16;

struct VectorKernels {
  const char* name;  // the instruction set, as benchmarks print it
  // Adds `add` to k[i] for i < count, then recomputes term[i] from
  // level[k[i]] and grid point i's weight. level must be readable
  // kLevelReach elements past the largest k.
  TermSums (*refresh)(const float* level, std::int32_t* k, std::int32_t add, const GridWeights& w,
                      double* term, std::int64_t count);
  // The terms alone: term[i] from level[k[i]] and grid point i's weight.
  void (*terms)(const float* level, const std::int32_t* k, const GridWeights& w, double* term,
                std::int64_t count);
  double (*sum)(const double* term, std::int64_t count);
  // out[i] = slog(x[i]) for positive normal x, bit for bit: a vector
  // logarithm decides wherever it provably rounds like the library's, and
  // the library's logarithm answers the rest.
  void (*slog_many)(const float* x, float* out, std::int64_t count);
  // The entropy levels of a stretch length E: level[k] = -(p ln p + q ln q)
  // in single precision, p = fl32(k / 2E), q = 1 - p, for k = 1..2E-1 (each
  // logarithm through slog; a q that rounded to 0 adds 0); returns the
  // smallest level that is not 0.
  float (*entropy_levels)(std::int64_t length, float* level);
  // The same levels for k = first..last only (0 <= first <= last <= 2E),
  // written to out[k - first], with the zero levels of k = 0 and k = 2E.
  void (*entropy_level_range)(std::int64_t length, std::int64_t first, std::int64_t last,
                              float* out);
  // The segmentation search's inner scan: the least fl32(prev[g - 1] + col[g])
  // over g = first..last that lies strictly below `start`, and the first g
  // reaching it (values are never NaN).
  FirstMinimum (*first_minimum)(const double* prev, const double* col, std::int64_t first,
                                std::int64_t last, double start);
  // Smallest non-zero term, or +infinity when every term is zero.
  double (*min_nonzero)(const double* term, std::int64_t count);
  // The level counts of a stretch start + 1 .. end over `count` grid points
  // whose observations are obs[0..count): k[i] = 2 (#obs[0..i) inside) +
  // (obs[i] inside); returns how many are inside.
  std::int32_t (*count_inside)(const int* obs, std::int64_t count, int start, int end,
                               std::int32_t* k);
  // The library's double-precision cost: out[i] = the level units of
  // log_m - (rising[i] + falling[-i]) * per_m (a level from a table of
  // j ln j), its nearest whole number of units 2^-52, 0 when not positive.
  void (*precise_level_units)(const double* rising, const double* falling, double log_m,
                              double per_m, std::int64_t count, std::int64_t* out);
};

// The widest kernels the processor runs, or the portable ones. Both give
// the same bits wherever their sums are trusted.
const VectorKernels& vector_kernels(Vector choice);

}  // namespace vorbr::engine

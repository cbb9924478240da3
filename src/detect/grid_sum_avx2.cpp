// The kernels for processors with AVX2. Built with -mavx2 (see
// CMakeLists.txt) and only called after the processor has been seen to
// support it; everything here has internal linkage or lives in
// vorbr::engine::avx2, so no portable caller can bind to it (a ctest
// checks the object's symbols).
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "grid_sum.hpp"
#include "grid_sum_lanes.hpp"

namespace vorbr::engine::avx2 {
namespace {

using namespace vorbr::engine::lanes;

inline vd4 round_single(vd4 v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// Adds `add` to the levels k of four neighbouring grid points and returns
// their entropy levels, widened: the four lie in one window of eight levels
// from level[k[0]], picked by one permutation.
inline vd4 levels4(const float* level, std::int32_t* k, std::int32_t add) {
  const __m128i ks =
      _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)), _mm_set1_epi32(add));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(k), ks);
  const __m128i offsets = _mm_sub_epi32(ks, _mm_shuffle_epi32(ks, 0));
  const __m256 window = _mm256_loadu_ps(level + k[0]);
  const __m256 picked = _mm256_permutevar8x32_ps(window, _mm256_castsi128_si256(offsets));
  return _mm256_cvtps_pd(_mm256_castps256_ps128(picked));
}

// True when every lane of a comparison holds.
inline bool all_lanes(vi4s m) {
  return _mm_movemask_ps(_mm_castsi128_ps(reinterpret_cast<__m128i>(m))) == 0xF;
}

// The search's scan in four lanes pays here: blends are single instructions.
constexpr bool kLaneScan = true;

}  // namespace
}  // namespace vorbr::engine::avx2

#define VORBR_TARGET avx2
#include "grid_sum_body.inc"

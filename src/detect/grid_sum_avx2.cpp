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
inline vd4 widen(vf4 v) { return _mm256_cvtps_pd(reinterpret_cast<__m128>(v)); }

// The entropy levels of four neighbouring grid points, widened: the four
// lie in one window of eight levels from level[k[0]], picked by one
// permutation.
inline vd4 levels4_at(const float* level, const std::int32_t* k) {
  const __m128i ks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
  const __m128i offsets = _mm_sub_epi32(ks, _mm_shuffle_epi32(ks, 0));
  const __m256 window = _mm256_loadu_ps(level + k[0]);
  const __m256 picked = _mm256_permutevar8x32_ps(window, _mm256_castsi128_si256(offsets));
  return _mm256_cvtps_pd(_mm256_castps256_ps128(picked));
}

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
// True when any lane's sign bit is set.
inline bool any_sign(vi4 m) {
  return _mm256_movemask_pd(_mm256_castsi256_pd(reinterpret_cast<__m256i>(m))) != 0;
}

// Eight points at a time: the inside flags' running count within the eight
// by two shifted adds in each half and the low half's total carried up,
// plus the count before them. k = 2 (count through i) - (flag at i).
std::int32_t count_inside(const int* obs, std::int64_t count, int start, int end, std::int32_t* k) {
  const __m256i low = _mm256_set1_epi32(start), high = _mm256_set1_epi32(end);
  const __m256i last = _mm256_set1_epi32(7);
  __m256i before = _mm256_setzero_si256();
  std::int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(obs + i));
    const __m256i mask =
        _mm256_andnot_si256(_mm256_cmpgt_epi32(o, high), _mm256_cmpgt_epi32(o, low));
    const __m256i in = _mm256_srli_epi32(mask, 31);
    __m256i run = _mm256_add_epi32(in, _mm256_slli_si256(in, 4));
    run = _mm256_add_epi32(run, _mm256_slli_si256(run, 8));
    const __m256i half_total = _mm256_shuffle_epi32(run, 0xFF);
    run = _mm256_add_epi32(run, _mm256_permute2x128_si256(half_total, half_total, 0x08));
    const __m256i through = _mm256_add_epi32(run, before);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(k + i),
                        _mm256_sub_epi32(_mm256_add_epi32(through, through), in));
    before = _mm256_permutevar8x32_epi32(through, last);
  }
  std::int32_t inside = _mm256_cvtsi256_si32(before);
  for (; i < count; ++i) {
    const std::int32_t in = (obs[i] > start) & (obs[i] <= end);
    k[i] = 2 * inside + in;
    inside += in;
  }
  return inside;
}

// The search's scan in four lanes pays here: blends are single instructions.
constexpr bool kLaneScan = true;

}  // namespace
}  // namespace vorbr::engine::avx2

#define VORBR_TARGET avx2
#include "grid_sum_body.inc"

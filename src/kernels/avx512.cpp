// The kernels for processors with AVX-512 (foundation and DQ) and FMA.
// Built with -mavx512f -mavx512dq -mfma (src/kernels/target_flags.txt), on
// x86-64 only, and only called after the processor has been seen to support all three;
// everything here has internal linkage or lives in vorbr::engine::avx512,
// so no portable caller can bind to it (a ctest checks the object's
// symbols). The AVX2 primitives serve the kernels here as they are; the
// levels, most of a long stretch's cost, go eight at a time.
#include "kernels/targets.hpp"

#if VORBR_X86_64_KERNELS
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "kernels/lanes.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine::avx512 {
namespace {

using namespace vorbr::engine::lanes;

#include "kernels/avx2_primitives.inc"

inline vd8 mul_add(vd8 a, vd8 b, vd8 c) {
  return reinterpret_cast<vd8>(_mm512_fmadd_pd(
      reinterpret_cast<__m512d>(a), reinterpret_cast<__m512d>(b), reinterpret_cast<__m512d>(c)));
}
inline vd8 widen(vf8 v) {
  return reinterpret_cast<vd8>(_mm512_maskz_cvtps_pd(0xFF, reinterpret_cast<__m256>(v)));
}
// True when any lane's sign bit is set.
inline bool any_sign(vi8 m) { return _mm512_movepi64_mask(reinterpret_cast<__m512i>(m)) != 0; }

// count_inside's whole vectors, sixteen points at a time, as count_lanes8
// takes eight: the inside flags' running count by four shifted adds across
// the whole vector, plus the count before them.
std::int32_t count_lanes(const int* obs, std::int64_t count, int start, int end, std::int32_t* k,
                         std::int64_t& done) {
  const __m512i low = _mm512_set1_epi32(start), high = _mm512_set1_epi32(end);
  const __m512i zero = _mm512_setzero_si512(), last = _mm512_set1_epi32(15);
  __m512i before = zero;
  std::int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512i o = _mm512_loadu_si512(obs + i);
    const __mmask16 inside = _mm512_cmpgt_epi32_mask(o, low) & _mm512_cmple_epi32_mask(o, high);
    const __m512i in = _mm512_maskz_set1_epi32(inside, 1);
    __m512i run = _mm512_add_epi32(in, _mm512_maskz_alignr_epi32(0xFFFF, in, zero, 15));
    run = _mm512_add_epi32(run, _mm512_maskz_alignr_epi32(0xFFFF, run, zero, 14));
    run = _mm512_add_epi32(run, _mm512_maskz_alignr_epi32(0xFFFF, run, zero, 12));
    run = _mm512_add_epi32(run, _mm512_maskz_alignr_epi32(0xFFFF, run, zero, 8));
    const __m512i through = _mm512_add_epi32(run, before);
    _mm512_storeu_si512(k + i, _mm512_sub_epi32(_mm512_add_epi32(through, through), in));
    // The vector's own total joins the count before it: one addition is
    // all that chains one vector to the next.
    before = _mm512_add_epi32(before, _mm512_maskz_permutexvar_epi32(0xFFFF, last, run));
  }
  std::int32_t carried[16];
  _mm512_storeu_si512(carried, before);
  done = i;
  return carried[0];
}

// Terms eight at a time: the levels of eight neighbouring grid points lie
// in one window of sixteen from level[k[0]] (k rises by at most 2 a point),
// picked by one permutation and widened.
constexpr int kTermLanes = 8;
using TermDoubles = vd8;
inline vd8 levels_at(const float* level, const std::int32_t* k) {
  const __m512i ks = _mm512_maskz_loadu_epi32(0x00FF, k);
  const __m512i offsets = _mm512_sub_epi32(ks, _mm512_set1_epi32(k[0]));
  const __m512 window = _mm512_loadu_ps(level + k[0]);
  const __m512 picked = _mm512_maskz_permutexvar_ps(0x00FF, offsets, window);
  return reinterpret_cast<vd8>(
      _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_extractf32x8_ps(0xFF, picked, 0)));
}
inline vd8 round_single(vd8 v) {
  return reinterpret_cast<vd8>(
      _mm512_maskz_cvtps_pd(0xFF, _mm512_maskz_cvtpd_ps(0xFF, reinterpret_cast<__m512d>(v))));
}

// Levels eight at a time.
constexpr int kLevelLanes = 8;
using LevelDoubles = vd8;
using LevelFloats = vf8;

}  // namespace
}  // namespace vorbr::engine::avx512

#define VORBR_TARGET avx512
#include "kernels/kernel_body.inc"

#endif  // VORBR_X86_64_KERNELS

// The kernels for processors with AVX-512 (foundation and DQ). Built with
// -mavx512f -mavx512dq (see CMakeLists.txt) and only called after the
// processor has been seen to support both; everything here has internal
// linkage or lives in vorbr::engine::avx512, so no portable caller can
// bind to it (a ctest checks the object's symbols). The AVX2 primitives
// serve the kernels here as they are; the levels, most of a long
// stretch's cost, go eight at a time.
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "grid_sum.hpp"
#include "grid_sum_lanes.hpp"

namespace vorbr::engine::avx512 {
namespace {

using namespace vorbr::engine::lanes;

#include "grid_sum_avx2_primitives.inc"

inline vd8 widen(vf8 v) { return __builtin_convertvector(v, vd8); }
// True when any lane's sign bit is set.
inline bool any_sign(vi8 m) { return _mm512_movepi64_mask(reinterpret_cast<__m512i>(m)) != 0; }

// Levels eight at a time.
constexpr int kLevelLanes = 8;
using LevelDoubles = vd8;
using LevelFloats = vf8;

}  // namespace
}  // namespace vorbr::engine::avx512

#define VORBR_TARGET avx512
#include "grid_sum_body.inc"

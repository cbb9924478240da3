// The kernels for processors with AVX2 and FMA. Built with -mavx2 -mfma
// (src/kernels/target_flags.txt) on x86-64 only, and only called after the
// processor has been seen to support both; everything here has internal
// linkage or lives in vorbr::engine::avx2, so no portable caller can bind
// to it (a ctest checks the object's symbols).
#include "kernels/targets.hpp"

#if VORBR_X86_64_KERNELS
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "kernels/lanes.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine::avx2 {
namespace {

using namespace vorbr::engine::lanes;

#include "kernels/avx2_primitives.inc"

std::int32_t count_lanes(const int* obs, std::int64_t count, int start, int end, std::int32_t* k,
                         std::int64_t& done) {
  return count_lanes8(obs, count, start, end, k, done);
}

// Terms four at a time.
constexpr int kTermLanes = 4;
using TermDoubles = vd4;
inline vd4 levels_at(const float* level, const std::int32_t* k) { return levels4_at(level, k); }

// Levels four at a time.
constexpr int kLevelLanes = 4;
using LevelDoubles = vd4;
using LevelFloats = vf4;

}  // namespace
}  // namespace vorbr::engine::avx2

#define VORBR_TARGET avx2
#include "kernels/kernel_body.inc"

#endif  // VORBR_X86_64_KERNELS

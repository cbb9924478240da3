// The kernels every processor runs: lane arithmetic through the compiler's
// generic vectors, level lookups one by one.
#include <cmath>
#include <cstdint>

#include "kernels/lanes.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine::portable {
namespace {

using namespace vorbr::engine::lanes;

inline vd4 round_single(vd4 v) {
  return __builtin_convertvector(__builtin_convertvector(v, vf4), vd4);
}

inline vd4 widen(vf4 v) { return __builtin_convertvector(v, vd4); }
inline vd4 mul_add(vd4 a, vd4 b, vd4 c) { return a * b + c; }

inline vd4 levels4_at(const float* level, const std::int32_t* k) {
  return vd4{level[k[0]], level[k[1]], level[k[2]], level[k[3]]};
}

inline vd4 levels4(const float* level, std::int32_t* k, std::int32_t add) {
  for (int l = 0; l < 4; ++l) k[l] += add;
  return levels4_at(level, k);
}

inline bool all_lanes(vi4s m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }
inline bool any_sign(vi4 m) { return (m[0] | m[1] | m[2] | m[3]) < 0; }

// count_inside goes one point at a time here.
std::int32_t count_lanes(const int*, std::int64_t, int, int, std::int32_t*, std::int64_t& done) {
  done = 0;
  return 0;
}

// Terms four at a time.
constexpr int kTermLanes = 4;
using TermDoubles = vd4;
inline vd4 levels_at(const float* level, const std::int32_t* k) { return levels4_at(level, k); }

// Levels four at a time.
constexpr int kLevelLanes = 4;
using LevelDoubles = vd4;
using LevelFloats = vf4;

// Without single-instruction blends the lane scan loses to the plain one.
constexpr bool kLaneScan = false;

}  // namespace
}  // namespace vorbr::engine::portable

#define VORBR_TARGET portable
#include "kernels/kernel_body.inc"

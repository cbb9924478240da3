// Lane types shared by the per-target kernel files and their common body
// (kernel_body.inc). Types only: a function defined here would be
// compiled once per instruction set and could be bound across them.
#pragma once

namespace vorbr::engine::lanes {

typedef double vd4 __attribute__((vector_size(32)));
typedef float vf4 __attribute__((vector_size(16)));
typedef long long vi4 __attribute__((vector_size(32)));
typedef unsigned long long vu4 __attribute__((vector_size(32)));
typedef int vi4s __attribute__((vector_size(16)));
typedef double vd8 __attribute__((vector_size(64)));
typedef float vf8 __attribute__((vector_size(32)));
typedef long long vi8 __attribute__((vector_size(64)));

// The 64-bit integer lanes of a vector of doubles.
template <class D>
struct IntLanes;
template <>
struct IntLanes<vd4> {
  using type = vi4;
};
template <>
struct IntLanes<vd8> {
  using type = vi8;
};

}  // namespace vorbr::engine::lanes

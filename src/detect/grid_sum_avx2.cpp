// Built with -mavx2 (see CMakeLists.txt); only called after the processor
// has been seen to support it.
#include <immintrin.h>

#include "grid_sum.hpp"

namespace vorbr::engine::avx2 {
#define VORBR_KERNEL_TABLE kernels
#define VORBR_PERMUTE 1
#include "grid_sum_body.inc"
}  // namespace vorbr::engine::avx2

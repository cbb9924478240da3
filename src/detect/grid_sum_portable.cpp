/*
 * Builds the shared kernel body inside the portable namespace, with VORBR_KERNEL_TABLE set to
 * kernels.
 */
#include <cmath>

#include "grid_sum.hpp"

namespace vorbr::engine::portable {
#define VORBR_KERNEL_TABLE kernels
#include "grid_sum_body.inc"
}  // namespace vorbr::engine::portable

/*
 * Picks a kernel table from the caller's choice and the processor's features, widest first.
 */
#include "grid_sum.hpp"

namespace vorbr::engine {
namespace portable {
extern const GridSumKernels kernels;
}
namespace avx2 {
extern const GridSumKernels kernels;
}
namespace avx512 {
extern const GridSumKernels kernels;
}

const GridSumKernels& grid_sum_kernels(Vector choice) {
  if (choice == Vector::automatic && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma"))
    return avx512::kernels;
  // Automatic lands here without AVX-512; any choice but portable still falls back to portable
  // when AVX2 or FMA is missing.
  if (choice != Vector::portable && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("fma"))
    return avx2::kernels;
  return portable::kernels;
}

}  // namespace vorbr::engine

/*
 * Chooses one of the kernel tables at run time from the caller's choice and what the processor
 * reports, trying the widest first and ending at the portable one.
 */
#include "kernels/targets.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr::engine {
namespace portable {
extern const VectorKernels kernels;
}
#if VORBR_X86_64_KERNELS
namespace avx2 {
extern const VectorKernels kernels;
}
namespace avx512 {
extern const VectorKernels kernels;
}
#endif

const VectorKernels& vector_kernels(Vector choice) {
#if VORBR_X86_64_KERNELS
  // Only Vector::automatic reaches AVX-512; other non-portable choices start at AVX2.
  if (choice == Vector::automatic && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma"))
    return avx512::kernels;
  if (choice != Vector::portable && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    return avx2::kernels;
#else
  (void)choice;  // only the portable kernels are built
#endif
  return portable::kernels;
}

}  // namespace vorbr::engine

// Which processor-specific kernels a build carries. On x86-64 the AVX2 and
// AVX-512 kernels are built, each in its own file with its own flags (the
// list in src/kernels/target_flags.txt), and chosen at run time by what the
// processor reports; every other target has the portable kernels alone.
// Every file and call that is specific to a processor sits behind this.
#pragma once

#if defined(__x86_64__) || defined(_M_X64)
#define VORBR_X86_64_KERNELS 1
#else
#define VORBR_X86_64_KERNELS 0
#endif

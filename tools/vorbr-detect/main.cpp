// vorbr-detect: change points of a series read from a file or a pipe
// (detect_command.cpp).
#include "detect_command.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // A call's large buffers come and go stage by stage. Once one is freed,
  // glibc raises its threshold for mapping large blocks and serves later
  // ones from arenas it keeps, so a stage's freed buffers stay resident
  // beside the next stage's (8 to 25 MB at 10^7). A fixed threshold
  // returns each to the system as it is freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 18);
#endif
  return vorbr::cli::detect_command(argc, argv);
}

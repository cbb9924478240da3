#pragma once

namespace vorbr::frame {

// Threads a library call uses for a requested count (>= 0): 0 means every
// core. Results do not depend on the count, so a request far beyond the
// machine is trimmed rather than spawning threads that only contend.
int thread_count(int requested);

// Threads a module call uses: 1 unless the environment variable
// VORBR_NUM_THREADS asks for more (0 means every core). Anything that is
// not a plain non-negative count means 1.
int threads_from_environment();

}  // namespace vorbr::frame

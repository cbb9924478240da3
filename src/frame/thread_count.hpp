#pragma once

namespace vorbr::frame {

// Threads a library call uses for a requested count (>= 0): 0 means every
// core. Results do not depend on the count, so a request far beyond the
// machine is trimmed rather than spawning threads that only contend.
int thread_count(int requested);

}  // namespace vorbr::frame

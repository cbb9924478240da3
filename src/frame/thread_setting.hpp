#pragma once

namespace vorbr::frame {

// Threads a module call may use: 1 unless VORBR_NUM_THREADS asks for more
// (0 means every core). Anything that is not a plain count means 1.
int threads_from_environment();

}  // namespace vorbr::frame

// Refuses a detection whose storage could not be held, before any of it
// is allocated: the cost matrix alone grows with the square of the
// candidate count, and on a system that over-commits memory a failed
// allocation would show up as the process being killed, not as an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorbr/vorbr_c.h"

namespace vorbr::cli {

// Memory the system can give without swapping (MemAvailable), or the
// physical memory when that is unknown.
std::uint64_t available_bytes();

// Throws InputError when the call's peak through the C++ interface (the
// library's plan, and the C++ result's copy of the cost matrix) exceeds
// available_bytes.
void check_detection_fits(std::size_t n, std::size_t ncand, const vorbr_options& options);

}  // namespace vorbr::cli

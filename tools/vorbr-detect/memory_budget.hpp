// Refuses a detection whose storage could not be held, before any of it
// is allocated: the cost matrix alone grows with the square of the
// candidate count, and on a system that over-commits memory a failed
// allocation would show up as the process being killed, not as an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorbr/vorbr_c.h"

namespace vorbr::cli {

// Threads a detection call with these options starts (the library's own
// count: a request beyond the machine is trimmed).
int detection_threads(std::size_t n, std::size_t ncand, const vorbr_options& options);

// Candidate positions the call will score: ncand for the caller's list, at
// most this many when the options' rule makes the list.
std::size_t detection_candidates(std::size_t n, std::size_t ncand, const vorbr_options& options);

// Bytes a detection call through the C++ interface needs at its peak: the
// library's plan (working storage and its result) and the C++ result's
// copy of the cost matrix.
std::uint64_t detection_bytes(std::size_t n, std::size_t ncand, const vorbr_options& options);

// Memory the system can give without swapping (MemAvailable), or the
// physical memory when that is unknown.
std::uint64_t available_bytes();

// Throws InputError when detection_bytes exceeds available_bytes.
void check_detection_fits(std::size_t n, std::size_t ncand, const vorbr_options& options);

}  // namespace vorbr::cli

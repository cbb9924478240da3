// Refuses a detection whose storage could not be held, before any of it
// is allocated: the cost matrix alone grows with the square of the
// candidate count, and on a system that over-commits memory a failed
// allocation would show up as the process being killed, not as an error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorbr::cli {

// Bytes a detection call needs at its peak: the cost matrix twice (the
// library's and the copy in the result), the engine's working arrays and
// one scorer per thread, and the search tables.
std::uint64_t detection_bytes(std::size_t n, std::size_t ncand, int max_segments, int threads);

// Memory the system can give without swapping (MemAvailable), or the
// physical memory when that is unknown.
std::uint64_t available_bytes();

// Throws InputError when detection_bytes exceeds available_bytes.
void check_detection_fits(std::size_t n, std::size_t ncand, int max_segments, int threads);

}  // namespace vorbr::cli

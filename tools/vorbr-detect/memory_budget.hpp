// Refuses a detection whose storage could not be held, before any of it
// is allocated: the cost matrix alone grows with the square of the
// candidate count, and on a system that over-commits memory a failed
// allocation would show up as the process being killed, not as an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorbr/vorbr_c.h"

namespace vorbr::cli {

// Memory the system can give without swapping (MemAvailable), or the
// physical memory when that is unknown.
std::uint64_t available_bytes();

// Throws InputError when the call's peak through the C++ interface (the
// library's plan, and the C++ result's copy of the cost matrix) exceeds
// available_bytes even on one thread, or when the library refuses its
// work. When only fewer threads than options.threads fit, lowers
// options.threads and sets `note` to say so (every thread's scratch
// counts; the answer does not depend on the threads). Returns the plan for
// the threads left.
vorbr_plan check_detection_fits(std::size_t n, std::size_t ncand, vorbr_options& options,
                                std::string& note);

// A note for a call the plan expects to take more than a minute: how long,
// and how long the screen's candidates would take instead ("" for a call
// expected to be quick, or one already on the screen).
std::string long_run_note(std::size_t n, const vorbr_plan& plan, const vorbr_options& options);

}  // namespace vorbr::cli

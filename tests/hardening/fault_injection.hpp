// Allocation-failure injection for one call at a time. While armed, every
// allocation the process makes (operator new in all its forms, malloc,
// calloc and realloc from the objects linked into the test, and thread
// creation, which needs a stack) is numbered from 1; the one numbered
// `fail_at` fails as it would when memory runs out. The count of live
// allocations made while armed shows leaks without any other tool.
#pragma once

#include <cstdint>

namespace vorbr_test::faults {

struct Tally {
  std::int64_t allocations = 0;  // numbered while armed
  std::int64_t live = 0;         // allocated while armed and not yet freed
  bool injected = false;         // the numbered failure happened
  std::int64_t threads = 0;      // thread creations asked for while armed
  std::int64_t peak_bytes = 0;   // most bytes allocated while armed and live at once
};

// fail_at = 0 only counts.
void arm(std::int64_t fail_at);
Tally disarm();

// Runs f armed and returns the tally.
template <class F>
Tally run(std::int64_t fail_at, F&& f) {
  arm(fail_at);
  f();
  return disarm();
}

}  // namespace vorbr_test::faults

/*
 * Bounds a requested thread count by what the machine reports.
 */
#include "thread_count.hpp"

#include <algorithm>
#include <thread>

namespace vorbr::frame {

int thread_count(int requested) {
  // hardware_concurrency may report 0, hence the floor of 1.
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (requested <= 0) return cores;
  return std::min(requested, 4 * cores);
}

}  // namespace vorbr::frame

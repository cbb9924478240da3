#include "run/thread_count.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vorbr::frame {

int thread_count(int requested) {
  // Read once: the count comes from a file under /sys, and a short
  // series' whole call takes little more than reading it each time.
  static const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (requested <= 0) return cores;
  return std::min(requested, 4 * cores);
}

int threads_from_environment() {
  const char* text = std::getenv("VORBR_NUM_THREADS");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) return 1;
  return thread_count(static_cast<int>(std::min<long>(value, 1 << 20)));
}

}  // namespace vorbr::frame

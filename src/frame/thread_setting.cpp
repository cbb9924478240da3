/*
 * Reads VORBR_NUM_THREADS afresh on each call and turns it into a thread count from 1 to four
 * times the cores.
 */
#include "thread_setting.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

namespace vorbr::frame {

int threads_from_environment() {
  const char* text = std::getenv("VORBR_NUM_THREADS");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 0) return 1;
  // hardware_concurrency may return 0, which would make the result 0 too.
  const long cores = std::max<long>(1, static_cast<long>(std::thread::hardware_concurrency()));
  if (value == 0) return static_cast<int>(cores);
  return static_cast<int>(std::min(value, 4 * cores));
}

}  // namespace vorbr::frame

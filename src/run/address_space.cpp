/*
 * Finds the address space left by setting the soft RLIMIT_AS limit against the pages
 * /proc/self/statm counts, and estimates what one more thread takes as the default stack size plus
 * a malloc arena.
 */
#include "run/address_space.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace vorbr::engine {

std::optional<std::uint64_t> address_space_room() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // The first field of statm: the pages mapped now.
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return std::nullopt;
  unsigned long long pages = 0;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  const long page = sysconf(_SC_PAGE_SIZE);
  if (!read || page <= 0) return std::nullopt;
  const std::uint64_t used = pages * static_cast<std::uint64_t>(page);
  const auto cap = static_cast<std::uint64_t>(limit.rlim_cur);
  // The subtraction is unsigned, so a process at or over its limit must get 0 here, not a huge
  // wrapped figure.
  return cap > used ? cap - used : 0;
}

std::uint64_t address_space_per_thread() {
  // 8 MiB is used when the thread attributes give no size.
  std::size_t stack = 8u << 20;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    std::size_t given = 0;
    if (pthread_attr_getstacksize(&attr, &given) == 0 && given > 0) stack = given;
    pthread_attr_destroy(&attr);
  }
#if defined(__GLIBC__)
  // glibc's HEAP_MAX_SIZE: twice the largest mmap threshold.
  const std::uint64_t arena = 2 * 4 * 1024 * 1024 * sizeof(long);
#else
  const std::uint64_t arena = 0;
#endif
  return stack + arena;
}

}  // namespace vorbr::engine

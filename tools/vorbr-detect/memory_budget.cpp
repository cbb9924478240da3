#include "memory_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "input_error.hpp"

namespace vorbr::cli {
namespace {

// Sums in long double so that no product overflows before the comparison.
using Bytes = long double;

std::string human(Bytes bytes) {
  char text[32];
  if (bytes >= 1024.0L * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f GiB",
                  static_cast<double>(bytes / (1024.0L * 1024 * 1024)));
  } else {
    std::snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes / (1024.0L * 1024)));
  }
  return text;
}

Bytes estimate(std::size_t n, std::size_t ncand, int max_segments, int threads) {
  const Bytes side = static_cast<Bytes>(ncand) + 1;
  const Bytes nn = static_cast<Bytes>(n);
  const Bytes rows = std::min<Bytes>(std::max(max_segments, 1), side) + 1;
  const Bytes costs = 2 * side * side * 8;
  const Bytes engine =
      nn * (8 + 4 + 4 + 16) + side * 16;  // sorted copy, order, ranks, grid; boundaries
  const Bytes scorers = static_cast<Bytes>(std::max(threads, 1)) * (nn * 28 + 1024);
  const Bytes search = rows * side * 12;
  return costs + engine + scorers + search;
}

}  // namespace

std::uint64_t detection_bytes(std::size_t n, std::size_t ncand, int max_segments, int threads) {
  const Bytes b = estimate(n, ncand, max_segments, threads);
  return b >= 1.8e19L ? UINT64_MAX : static_cast<std::uint64_t>(b);
}

std::uint64_t available_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0)
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  return UINT64_MAX;  // unknown: let the allocation decide
}

void check_detection_fits(std::size_t n, std::size_t ncand, int max_segments, int threads) {
  const Bytes need = estimate(n, ncand, max_segments, threads);
  const std::uint64_t have = available_bytes();
  if (need <= static_cast<Bytes>(have)) return;
  throw InputError("n = " + std::to_string(n) + " with " + std::to_string(ncand) +
                   " candidates needs about " + human(need) + " of memory, more than the " +
                   human(static_cast<Bytes>(have)) +
                   " available; use --candidates screen or grid:STEP");
}

}  // namespace vorbr::cli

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

vorbr_plan plan_of(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  vorbr_plan plan{};
  plan.size = sizeof plan;
  vorbr_error err{};
  if (vorbr_plan_detection(n, ncand, &options, &plan, &err) != VORBR_OK)
    throw InputError(err.message);
  return plan;
}

// The library's plan (working storage and its result) and the C++
// result's copy of the cost matrix, which spans the candidates the call
// will score.
Bytes estimate(const vorbr_plan& plan) {
  const Bytes side = static_cast<Bytes>(plan.candidates) + 1;
  return static_cast<Bytes>(plan.working_bytes) + side * side * 8;
}

}  // namespace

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

void check_detection_fits(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  const vorbr_plan plan = plan_of(n, ncand, options);
  const Bytes need = estimate(plan);
  const std::uint64_t have = available_bytes();
  if (need <= static_cast<Bytes>(have)) return;
  throw InputError("n = " + std::to_string(n) + " with " + std::to_string(plan.candidates) +
                   " candidates needs about " + human(need) + " of memory, more than the " +
                   human(static_cast<Bytes>(have)) +
                   " available; use --candidates screen or grid:STEP");
}

}  // namespace vorbr::cli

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

Bytes estimate(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  const Bytes side = static_cast<Bytes>(ncand) + 1;
  return static_cast<Bytes>(plan_of(n, ncand, options).working_bytes) + side * side * 8;
}

}  // namespace

int detection_threads(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  return plan_of(n, ncand, options).threads;
}

std::size_t detection_candidates(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  return plan_of(n, ncand, options).candidates;
}

std::uint64_t detection_bytes(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  const Bytes b = estimate(n, ncand, options);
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

void check_detection_fits(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  const Bytes need = estimate(n, ncand, options);
  const std::uint64_t have = available_bytes();
  if (need <= static_cast<Bytes>(have)) return;
  // The candidates the call would score: the list's, or the rule's.
  const std::size_t scored = detection_candidates(n, ncand, options);
  throw InputError("n = " + std::to_string(n) + " with " + std::to_string(scored) +
                   " candidates needs about " + human(need) + " of memory, more than the " +
                   human(static_cast<Bytes>(have)) +
                   " available; use --candidates screen or grid:STEP");
}

}  // namespace vorbr::cli

/*
 * Compares the storage the library plans for a detection with the memory the system reports, and
 * words the refusal or the notes that follow. check_detection_fits turns the plan into bytes,
 * compares them with available_bytes and plans again with fewer threads until one plan fits. It
 * has to run before the detection allocates. The plan it returns carries the thread count and time
 * that long_run_note then puts into words.
 */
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

// The library's refusal leaves here as an InputError with its own message, so callers only see a
// plan that was accepted.
vorbr_plan plan_of(std::size_t n, std::size_t ncand, const vorbr_options& options) {
  vorbr_plan plan{};
  plan.size = sizeof plan;
  vorbr_error err{};
  if (vorbr_plan_detection(n, ncand, &options, &plan, &err) != VORBR_OK)
    throw InputError(err.message);
  return plan;
}

// The library's plan (working storage and its result) and the C++
// result's copy of the result's cost matrix (none when the result keeps
// none, as the long-series rule's does).
Bytes estimate(const vorbr_plan& plan) {
  // The cast comes before the product, which is then taken in long double. A side of 10,000 adds
  // 800,000,000 bytes, about 763 MiB.
  const Bytes side = static_cast<Bytes>(plan.cost_matrix_side);
  return static_cast<Bytes>(plan.working_bytes) + side * side * 8;
}

// Anything under a second reads "1 s", never "0 s"; 90 gives "90 s", 600 "10 minutes" and 9000
// "2.5 hours".
std::string duration(double seconds) {
  char text[32];
  if (seconds < 120)
    std::snprintf(text, sizeof text, "%.0f s", std::max(seconds, 1.0));
  else if (seconds < 7200)
    std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
  else
    std::snprintf(text, sizeof text, "%.1f hours", seconds / 3600);
  return text;
}

}  // namespace

std::uint64_t available_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Reads key, number and unit as a triple. If the file cannot be opened, or a line breaks the
  // pattern, the failed read ends the loop and the physical memory is used instead.
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 when it has no answer, which the unsigned casts would turn into a huge
  // size.
  if (pages > 0 && page > 0)
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  return UINT64_MAX;  // unknown: let the allocation decide
}

vorbr_plan check_detection_fits(std::size_t n, std::size_t ncand, vorbr_options& options,
                                std::string& note) {
  const vorbr_plan plan = plan_of(n, ncand, options);
  const Bytes need = estimate(plan);
  const std::uint64_t have = available_bytes();
  if (need <= static_cast<Bytes>(have)) return plan;
  vorbr_options fewer = options;
  Bytes least = need;
  // plan.threads has just failed, so the search starts one below it and stops at the largest count
  // that fits. The caller's options change only then.
  for (int t = plan.threads - 1; t >= 1; --t) {
    fewer.threads = t;
    const vorbr_plan smaller = plan_of(n, ncand, fewer);
    // If no count fits, this ends as the one-thread need, the figure the refusal quotes.
    least = estimate(smaller);
    if (least > static_cast<Bytes>(have)) continue;
    options.threads = t;
    note = "using " + std::to_string(t) + (t == 1 ? " thread" : " threads") + ", not " +
           std::to_string(plan.threads) + ": the " + human(static_cast<Bytes>(have)) +
           " of memory available holds the working storage of no more (--threads sets them)";
    return smaller;
  }
  throw InputError("n = " + std::to_string(n) + " with " + std::to_string(plan.candidates) +
                   " candidates needs about " + human(least) + " of memory, more than the " +
                   human(static_cast<Bytes>(have)) +
                   " available; use --candidates screen or grid:STEP");
}

std::string long_run_note(std::size_t n, const vorbr_plan& plan, const vorbr_options& options) {
  if (plan.seconds < 60 || options.candidates == VORBR_CANDIDATES_SCREEN) return {};
  vorbr_options screen = options;
  screen.candidates = VORBR_CANDIDATES_SCREEN;
  vorbr_plan instead{};
  instead.size = sizeof instead;
  vorbr_error err{};
  // The screen is suggested only when it takes under a quarter of the time: for a 400 s plan, less
  // than 100 s.
  const bool cheaper = vorbr_plan_detection(n, 0, &screen, &instead, &err) == VORBR_OK &&
                       instead.seconds < plan.seconds / 4;
  char text[300];
  std::snprintf(text, sizeof text,
                "note: %zu candidate positions on %zu observations take about %s on %d "
                "thread%s (the time grows with the square of the candidates times n)%s%s",
                plan.candidates, n, duration(plan.seconds).c_str(), plan.threads,
                plan.threads == 1 ? "" : "s",
                cheaper ? "; --candidates screen would take about " : "",
                cheaper ? duration(instead.seconds).c_str() : "");
  return text;
}

}  // namespace vorbr::cli

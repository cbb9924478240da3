// The plan's estimate of a call's time against the call: for candidates
// on a grid (the time grows with their square times n), every position on
// a short series, and the screen, the seconds vorbr_plan_detection
// expects beside the seconds the call takes and its scoring phase (from its
// progress reports). Then a grid past the scoring bound, which the call
// refuses before any work. One call a row: the long rows take a minute.
//
// Usage: vorbr_work_estimate [--quick]   (--quick: the rows under 10 s)
#include <cstdio>
#include <cstring>
#include <vector>

#include "series.hpp"
#include "timing.hpp"
#include "vorbr/vorbr_c.h"

namespace {

using vorbr_bench::Clock;
using vorbr_bench::phase_heard;
using vorbr_bench::PhaseClock;
using vorbr_bench::since;

struct Row {
  std::size_t n;
  int rule;  // a vorbr_candidate_rule
  int step;  // of the grid
  int threads;
  bool quick;
};

const char* rule_name(int rule) {
  return rule == VORBR_CANDIDATES_GRID ? "grid" : rule == VORBR_CANDIDATES_ALL ? "all" : "screen";
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  const Row rows[] = {
      {1000000, VORBR_CANDIDATES_SCREEN, 0, 1, true},
      {1000000, VORBR_CANDIDATES_GRID, 20000, 1, true},
      {1000000, VORBR_CANDIDATES_GRID, 10000, 1, true},
      {1000000, VORBR_CANDIDATES_GRID, 5000, 1, false},
      {1000000, VORBR_CANDIDATES_GRID, 10000, 6, true},
      {1000000, VORBR_CANDIDATES_GRID, 2000, 6, false},
      {200000, VORBR_CANDIDATES_GRID, 1000, 4, true},
      {2000, VORBR_CANDIDATES_ALL, 0, 1, true},
      {4000, VORBR_CANDIDATES_ALL, 0, 1, false},
  };
  std::printf("| n | rule | candidates | threads | plan | call | scoring | call / plan |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& row : rows) {
    if (quick && !row.quick) continue;
    const std::vector<double> x = vorbr_bench::shift_and_scale_series(row.n);
    vorbr_options o;
    vorbr_options_init(&o);
    o.threads = row.threads;
    o.candidates = row.rule;
    if (row.rule == VORBR_CANDIDATES_GRID) o.grid_step = row.step;
    vorbr_plan plan{};
    plan.size = sizeof plan;
    vorbr_error err{};
    if (vorbr_plan_detection(row.n, 0, &o, &plan, &err) != VORBR_OK) {
      std::fprintf(stderr, "plan: %s\n", err.message);
      return 2;
    }
    PhaseClock clock;
    o.progress = phase_heard;
    o.progress_data = &clock;
    vorbr_result* result = nullptr;
    const auto start = Clock::now();
    if (vorbr_detect(x.data(), x.size(), nullptr, 0, &o, &result, &err) != VORBR_OK) {
      std::fprintf(stderr, "call: %s\n", err.message);
      return 2;
    }
    const double whole = since(start);
    phase_heard(&clock, "", 1);
    vorbr_result_free(result);
    char rule[32];
    std::snprintf(rule, sizeof rule, row.rule == VORBR_CANDIDATES_GRID ? "%s:%d" : "%s",
                  rule_name(row.rule), row.step);
    std::printf("| %zu | %s | %zu | %d | %.2f s | %.2f s | %.2f s | %.2f |\n", row.n, rule,
                plan.candidates, plan.threads, plan.seconds, whole, clock.scoring,
                whole / plan.seconds);
    std::fflush(stdout);
  }
  // Past the bound: refused before the call ranks.
  const std::vector<double> x = vorbr_bench::shift_and_scale_series(1000000);
  vorbr_options o;
  vorbr_options_init(&o);
  o.candidates = VORBR_CANDIDATES_GRID;
  o.grid_step = 50;
  vorbr_result* result = nullptr;
  vorbr_error err{};
  const auto start = Clock::now();
  const vorbr_status s = vorbr_detect(x.data(), x.size(), nullptr, 0, &o, &result, &err);
  std::printf("\ngrid:50 on 10^6: status %d after %.3f s: %s\n", static_cast<int>(s), since(start),
              err.message);
  if (s == VORBR_OK) vorbr_result_free(result);
  return s == VORBR_TOO_LARGE ? 0 : 1;
}

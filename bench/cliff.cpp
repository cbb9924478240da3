// The default call's time around the automatic candidate rule's switch:
// seconds of one in-memory detect() at each n, on 1 and on T threads, the
// old automatic choice (every position up to 2000 observations, the
// multiscale rule above) beside the current default, run interleaved (for
// each repeat, every n, thread count and rule in turn, the rule that goes
// first alternating), median of the repeats. The series: noise with a level shift at 0.4 n and a
// doubling of the spread at 0.7 n. Prints a Markdown table, the ratio of each row's median to the
// row before it, and the largest such ratio.
//
// Usage: vorbr_bench_cliff [--sizes 999,1000,1001,1999,2000,2001,5000,20000]
//                          [--threads T] [--repeats 5]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "series.hpp"
#include "timing.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using vorbr_bench::Clock;
using vorbr_bench::median;
using vorbr_bench::since;

// The automatic rule as it stood before the switch moved.
constexpr int kOldAllLimit = 2000;

std::vector<int> parse_sizes(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p;) {
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    if (end == p || v < 2 || v > 2e9) {
      std::fprintf(stderr, "bad size list: %s\n", text);
      std::exit(2);
    }
    out.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

struct Cell {
  std::vector<double> seconds;
  std::string rule;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes{999, 1000, 1001, 1999, 2000, 2001, 5000, 20000};
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int repeats = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc)
      sizes = parse_sizes(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--repeats") && i + 1 < argc)
      repeats = std::max(1, std::atoi(argv[++i]));
    else {
      std::fprintf(stderr,
                   "usage: vorbr_bench_cliff [--sizes N,N,...] [--threads T] [--repeats R]\n");
      return 2;
    }
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  const int thread_counts[] = {1, threads};
  const int teams = threads == 1 ? 1 : 2;
  std::vector<std::vector<double>> data;
  for (int n : sizes)
    data.push_back(vorbr_bench::shift_and_scale_series(static_cast<std::size_t>(n)));
  // cells[(size * teams + team) * 2 + (0 old, 1 new)]
  std::vector<Cell> cells(sizes.size() * static_cast<std::size_t>(teams) * 2);
  (void)vorbr::detect(data.front(), vorbr::Options{});  // the first call's page faults
  for (int r = 0; r < repeats; ++r)
    for (std::size_t s = 0; s < sizes.size(); ++s)
      for (int t = 0; t < teams; ++t)
        for (int turn = 0; turn < 2; ++turn) {
          const int which = (turn + r) % 2;  // each rule goes first every other repeat
          vorbr::Options o;
          o.threads = thread_counts[t];
          if (which == 0)
            o.candidates =
                sizes[s] <= kOldAllLimit ? VORBR_CANDIDATES_ALL : VORBR_CANDIDATES_MULTISCALE;
          const Clock::time_point start = Clock::now();
          const vorbr::Result res = vorbr::detect(data[s], o);
          Cell& c = cells[(s * teams + t) * 2 + which];
          c.seconds.push_back(since(start));
          c.rule = res.candidate_rule;
        }
  std::printf(
      "Default detect() in memory, median of %d interleaved runs (seconds); old: every\n"
      "position up to n = %d, the multiscale rule above; new: the current default.\n"
      "step: this row's median over the previous row's.\n\n",
      repeats, kOldAllLimit);
  std::printf("| n | threads | old rule | old s | old step | new rule | new s | new step |\n");
  std::printf("|---:|---:|---|---:|---:|---|---:|---:|\n");
  double worst[2][2] = {{0, 0}, {0, 0}};
  for (int t = 0; t < teams; ++t)
    for (std::size_t s = 0; s < sizes.size(); ++s) {
      double m[2], step[2];
      for (int which = 0; which < 2; ++which) {
        m[which] = median(cells[(s * teams + t) * 2 + which].seconds);
        step[which] = 0;
        if (s > 0) {
          const double before = median(cells[((s - 1) * teams + t) * 2 + which].seconds);
          step[which] = m[which] / before;
          const double jump = std::max(step[which], 1 / step[which]);
          // Only neighbours one apart count toward the cliff.
          if (sizes[s] == sizes[s - 1] + 1) worst[t][which] = std::max(worst[t][which], jump);
        }
      }
      auto step_text = [&](int which) {
        char b[32];
        if (s == 0)
          std::snprintf(b, sizeof b, "-");
        else
          std::snprintf(b, sizeof b, "%.2f", step[which]);
        return std::string(b);
      };
      std::printf("| %d | %d | %s | %.4f | %s | %s | %.4f | %s |\n", sizes[s], thread_counts[t],
                  cells[(s * teams + t) * 2].rule.c_str(), m[0], step_text(0).c_str(),
                  cells[(s * teams + t) * 2 + 1].rule.c_str(), m[1], step_text(1).c_str());
    }
  std::printf("\nLargest change between n and n + 1 (either way), old / new:");
  for (int t = 0; t < teams; ++t)
    std::printf(" %d thread%s %.2f / %.2f;", thread_counts[t], thread_counts[t] == 1 ? "" : "s",
                worst[t][0], worst[t][1]);
  std::printf("\n");
  return 0;
}

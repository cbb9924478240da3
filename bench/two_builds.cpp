// Two builds of libvorbr side by side in one process: their default calls
// alternate (A B, then B A, ...) on the same series, so that a shared,
// noisy machine slows both alike, and the median of the pairs' ratios says
// what one change is worth. Prints each build's medians of the screening
// and scoring phases (from its progress reports) and of the whole call.
//
// Usage: vorbr_bench_two_builds LIB_A LIB_B [--n 1e6] [--pairs 11] [--threads 1]
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "series.hpp"
#include "timing.hpp"
#include "vorbr/vorbr_c.h"

namespace {

using vorbr_bench::Clock;
using vorbr_bench::median;
using vorbr_bench::phase_heard;
using vorbr_bench::PhaseClock;
using vorbr_bench::since;

// One build's C interface, loaded with its symbols kept to itself.
class Build {
 public:
  explicit Build(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) fail(dlerror());
    init_ = reinterpret_cast<decltype(init_)>(symbol(lib, "vorbr_options_init"));
    detect_ = reinterpret_cast<decltype(detect_)>(symbol(lib, "vorbr_detect"));
    free_ = reinterpret_cast<decltype(free_)>(symbol(lib, "vorbr_result_free"));
  }
  struct Seconds {
    double screening, scoring, whole;
  };
  // Seconds of screening, of scoring and of the whole default call.
  Seconds run(const std::vector<double>& x, int threads) const {
    vorbr_options o;
    init_(&o);
    o.threads = threads;
    PhaseClock s;
    o.progress = phase_heard;
    o.progress_data = &s;
    vorbr_result* result = nullptr;
    const auto start = Clock::now();
    if (detect_(x.data(), x.size(), nullptr, 0, &o, &result, nullptr) != VORBR_OK)
      fail("a call failed");
    const double whole = since(start);
    phase_heard(&s, "", 1);
    free_(result);
    return {s.screening, s.scoring, whole};
  }

 private:
  [[noreturn]] static void fail(const char* why) {
    std::fprintf(stderr, "vorbr_bench_two_builds: %s\n", why);
    std::exit(2);
  }
  static void* symbol(void* lib, const char* name) {
    void* s = dlsym(lib, name);
    if (s == nullptr) fail(name);
    return s;
  }
  decltype(&vorbr_options_init) init_;
  decltype(&vorbr_detect) detect_;
  decltype(&vorbr_result_free) free_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* usage =
      "usage: vorbr_bench_two_builds LIB_A LIB_B [--n 1e6] [--pairs 11] [--threads 1]\n";
  if (argc < 3 || argc % 2 == 0) {
    std::fputs(usage, stderr);
    return 2;
  }
  double n = 1e6;
  int pairs = 11, threads = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--n") == 0) {
      n = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--pairs") == 0) {
      pairs = std::atoi(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      threads = std::atoi(argv[i + 1]);
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (!(n >= 2 && n <= 2e9) || pairs < 1 || threads < 0) {
    std::fprintf(stderr, "vorbr_bench_two_builds: --n 2..2e9, --pairs >= 1, --threads >= 0\n");
    return 2;
  }
  const Build a(argv[1]), b(argv[2]);
  const std::vector<double> x = vorbr_bench::shift_and_scale_series(static_cast<std::size_t>(n));
  std::vector<double> screen[2], score[2], whole[2], screen_ratio, score_ratio, whole_ratio;
  for (int p = 0; p < pairs; ++p) {
    const bool a_first = p % 2 == 0;
    const auto first = (a_first ? a : b).run(x, threads);
    const auto second = (a_first ? b : a).run(x, threads);
    const auto& on_a = a_first ? first : second;
    const auto& on_b = a_first ? second : first;
    screen[0].push_back(on_a.screening);
    score[0].push_back(on_a.scoring);
    whole[0].push_back(on_a.whole);
    screen[1].push_back(on_b.screening);
    score[1].push_back(on_b.scoring);
    whole[1].push_back(on_b.whole);
    screen_ratio.push_back(on_b.screening / on_a.screening);
    score_ratio.push_back(on_b.scoring / on_a.scoring);
    whole_ratio.push_back(on_b.whole / on_a.whole);
  }
  std::printf("n = %.0f, %d pairs, threads %d (0: every core); medians, seconds\n\n", n, pairs,
              threads);
  std::printf("| build | screening | scoring | whole call |\n|---|---:|---:|---:|\n");
  std::printf("| A %s | %.4f | %.4f | %.4f |\n", argv[1], median(screen[0]), median(score[0]),
              median(whole[0]));
  std::printf("| B %s | %.4f | %.4f | %.4f |\n", argv[2], median(screen[1]), median(score[1]),
              median(whole[1]));
  std::printf("| B / A, median of the pairs | %.3f | %.3f | %.3f |\n", median(screen_ratio),
              median(score_ratio), median(whole_ratio));
  return 0;
}

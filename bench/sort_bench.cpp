// The module's paired sort (dquicksort_) on keys that make its partitions
// lopsided, beside the floor: std::sort of the same (key, position) pairs,
// which only ranks the data. Given a second build of the module (an
// earlier one, say), runs it too, the builds alternating on the same keys
// in each round (A B, then B A) so that a noisy machine slows both alike.
// One thread; prints the median seconds of each and their ratios.
//
// Usage: vorbr_sort_bench [MODULE [MODULE_BEFORE]] [--sizes 1e5,2e5,4e5,1e6]
//                         [--rounds 5] [--budget 900]
// A build whose one run takes more than a tenth of the budget is run once
// at that size, and not at all where time growing with n squared would
// pass the budget.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "timing.hpp"

namespace {

using vorbr_bench::Clock;
using vorbr_bench::median;
using vorbr_bench::since;

using SortFn = void (*)(const int*, double*, int*);

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "vorbr_sort_bench: %s\n", why.c_str());
  std::exit(2);
}

SortFn load(const char* path) {
  void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) fail(dlerror());
  auto* fn = reinterpret_cast<SortFn>(dlsym(lib, "dquicksort_"));
  if (fn == nullptr) fail(std::string(path) + ": no dquicksort_");
  return fn;
}

struct Shape {
  const char* name;
  std::vector<double> (*make)(int n);
};

// Each value twice, largest in the middle.
std::vector<double> organ_pipe(int n) {
  std::vector<double> k(n);
  for (int i = 0; i < n; ++i) k[i] = std::min(i, n - i);
  return k;
}
// A rise to the middle and a fall, measured on a coarse grain: each value
// eight times.
std::vector<double> rise_then_fall_tied(int n) {
  std::vector<double> k(n);
  for (int i = 0; i < n; ++i) k[i] = std::min(i, n - i) / 4;
  return k;
}
// The same rise and fall with no two keys equal.
std::vector<double> rise_then_fall_distinct(int n) {
  std::vector<double> k(n);
  for (int i = 0; i < n; ++i) k[i] = i <= n / 2 ? 2.0 * i : 2.0 * (n - i) + 1;
  return k;
}
// The organ pipe's keys in random order.
std::vector<double> shuffled(int n) {
  std::vector<double> k = organ_pipe(n);
  std::shuffle(k.begin(), k.end(), std::mt19937_64(7));
  return k;
}

double run_module(SortFn sort, const std::vector<double>& keys, std::vector<double>& out,
                  std::vector<int>& idx) {
  out = keys;
  idx.resize(keys.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i) + 1;
  const int n = static_cast<int>(keys.size());
  const auto start = Clock::now();
  sort(&n, out.data(), idx.data());
  return since(start);
}

double run_floor(const std::vector<double>& keys) {
  std::vector<std::pair<double, int>> pairs(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) pairs[i] = {keys[i], static_cast<int>(i) + 1};
  const auto start = Clock::now();
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return since(start);
}

// How long one build has taken at the largest size so far, to predict the
// next under time growing with n squared.
struct Budget {
  double seconds;
  int last_n = 0;
  double last_time = 0;
  bool allows(int n) const {
    if (last_n == 0) return true;
    const double r = static_cast<double>(n) / last_n;
    return last_time * r * r <= seconds;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> modules;
  std::vector<int> sizes{100000, 200000, 400000, 1000000};
  int rounds = 5;
  double budget = 900;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--sizes" && a + 1 < argc) {
      sizes.clear();
      for (char* s = argv[++a]; *s;) {
        sizes.push_back(static_cast<int>(std::strtod(s, &s)));
        if (*s == ',') ++s;
      }
    } else if (arg == "--rounds" && a + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++a]));
    } else if (arg == "--budget" && a + 1 < argc) {
      budget = std::atof(argv[++a]);
    } else if (arg.rfind("--", 0) == 0) {
      fail("unknown option " + arg);
    } else {
      modules.push_back(argv[a]);
    }
  }
#ifdef VORBR_MODULE_PATH
  if (modules.empty()) modules.push_back(VORBR_MODULE_PATH);
#endif
  if (modules.empty() || modules.size() > 2) fail("give one or two module paths");
  std::vector<SortFn> builds;
  for (const char* m : modules) builds.push_back(load(m));
  const bool pair = builds.size() == 2;

  const Shape shapes[] = {{"organ-pipe", organ_pipe},
                          {"rise-then-fall, tied", rise_then_fall_tied},
                          {"rise-then-fall, distinct", rise_then_fall_distinct},
                          {"shuffled", shuffled}};
  std::printf("dquicksort_, one thread, median of up to %d rounds (seconds)\n", rounds);
  std::printf("build A: %s\n", modules[0]);
  if (pair) std::printf("build B: %s\n", modules[1]);
  std::printf("%-26s %9s %10s %10s %10s %8s %10s\n", "keys", "n", "A", pair ? "B" : "-",
              "std::sort", "A/floor", pair ? "B/A" : "-");
  for (const Shape& shape : shapes) {
    std::vector<Budget> left(builds.size(), Budget{budget});
    for (const int n : sizes) {
      const std::vector<double> keys = shape.make(n);
      std::vector<std::vector<double>> times(builds.size() + 1);
      std::vector<std::vector<double>> results(builds.size());
      std::vector<std::vector<int>> orders(builds.size());
      std::vector<bool> runs(builds.size());
      for (std::size_t b = 0; b < builds.size(); ++b) runs[b] = left[b].allows(n);
      for (int r = 0; r < rounds; ++r) {
        for (std::size_t k = 0; k < builds.size(); ++k) {
          const std::size_t b = r % 2 ? builds.size() - 1 - k : k;  // A B, then B A
          if (!runs[b]) continue;
          times[b].push_back(run_module(builds[b], keys, results[b], orders[b]));
          if (times[b].back() > budget / 10) runs[b] = false;  // once is enough
        }
        times.back().push_back(run_floor(keys));
      }
      if (pair && !times[0].empty() && !times[1].empty() &&
          (results[0] != results[1] || orders[0] != orders[1]))
        fail(std::string("the builds' orders differ on ") + shape.name);
      std::vector<double> med(times.size(), NAN);
      for (std::size_t b = 0; b < times.size(); ++b)
        if (!times[b].empty()) med[b] = median(times[b]);
      for (std::size_t b = 0; b < builds.size(); ++b)
        if (!times[b].empty()) left[b] = {budget, n, med[b]};
      auto cell = [](double v) {
        static char buf[4][32];
        static int at = 0;
        char* s = buf[at++ % 4];
        if (std::isnan(v))
          std::snprintf(s, 32, "%s", "skipped");
        else
          std::snprintf(s, 32, "%.4f", v);
        return s;
      };
      std::printf("%-26s %9d %10s %10s %10.4f %8.2f %10s\n", shape.name, n, cell(med[0]),
                  pair ? cell(med[1]) : "-", med.back(), med[0] / med.back(),
                  pair ? cell(med[1] / med[0]) : "-");
      std::fflush(stdout);
    }
  }
  return 0;
}

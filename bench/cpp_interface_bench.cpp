// The C++ interface on a series far beyond the module's reach:
// n = 1,000,000 with 200 regularly spaced candidates. Reports the time per
// call and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "vorbr/vorbr.hpp"

namespace {

std::vector<double> long_series(std::size_t n) {
  std::vector<double> x(n);
  std::uint64_t state = 88172645463325252ull;
  for (std::size_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const double noise = static_cast<double>(state >> 11) * 0x1p-53;
    x[i] = noise + (i >= n / 3 ? 0.5 : 0.0) + (i >= 2 * n / 3 ? 1.0 : 0.0);
  }
  return x;
}

void BM_MillionObservations200Candidates(benchmark::State& state) {
  const std::size_t n = 1000000;
  const std::vector<double> x = long_series(n);
  const std::vector<int> cand = vorbr::candidates_grid(n, n / 200 - 1);  // 200 positions
  const vorbr::Options options = vorbr::Options::module(10, static_cast<int>(state.range(0)));
  std::size_t changes = 0;
  for (auto _ : state) {
    const vorbr::Result r = vorbr::detect(x, cand, options);
    changes = r.change_points.size();
    benchmark::DoNotOptimize(r.criterion);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["candidates"] = static_cast<double>(cand.size());
  state.counters["changes"] = static_cast<double>(changes);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_MillionObservations200Candidates)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

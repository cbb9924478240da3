// The engine beside the literal method it must reproduce: every position a
// candidate, single- and multi-threaded, beside the machine's ceiling for
// it (as many independent one-thread calls at once as there are cores);
// few candidates on long series; the search and the sorts on their own.
// Each detection case first checks that the engine's outputs equal the
// literal method's bit for bit, and refuses to report otherwise.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <thread>

#include "call/module_call.hpp"
#include "kernels/vector_kernels.hpp"
#include "literal.hpp"
#include "module/vorbp_call.hpp"
#include "series.hpp"
#include "sort/paired_quicksort.hpp"

namespace {

using namespace vorbr::engine;

struct Outputs {
  std::vector<double> segcost;
  std::vector<int> chpos;
  int nchange = -1;
  double bestcrit = 0.0;
  bool operator==(const Outputs& o) const {
    return nchange == o.nchange && chpos == o.chpos &&
           std::memcmp(&bestcrit, &o.bestcrit, sizeof bestcrit) == 0 &&
           std::memcmp(segcost.data(), o.segcost.data(), segcost.size() * sizeof(double)) == 0;
  }
};

struct Problem {
  int n, maxseg;
  std::vector<double> x;
  std::vector<int> cand;
};

Problem problem(int n, int maxseg) {
  return {n, maxseg, vorbr_bench::piecewise_series(n), vorbr_bench::every_position(n)};
}

Outputs run_literal(const Problem& p) {
  Outputs o;
  o.segcost.assign(static_cast<std::size_t>(p.n) * p.n, 0.0);
  o.chpos.assign(p.maxseg + 1, -1);
  int ncand = p.n - 1;
  vorbr_literal::vorbp(&p.n, p.x.data(), &p.maxseg, &ncand, p.cand.data(), &o.nchange,
                       o.chpos.data(), o.segcost.data(), &o.bestcrit);
  return o;
}

// Through the module's calling convention, as the module itself calls.
Outputs run_engine(const Problem& p, int threads) {
  Outputs o;
  o.segcost.assign(static_cast<std::size_t>(p.n) * p.n, 0.0);
  o.chpos.assign(p.maxseg + 1, -1);
  int ncand = static_cast<int>(p.cand.size());
  ScoringOptions options;
  options.threads = threads;
  vorbr::frame::vorbp_call(&p.n, p.x.data(), &p.maxseg, &ncand, p.cand.data(), &o.nchange,
                           o.chpos.data(), o.segcost.data(), &o.bestcrit, options);
  return o;
}

// The literal outputs of each size, computed once (they take minutes), and
// the seconds they took, which BM_Engine reports beside its own time.
struct Literal {
  Outputs outputs;
  double seconds;
};
const Literal& literal_run(int n, int maxseg) {
  static std::map<std::pair<int, int>, Literal> cache;
  auto it = cache.find({n, maxseg});
  if (it == cache.end()) {
    const Problem p = problem(n, maxseg);
    const auto start = std::chrono::steady_clock::now();
    Outputs o = run_literal(p);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    it = cache.emplace(std::make_pair(n, maxseg), Literal{std::move(o), took.count()}).first;
  }
  return it->second;
}

void BM_Literal(benchmark::State& state) {
  const Problem p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(run_literal(p));
}

void BM_Engine(benchmark::State& state) {
  const Problem p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int threads = static_cast<int>(state.range(2));
  const Literal& literal = literal_run(p.n, p.maxseg);
  if (!(run_engine(p, threads) == literal.outputs)) {
    state.SkipWithError("engine outputs differ from the literal method");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run_engine(p, threads));
  state.counters["threads"] = threads;
  state.counters["literal_s"] = literal.seconds;
  state.SetLabel(vector_kernels(Vector::automatic).name);
}

// The ceiling of the machine for the case: `threads` independent
// one-thread calls at once, timed together; the reported time is the wall
// time divided by the number of calls, so it compares directly with
// BM_Engine at the same thread count.
void BM_Ceiling(benchmark::State& state) {
  const Problem p = problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int threads = static_cast<int>(state.range(2));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> calls;
    for (int t = 0; t < threads; ++t)
      calls.emplace_back([&p] { benchmark::DoNotOptimize(run_engine(p, 1)); });
    for (auto& c : calls) c.join();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(wall.count() / threads);
  }
  state.counters["threads"] = threads;
}

// Few candidates on a long series (the screen's output): every stretch
// needs every grid point between its smallest and largest rank. Reports
// the time per (stretch x grid point) and the peak resident memory of the
// process per observation.
void BM_FewCandidates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int ncand = static_cast<int>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const std::vector<double> x = vorbr_bench::piecewise_series(n);
  std::vector<int> cand(ncand);
  std::mt19937_64 rng(5);
  for (int& c : cand) c = std::uniform_int_distribution<int>(2, n)(rng);
  std::sort(cand.begin(), cand.end());
  const std::int64_t side = ncand + 1;
  std::vector<double> costs(static_cast<std::size_t>(side * side));
  Request r{n, x.data(), 5, ncand, cand.data()};
  ScoringOptions options;
  options.threads = threads;
  for (auto _ : state)
    benchmark::DoNotOptimize(detect(r, CostSink{costs.data(), side, side}, options));
  const double stretches = 0.5 * ncand * (ncand + 1);
  state.counters["ns_per_point"] =
      benchmark::Counter(stretches * n * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_bytes_per_obs"] = usage.ru_maxrss * 1024.0 / n;
  state.counters["threads"] = threads;
}

// The segmentation search alone, on a cost matrix scored beforehand.
void BM_Search(benchmark::State& state) {
  const int ncand = static_cast<int>(state.range(0));
  const int maxseg = static_cast<int>(state.range(1));
  const int n = ncand + 1;
  const Problem p = problem(n, maxseg);
  std::vector<double> segcost(static_cast<std::size_t>(n) * n);
  Request r{n, p.x.data(), maxseg, ncand, p.cand.data()};
  ScoringOptions options;
  options.threads = static_cast<int>(std::thread::hardware_concurrency());
  detect(r, CostSink{segcost.data(), n, n}, options);
  const Boundaries bounds(n, ncand, p.cand.data());
  SegmentationSearch search(n, maxseg, bounds);
  Selection selection;
  for (auto _ : state) {
    search.run(CostSink{segcost.data(), n, n}, selection);
    benchmark::DoNotOptimize(selection);
  }
}

enum Shape { random_keys, rise_then_fall };

std::vector<double> sort_keys(Shape shape, int n) {
  std::vector<double> keys(n);
  std::mt19937_64 rng(11);
  for (int i = 0; i < n; ++i) {
    const int up = i <= n / 2 ? i : n - i;
    keys[i] = shape == random_keys ? std::uniform_real_distribution<double>(0, 1)(rng)
                                   : 2.0 * up + (i > n / 2);
  }
  return keys;
}

void BM_PairedSort(benchmark::State& state) {
  const auto keys = sort_keys(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> work;
  std::vector<int> idx(keys.size());
  for (auto _ : state) {
    work = keys;
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<int>(i) + 1;
    vorbr::sort::paired_quicksort(work.data(), idx.data(), static_cast<int>(work.size()));
    benchmark::DoNotOptimize(work.data());
  }
}

void BM_StdSort(benchmark::State& state) {
  const auto keys = sort_keys(static_cast<Shape>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<double> work;
  for (auto _ : state) {
    work = keys;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
}

const int kCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

void engine_args(benchmark::internal::Benchmark* b) {
  for (int n : {1000, 2000}) {
    b->Args({n, 20, 1});
    for (int t = 2; t <= kCores; t *= 2) b->Args({n, 20, t});
    if ((kCores & (kCores - 1)) != 0) b->Args({n, 20, kCores});
  }
}

}  // namespace

BENCHMARK(BM_Literal)
    ->Args({1000, 20})
    ->Args({2000, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Engine)->Apply(engine_args)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ceiling)->Args({2000, 20, kCores})->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FewCandidates)
    ->Args({1000000, 50, 1})
    ->Args({1000000, 50, kCores})
    ->Args({1000000, 200, kCores})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Search)->Args({2000, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairedSort)
    ->Args({random_keys, 1000000})
    ->Args({rise_then_fall, 1000000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSort)
    ->Args({random_keys, 1000000})
    ->Args({rise_then_fall, 1000000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

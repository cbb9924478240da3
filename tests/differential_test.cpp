// The module and every engine path against the literal transcription, on
// random cases built to hit ties, constants, signed zeros, repeated and
// edge candidates and every maxseg from 0 to ncand + 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "call/module_call.hpp"
#include "costs/boundaries.hpp"
#include "costs/cost_matrix.hpp"
#include "costs/rank_entropy_cost.hpp"
#include "detect_call.hpp"
#include "golden_cases.hpp"
#include "literal.hpp"
#include "module/vorbp_call.hpp"
#include "module_handle.hpp"
#include "search/search.hpp"

namespace vorbr_test {
namespace {

using vorbr::engine::ScoringOptions;
using vorbr::engine::Summation;
using vorbr::engine::Vector;

DetectCall random_case(std::mt19937_64& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  DetectCall c;
  c.n = pick(1, 48);
  const int kind = pick(0, 4);
  for (int i = 0; i < c.n; ++i) {
    switch (kind) {
      case 0:
        c.x.push_back(std::normal_distribution<double>(i > c.n / 2 ? 1.0 : 0.0, 1.0)(rng));
        break;
      case 1:
        c.x.push_back(pick(0, 3));
        break;  // heavy ties
      case 2:
        c.x.push_back(2.5);
        break;  // constant
      case 3:
        c.x.push_back(pick(0, 1) ? 0.0 : -0.0);
        break;  // signed zeros
      default:
        c.x.push_back(pick(0, 9) == 0 ? -0.0 : pick(-2, 2) * 0.5);
        break;
    }
  }
  c.ncand = pick(0, c.n - 1);
  const bool dense = pick(0, 2) == 0;
  for (int i = 0; i < c.ncand; ++i)
    c.cand.push_back(dense ? std::min(i + 2, c.n + 1) : pick(1, c.n + 1));
  std::sort(c.cand.begin(), c.cand.end());
  c.maxseg = pick(0, c.ncand + 3);
  return c;
}

void expect_same(const DetectCall& want, const DetectCall& got) {
  EXPECT_TRUE(same_bits(want.bestcrit, got.bestcrit)) << want.bestcrit << " vs " << got.bestcrit;
  EXPECT_EQ(want.nchange, got.nchange);
  EXPECT_EQ(want.chpos, got.chpos);
  ASSERT_EQ(want.segcost.size(), got.segcost.size());
  EXPECT_EQ(0, std::memcmp(want.segcost.data(), got.segcost.data(),
                           want.segcost.size() * sizeof(double)));
}

// The module's calling convention with explicit engine options.
struct EnginePath {
  ScoringOptions options;
  void operator()(const int* n, const double* x, const int* maxseg, const int* ncand,
                  const int* cand, int* nchange, int* chpos, double* segcost,
                  double* bestcrit) const {
    vorbr::frame::vorbp_call(n, x, maxseg, ncand, cand, nchange, chpos, segcost, bestcrit, options);
  }
};

std::vector<std::pair<const char*, EnginePath>> engine_paths() {
  ScoringOptions vector_path, portable, threaded, ordered;
  portable.vector = Vector::portable;
  threaded.threads = 3;
  ordered.summation = Summation::exact_order;
  return {{"vectorised", {vector_path}},
          {"portable", {portable}},
          {"threaded", {threaded}},
          {"exact order", {ordered}}};
}

// Every engine path gives what `want` holds, from want's inputs.
void expect_every_path_matches(const DetectCall& want) {
  for (const auto& [name, path] : engine_paths()) {
    SCOPED_TRACE(name);
    DetectCall got = want;
    got.run(path);
    expect_same(want, got);
  }
}

TEST(Differential, ModuleAndEnginePathsMatchTheLiteralMethod) {
  std::mt19937_64 rng(20261221);
  const auto paths = engine_paths();
  for (int trial = 0; trial < 3000; ++trial) {
    DetectCall want = random_case(rng);
    SCOPED_TRACE("trial " + std::to_string(trial) + " n=" + std::to_string(want.n) +
                 " ncand=" + std::to_string(want.ncand) + " maxseg=" + std::to_string(want.maxseg));
    const std::vector<double> x0 = want.x;
    want.run(vorbr_literal::vorbp);
    DetectCall got = want;
    got.run(module().vorbp);
    expect_same(want, got);
    EXPECT_EQ(0, std::memcmp(x0.data(), got.x.data(), x0.size() * sizeof(double)));
    for (const auto& [name, path] : paths) {
      SCOPED_TRACE(name);
      got.run(path);
      expect_same(want, got);
    }
    if (HasFailure()) break;
  }
}

TEST(Differential, GoldenCasesOnEveryEnginePath) {
  for (const auto& g : read_detect_cases(std::string(VORBR_TEST_DATA) + "/detect.txt")) {
    if (g.n > 200) continue;  // the large case is covered through the module
    SCOPED_TRACE(g.name);
    DetectCall want;
    want.n = g.n;
    want.x = g.x;
    want.maxseg = g.maxseg;
    want.ncand = g.ncand;
    want.cand = g.cand;
    want.run(module().vorbp);
    expect_every_path_matches(want);
  }
}

// Longer series with every position a candidate: long stretches, long
// grids, and neighbouring stretches rescored incrementally.
TEST(Differential, LongerSeriesWithEveryCandidate) {
  std::mt19937_64 rng(7);
  for (int n : {150, 301}) {
    DetectCall want;
    want.n = n;
    for (int i = 0; i < n; ++i)
      want.x.push_back(i % 97 == 0 ? 1.0 : std::normal_distribution<double>(i * 3 / n, 1.0)(rng));
    want.ncand = n - 1;
    for (int i = 0; i < want.ncand; ++i) want.cand.push_back(i + 2);
    want.maxseg = 6;
    want.run(vorbr_literal::vorbp);
    SCOPED_TRACE("n=" + std::to_string(n));
    expect_every_path_matches(want);
  }
}

// Few candidates on a series longer than a block of the grid: stretches
// scored from their start, group by group and block by block, with
// repeated and edge candidates, ties, and groups left part-empty. The first
// sixth takes values far below and far above the rest, so the stretches
// over it hold no rank in whole blocks of the grid where their level is
// neither 0 nor 2E.
TEST(Differential, FewCandidatesOnALongSeries) {
  std::mt19937_64 rng(11);
  for (int n : {4099, 6000}) {
    DetectCall want;
    want.n = n;
    for (int i = 0; i < n; ++i)
      want.x.push_back(i < n / 6    ? (i % 2 ? 100.0 : -100.0) + i
                       : i % 5 == 0 ? std::floor(std::normal_distribution<double>(0.0, 2.0)(rng))
                                    : std::normal_distribution<double>(i > n / 3, 1.0)(rng));
    want.cand = {2, 2, 17, n / 6 + 1, n / 3, n / 3 + 1, n / 2, 2 * n / 3, n - 1, n, n + 1, n + 1};
    for (int i = 0; i < 9; ++i) want.cand.push_back(std::uniform_int_distribution<int>(2, n)(rng));
    std::sort(want.cand.begin(), want.cand.end());
    want.ncand = static_cast<int>(want.cand.size());
    want.maxseg = 4;
    want.run(vorbr_literal::vorbp);
    SCOPED_TRACE("n=" + std::to_string(n));
    expect_every_path_matches(want);
  }
}

// On a series long enough that sums taken in another order round
// differently, the costs scored from a start (in blocks, eight side by
// side) equal those of one stretch at a time summed in ascending order.
TEST(Differential, CostsFromAStartSumInAscendingOrder) {
  using vorbr::engine::RankedSeries;
  using vorbr::engine::RankEntropyCost;
  using vorbr::engine::Walk;
  const int n = 100003;
  std::mt19937_64 rng(3);
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = i + 1;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<int> rnk(n + 1);
  for (int r = 1; r <= n; ++r) rnk[order[r - 1]] = r;
  for (const Vector vector : {Vector::automatic, Vector::portable}) {
    ScoringOptions options;
    options.summation = Summation::exact_order;
    options.vector = vector;
    const RankEntropyCost::Shared shared(RankedSeries{n, rnk.data(), order.data()}, options);
    RankEntropyCost from_start(shared, Walk::by_start);
    RankEntropyCost one_by_one(shared, Walk::by_length);
    const std::vector<int> ends = {1, 2, 3, 2049, 30000, 70001, 99999, 100002, n};
    for (int start : {0, 1, 5000}) {
      std::vector<int> after;
      for (int e : ends)
        if (e > start) after.push_back(e);
      std::vector<double> got(after.size());
      from_start.costs_from(start, after.data(), static_cast<int>(after.size()), got.data());
      for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(same_bits(one_by_one.cost(start, after[i]), got[i]))
            << start << ".." << after[i] << ": " << got[i];
    }
  }
}

// Scoring from each start hands out every non-empty unit once, costliest
// first, and the storage plan counts them.
TEST(Differential, UnitsFromAStartComeOnceCostliestFirst) {
  const int n = 1000;
  for (const std::vector<int>& cand : {std::vector<int>{}, std::vector<int>{500},
                                       std::vector<int>{2, 3, 4, 600, 601, 999, 1000, 1001}}) {
    const vorbr::engine::Boundaries bounds(n, static_cast<int>(cand.size()), cand.data());
    const auto& pos = bounds.distinct;
    const std::int64_t m = static_cast<std::int64_t>(pos.size()), group = 3;
    const auto plan = vorbr::engine::plan_scoring(bounds, n, static_cast<int>(group));
    ASSERT_EQ(plan.walk, vorbr::engine::Walk::by_start);
    EXPECT_EQ(static_cast<std::int64_t>(plan.units.size()), vorbr::engine::scoring_units(m, 3));
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;  // (start, end) indices
    std::int64_t before = INT64_MAX;
    for (const vorbr::engine::ScoringUnit& unit : plan.units) {
      const std::int64_t i = unit.start, j0 = unit.first_end;
      ASSERT_LT(j0, m);
      std::int64_t cost = 0;
      for (std::int64_t j = j0; j < std::min(m, j0 + group); ++j) {
        stretches.emplace_back(i, j);
        cost += n + pos[j] - pos[i];
      }
      EXPECT_LE(cost, before);
      before = cost;
    }
    std::sort(stretches.begin(), stretches.end());
    EXPECT_EQ(stretches.size(), static_cast<std::size_t>(m * (m - 1) / 2));
    EXPECT_EQ(std::adjacent_find(stretches.begin(), stretches.end()), stretches.end());
  }
}

}  // namespace
}  // namespace vorbr_test

// The long-memory note: dependence beyond an AR(1)'s, read within the
// answer's segments, flagged in the penalty source of a calibrated answer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "noise.hpp"
#include "ranks/library_ranks.hpp"
#include "selection/dependence.hpp"
#include "selection/long_memory.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using vorbr::testing::Noise;

// ARFIMA(0, d, 0) by its MA(infinity) weights, truncated at 3000 lags.
std::vector<double> fractional(int n, double d, std::uint64_t seed) {
  const int lags = 3000;
  std::vector<double> psi(lags, 1.0), e(static_cast<std::size_t>(n + lags));
  for (int j = 1; j < lags; ++j) psi[j] = psi[j - 1] * (j - 1 + d) / j;
  Noise noise{seed};
  for (double& v : e) v = noise.normal();
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int t = 0; t < n; ++t)
    for (int j = 0; j < lags; ++j) x[t] += psi[j] * e[static_cast<std::size_t>(t + lags - j)];
  return x;
}

std::vector<double> ar1(int n, double a, std::uint64_t seed) {
  Noise noise{seed};
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = 0;
  for (int t = -200; t < n; ++t) {
    v = a * v + noise.normal();
    if (t >= 0) x[static_cast<std::size_t>(t)] = v;
  }
  return x;
}

bool noted(const vorbr::Result& r) {
  return r.penalty_source.find("stay above what AR(1) noise") != std::string::npos;
}

TEST(LongMemory, FractionalNoiseGetsTheNote) {
  for (std::uint64_t seed : {1, 2, 3}) {
    const vorbr::Result r = vorbr::detect(fractional(10000, 0.4, seed));
    EXPECT_TRUE(noted(r)) << seed << ": " << r.penalty_source;
  }
}

TEST(LongMemory, ShortMemoryDoesNot) {
  // The rate is measured in the dependence benchmark; these fixed series
  // show the check compares with the AR(1) at the estimate, at several n,
  // in both dependence modes.
  struct Case {
    int n;
    double a;
  };
  for (const Case c : {Case{300, 0.0}, Case{300, 0.8}, Case{3000, 0.0}, Case{3000, 0.6},
                       Case{10000, 0.3}, Case{10000, 0.9}})
    for (int mode : {VORBR_DEPENDENCE_ADJUST, VORBR_DEPENDENCE_NONE}) {
      vorbr::Options o;
      o.dependence = mode;
      const vorbr::Result r = vorbr::detect(ar1(c.n, c.a, 7), o);
      EXPECT_FALSE(noted(r)) << c.n << " " << c.a << " " << mode << ": " << r.penalty_source;
    }
}

TEST(LongMemory, ReadWithinTheSegments) {
  // Level shifts in AR(1) noise look like memory over the whole series,
  // and not within the segments they bound.
  const int n = 3000;
  std::vector<double> x = ar1(n, 0.5, 11);
  for (int t = 0; t < n; ++t) x[static_cast<std::size_t>(t)] += (t / 500) % 2 == 1 ? 3.0 : 0.0;
  std::vector<int> rnk(static_cast<std::size_t>(n) + 1);
  vorbr::engine::rank_with_random_ties(x.data(), n, rnk);
  const std::vector<int> truth = {501, 1001, 1501, 2001, 2501};
  const auto rho = [&](const std::vector<int>& points) {
    return vorbr::engine::estimate_dependence(rnk.data(), n, points).unclamped;
  };
  const auto within = vorbr::engine::check_long_memory(rnk.data(), n, truth, rho(truth));
  const auto whole = vorbr::engine::check_long_memory(rnk.data(), n, {}, rho({}));
  ASSERT_TRUE(within.checked);
  EXPECT_FALSE(within.fires) << within.z;
  EXPECT_TRUE(whole.fires || !whole.checked) << whole.z;
  // The answer holds those shifts, so it is not flagged.
  EXPECT_FALSE(noted(vorbr::detect(x)));
}

TEST(LongMemory, TheSameOnAnyTeam) {
  // Long enough for the lags to be shared out, with segments.
  const int n = 100000;
  std::vector<double> x = fractional(n, 0.3, 5);
  std::vector<int> rnk(static_cast<std::size_t>(n) + 1);
  vorbr::engine::rank_with_random_ties(x.data(), n, rnk);
  const std::vector<int> points = {20001, 70001};
  const auto one = vorbr::engine::check_long_memory(rnk.data(), n, points, 0.2, 1);
  ASSERT_TRUE(one.checked);
  for (int threads : {3, 15}) {
    const auto team = vorbr::engine::check_long_memory(rnk.data(), n, points, 0.2, threads);
    EXPECT_EQ(std::memcmp(&team.z, &one.z, sizeof one.z), 0) << threads;
    EXPECT_EQ(std::memcmp(&team.excess, &one.excess, sizeof one.excess), 0) << threads;
  }
}

TEST(LongMemory, OnlyCalibratedAnswersOfLongEnoughSeries) {
  const std::vector<double> x = fractional(10000, 0.4, 1);
  vorbr::Options given;
  given.selection = VORBR_SELECT_PENALTY;
  given.penalty = 0.05;
  EXPECT_FALSE(noted(vorbr::detect(x, given)));
  const std::vector<double> shorter(x.begin(), x.begin() + 99);
  EXPECT_FALSE(noted(vorbr::detect(shorter)));
}

}  // namespace

namespace {

TEST(LongMemory, SeriesThatWanderAreNamedWhenTheyGetChanges) {
  // A random walk, a slow sine and a straight line have no stationary
  // level: the default keeps the changes the last AR(1) row allows (a
  // level that moves for good is a change of distribution), and never
  // without saying that the series wanders.
  Noise noise{5};
  for (int n : {500, 3000}) {
    std::vector<double> walk(static_cast<std::size_t>(n)), sine(walk.size()), line(walk.size());
    double v = 0;
    for (int t = 0; t < n; ++t) {
      walk[static_cast<std::size_t>(t)] = v += noise.normal();
      sine[static_cast<std::size_t>(t)] = std::sin(t / (n / 8.0));
      line[static_cast<std::size_t>(t)] = t;
    }
    for (const auto& x : {walk, sine, line}) {
      const vorbr::Result r = vorbr::detect(x);
      if (r.change_points.empty()) continue;
      EXPECT_NE(r.penalty_source.find("wanders like a random walk"), std::string::npos)
          << n << ": " << r.penalty_source;
    }
  }
}

}  // namespace

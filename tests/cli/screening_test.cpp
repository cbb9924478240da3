// The screen's sliding update must give, at every position, exactly what
// comparing the two windows from scratch gives; its candidates must keep
// their spacing and budget and sit on the changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "screening.hpp"

namespace vorbr::cli {
namespace {

std::vector<double> draw(std::size_t n, int levels, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<double> x(n);
  for (auto& v : x)
    v = levels > 0 ? static_cast<double>(gen() % levels) : static_cast<double>(gen()) / 4e9;
  return x;
}

TEST(Screening, SlidingWindowsAgreeWithWindowsFromScratch) {
  struct Case {
    std::size_t n, window;
    int levels;
  };
  // Continuous values, heavy ties, windows that fit many times, once,
  // barely (n = 2w) and not at all (every position clipped).
  const Case cases[] = {{500, 20, 0}, {500, 20, 3}, {301, 37, 0}, {80, 40, 5},
                        {79, 40, 0},  {60, 100, 2}, {2, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "n=" << c.n << " window=" << c.window << " levels=" << c.levels);
    const auto x = draw(c.n, c.levels, static_cast<std::uint32_t>(c.n * 31 + c.window));
    int distinct = 0;
    const auto ranks = dense_ranks(x, distinct);
    const auto stat = scan_statistic(ranks, distinct, c.window);
    ASSERT_EQ(stat.size(), c.n + 1);
    for (std::size_t t = 2; t <= c.n; ++t)
      ASSERT_EQ(stat[t], window_statistic(ranks, t, c.window)) << "t=" << t;
  }
}

TEST(Screening, DistanceOfKnownWindows) {
  // Left {1, 2}, right {3, 4}: the distributions do not overlap, D = 1,
  // scaled by sqrt(2 * 2 / 4) = 1. Equal windows give 0.
  const std::vector<int> apart{0, 1, 2, 3};
  EXPECT_DOUBLE_EQ(window_statistic(apart, 3, 2), 1.0);
  const std::vector<int> same{0, 1, 0, 1};
  EXPECT_DOUBLE_EQ(window_statistic(same, 3, 2), 0.0);
}

TEST(Screening, CandidatesKeepSpacingBudgetAndFindTheChanges) {
  // Level 0, a jump in spread at 3001, a jump in level at 6001.
  std::mt19937 gen(5);
  std::normal_distribution<double> normal;
  std::vector<double> x;
  for (int i = 0; i < 9000; ++i)
    x.push_back(i < 3000 ? normal(gen) : i < 6000 ? 4 * normal(gen) : 3 + normal(gen));
  const ScreenPlan plan = plan_screen(x.size(), 7);
  EXPECT_EQ(plan.window, 190u);   // ceil(2 sqrt(9000))
  EXPECT_EQ(plan.budget, 1054u);  // floor(sqrt(1e10 / 9000))
  const auto cand = screen_candidates(x, plan);
  ASSERT_FALSE(cand.empty());
  EXPECT_LE(cand.size(), plan.budget);
  EXPECT_GE(cand.front(), 8);
  EXPECT_LE(cand.back(), 9000 - 7 + 1);
  for (std::size_t i = 1; i < cand.size(); ++i) EXPECT_GE(cand[i] - cand[i - 1], 7);
  for (int change : {3001, 6001}) {
    const bool near =
        std::any_of(cand.begin(), cand.end(), [&](int p) { return std::abs(p - change) <= 3; });
    EXPECT_TRUE(near) << change;
  }
  // A smaller budget keeps the strongest: the positions next to the changes.
  ScreenPlan tight = plan;
  tight.budget = 2;
  const auto two = screen_candidates(x, tight);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0], 3001, 30);
  EXPECT_NEAR(two[1], 6001, 30);
}

TEST(Screening, PlanFollowsTheDocumentedRule) {
  struct Case {
    std::size_t n, min_size, window, budget;
  };
  const Case cases[] = {
      {100000, 5, 633, 316}, {200, 5, 29, 199}, {200, 40, 40, 199}, {12, 1, 3, 11}, {1, 5, 5, 0}};
  for (const Case& c : cases) {
    const ScreenPlan p = plan_screen(c.n, c.min_size);
    EXPECT_EQ(p.window, c.window) << c.n;
    EXPECT_EQ(p.budget, c.budget) << c.n;
  }
}

}  // namespace
}  // namespace vorbr::cli

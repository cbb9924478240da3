// The screen's sliding update must give, at every position, exactly what
// comparing the two windows from scratch gives, whatever the thread count;
// its candidates must keep their spacing and budget and sit on the changes,
// including when the series is mostly ties (ranked by the library).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "candidates/screen.hpp"
#include "every_scale_reference.hpp"
#include "run/progress.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr::engine {
namespace {

// rnk[1..n], a random permutation of 1..n.
std::vector<int> permutation(int n, std::uint32_t seed) {
  std::vector<int> rnk(static_cast<std::size_t>(n) + 1, 0);
  std::iota(rnk.begin() + 1, rnk.end(), 1);
  std::mt19937 gen(seed);
  std::shuffle(rnk.begin() + 1, rnk.end(), gen);
  return rnk;
}

TEST(Screen, SlidingWindowsAgreeWithWindowsFromScratch) {
  struct Case {
    int n, window;
  };
  // Windows that fit many times, once, barely (n = 2w), not at all (every
  // position clipped), and enough positions for several chunks.
  const Case cases[] = {{500, 20}, {301, 37}, {80, 40},  {79, 40},     {60, 100},
                        {2, 1},    {3, 1},    {5000, 9}, {20000, 141}, {140000, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " window=" << c.window);
    const auto rnk = permutation(c.n, static_cast<std::uint32_t>(c.n * 31 + c.window));
    const auto one = screen_statistic(rnk.data(), c.n, c.window, 1);
    const auto many = screen_statistic(rnk.data(), c.n, c.window, 5);
    ASSERT_EQ(one.size(), static_cast<std::size_t>(c.n) + 1);
    ASSERT_EQ(one, many);
    for (int t = 2; t <= c.n; ++t)
      ASSERT_EQ(one[static_cast<std::size_t>(t)], window_statistic(rnk.data(), c.n, t, c.window))
          << "t=" << t;
  }
}

TEST(Screen, TiedValuesCountAsEqualWhateverTheirOrder) {
  // Three or four distinct values: the ranks break ties by position, the
  // statistic must still equal the one on ranks where ties are equal.
  for (int n : {300, 150000}) {
    std::mt19937 gen(static_cast<std::uint32_t>(n));
    std::vector<double> x(static_cast<std::size_t>(n));
    for (auto& v : x) v = static_cast<double>(gen() % (n > 1000 ? 4 : 3));
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int i, int j) { return x[i] < x[j]; });
    std::vector<int> rnk(static_cast<std::size_t>(n) + 1), tied(static_cast<std::size_t>(n) + 1);
    for (int k = 0; k < n; ++k) {
      const int i = order[static_cast<std::size_t>(k)];
      rnk[static_cast<std::size_t>(i) + 1] = k + 1;
      const bool same = k > 0 && x[order[static_cast<std::size_t>(k) - 1]] == x[i];
      tied[static_cast<std::size_t>(i) + 1] =
          same ? tied[order[static_cast<std::size_t>(k) - 1] + 1] : k + 1;
    }
    const int w = n > 1000 ? 9 : 20;
    const auto stat = screen_statistic(rnk.data(), n, w, 4, nullptr, x.data());
    // Without ranks each chunk orders its observations by value: the same.
    ASSERT_EQ(stat, screen_statistic(nullptr, n, w, 3, nullptr, x.data()));
    ASSERT_EQ(screen_candidates(rnk.data(), n, 5, 2, nullptr, x.data()),
              screen_candidates(nullptr, n, 5, 4, nullptr, x.data()));
    for (int t = 2; t <= n; ++t)
      ASSERT_EQ(stat[static_cast<std::size_t>(t)], window_statistic(tied.data(), n, t, w))
          << "n=" << n << " t=" << t;
  }
  // A constant series has nothing to screen.
  const std::vector<double> flat(5000, 1.5);
  EXPECT_TRUE(vorbr::candidates_screen(flat, 5).empty());
}

// The screen at every scale, shared out over threads and seeking each
// scale's peaks share by share, gives the positions and strengths of the
// plain serial screen it replaced, to the bit: on noise with changes near
// and far apart (small and large windows), mostly ties, sorted, reversed
// and organ-pipe input (plateaus of equal statistic), a series too short
// for a full window, more peaks than the budget, and without the ranks.
TEST(Screen, EveryScaleMatchesTheSerialScreen) {
  struct Case {
    const char* name;
    int n;
    int kind;  // 0 noise with steps every `every`, 1 four values, 2 rising, 3 falling, 4 organ
    int every;
    double shift;
  };
  const Case cases[] = {{"two steps", 40000, 0, 13000, 2.0},   {"many steps", 30011, 0, 150, 2.0},
                        {"dense, budget", 100000, 0, 20, 3.0}, {"ties", 20000, 1, 0, 0.0},
                        {"rising", 30000, 2, 0, 0.0},          {"falling", 9000, 3, 0, 0.0},
                        {"organ pipe", 25001, 4, 0, 0.0},      {"short", 40, 0, 15, 2.0},
                        {"calm", 200000, 0, 1 << 30, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 gen(static_cast<std::uint64_t>(c.n));
    std::normal_distribution<double> noise;
    std::vector<double> x(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) {
      double& v = x[static_cast<std::size_t>(i)];
      switch (c.kind) {
        case 0:
          v = (i / c.every % 2) * c.shift + noise(gen);
          break;
        case 1:
          v = static_cast<double>(gen() % 4) + (i > c.n / 2 ? 1 : 0);
          break;
        case 2:
          v = i;
          break;
        case 3:
          v = -i;
          break;
        default:
          v = std::min(i, c.n - 1 - i);
          break;
      }
    }
    std::vector<int> order(x.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
    std::vector<int> rnk(x.size() + 1);
    for (std::size_t k = 0; k < order.size(); ++k) rnk[order[k] + 1] = static_cast<int>(k + 1);
    for (const int* r : {static_cast<const int*>(rnk.data()), static_cast<const int*>(nullptr)}) {
      const EveryScaleScreen old = vorbr_reference::every_scale_reference(r, c.n, 5, x.data());
      for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << "threads=" << threads << " ranks=" << (r != nullptr));
        const EveryScaleScreen now = screen_every_scale(r, c.n, 5, threads, nullptr, x.data());
        EXPECT_EQ(now.positions, old.positions);
        EXPECT_EQ(now.strength, old.strength);
        EXPECT_EQ(now.budget_reached, old.budget_reached);
      }
    }
  }
}

TEST(Screen, DistanceOfKnownWindows) {
  // Left {1, 2}, right {3, 4}: the distributions do not overlap, D = 1,
  // scaled by sqrt(2 * 2 / 4) = 1. Interleaved windows give D = 1/2.
  const std::vector<int> apart{0, 1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(window_statistic(apart.data(), 4, 3, 2), 1.0);
  const std::vector<int> mixed{0, 1, 3, 2, 4};
  EXPECT_DOUBLE_EQ(window_statistic(mixed.data(), 4, 3, 2), 0.5);
}

TEST(Screen, PlanFollowsTheDocumentedRule) {
  struct Case {
    int n, min_size, window, budget;
  };
  const Case cases[] = {
      {1000000, 5, 2000, 21}, {10000000, 5, 6325, 23}, {100000, 5, 633, 31}, {10000, 5, 200, 100},
      {200, 5, 29, 199},      {200, 40, 40, 199},      {12, 1, 3, 11},       {1, 5, 5, 0}};
  for (const Case& c : cases) {
    const ScreenPlan p = screen_plan(c.n, c.min_size);
    EXPECT_EQ(p.window, c.window) << c.n;
    EXPECT_EQ(p.budget, c.budget) << c.n;
  }
}

// Ranks of x as a library call makes them for the screen.
std::vector<double> series(int n, std::uint32_t seed, double (*at)(std::mt19937&, int i)) {
  std::mt19937 gen(seed);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = at(gen, i);
  return x;
}

TEST(Screen, CandidatesKeepSpacingAndBudgetAndFindTheChanges) {
  struct Case {
    const char* name;
    int n, min_size;
    std::vector<int> changes;
    double (*at)(std::mt19937&, int i);
  };
  static std::normal_distribution<double> normal;
  const Case cases[] = {
      {"spread at 3001, level at 6001",
       9000,
       7,
       {3001, 6001},
       [](std::mt19937& g, int i) {
         return i < 3000 ? normal(g) : i < 6000 ? 4 * normal(g) : 3 + normal(g);
       }},
      {"level at 40001, spread at 70001",
       100000,
       5,
       {40001, 70001},
       [](std::mt19937& g, int i) {
         return (i < 40000 ? 0.0 : 1.0) + (i < 70000 ? 1 : 2) * normal(g);
       }},
      // Three levels only: nearly every value is tied with a third of the series.
      {"ties, level at 2501",
       5000,
       5,
       {2501},
       [](std::mt19937& g, int i) {
         return std::round(std::clamp((i < 2500 ? 0.0 : 1.2) + normal(g), -1.0, 1.0));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto x = series(c.n, 5, c.at);
    const auto cand = vorbr::candidates_screen(x, c.min_size);
    const ScreenPlan plan = screen_plan(c.n, c.min_size);
    ASSERT_FALSE(cand.empty());
    EXPECT_LE(static_cast<int>(cand.size()), plan.budget);
    EXPECT_GE(cand.front(), c.min_size + 1);
    EXPECT_LE(cand.back(), c.n - c.min_size + 1);
    for (std::size_t i = 1; i < cand.size(); ++i) EXPECT_GE(cand[i] - cand[i - 1], c.min_size);
    for (int change : c.changes) {
      const bool near = std::any_of(cand.begin(), cand.end(),
                                    [&](int p) { return std::abs(p - change) <= c.n / 200; });
      EXPECT_TRUE(near) << change;
    }
    // The detection itself then finds the changes among them (the module's
    // selection, used here, is not made for heavy ties).
    if (c.n == 5000) continue;
    const vorbr::Result r = vorbr::detect(x, cand, vorbr::Options::module(10, 2));
    ASSERT_TRUE(r.selected);
    ASSERT_EQ(r.change_points.size(), c.changes.size());
    for (std::size_t k = 0; k < c.changes.size(); ++k)
      EXPECT_NEAR(r.change_points[k], c.changes[k], c.n / 200);
  }
}

TEST(Screen, SameCandidatesWhateverTheThreads) {
  const auto rnk = permutation(300000, 9);
  const auto one = screen_candidates(rnk.data(), 300000, 5, 1);
  EXPECT_EQ(one, screen_candidates(rnk.data(), 300000, 5, 3));
  EXPECT_EQ(one, screen_candidates(rnk.data(), 300000, 5, 8));
  EXPECT_EQ(one, screen_candidates(rnk.data(), 300000, 5, 15));
}

TEST(Screen, TooShortOrNoBudgetGivesNothing) {
  const auto rnk = permutation(9, 1);
  EXPECT_TRUE(screen_candidates(rnk.data(), 9, 5, 1).empty());  // n < 2 min_size
  EXPECT_TRUE(screen_candidates(rnk.data(), 1, 1, 1).empty());
  // Budget n - 1: every position where the windows differ.
  const auto stat = screen_statistic(rnk.data(), 9, screen_plan(9, 1).window);
  EXPECT_EQ(screen_candidates(rnk.data(), 9, 1, 1).size(),
            static_cast<std::size_t>(
                std::count_if(stat.begin() + 2, stat.end(), [](double s) { return s > 0; })));
}

TEST(Screen, CInterfaceChecksItsArguments) {
  vorbr_error err{};
  const double bad[] = {1.0, NAN, 2.0};
  EXPECT_EQ(vorbr_candidates_screen(bad, 3, 0, nullptr, 0, &err), static_cast<size_t>(-1));
  EXPECT_EQ(err.status, VORBR_INVALID_ARGUMENT);
  EXPECT_STREQ(err.message, "x[1] is not a number");
  const double inf[] = {1.0, 2.0, INFINITY};
  EXPECT_EQ(vorbr_candidates_screen(inf, 3, 0, nullptr, 0, &err), static_cast<size_t>(-1));
  EXPECT_EQ(vorbr_candidates_screen(nullptr, 3, 0, nullptr, 0, &err), static_cast<size_t>(-1));
  const double ok[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(vorbr_candidates_screen(ok, 8, -1, nullptr, 0, &err), static_cast<size_t>(-1));
  EXPECT_EQ(vorbr_candidates_screen(ok, 8, 0, nullptr, 4, &err), static_cast<size_t>(-1));
  EXPECT_EQ(vorbr_candidates_screen(nullptr, 0, 0, nullptr, 0, &err), 0u);
  EXPECT_EQ(err.status, VORBR_OK);
  // A first call sizes the buffer, a second fills a part of it.
  const size_t count = vorbr_candidates_screen(ok, 8, 1, nullptr, 0, &err);
  ASSERT_EQ(count, 7u);  // rising values: every window differs
  int out[3] = {0, 0, 0};
  EXPECT_EQ(vorbr_candidates_screen(ok, 8, 1, out, 3, &err), count);
  EXPECT_EQ(out[0], 2);
}

// What a caller's progress function hears.
struct Heard {
  std::vector<std::string> phases;
  std::vector<double> fractions;
};

TEST(Progress, FractionNeverDecreasesAndEndsAtOne) {
  const auto x = series(50000, 3, [](std::mt19937& g, int i) {
    return (i < 20000 ? 0.0 : 1.0) + std::normal_distribution<double>()(g);
  });
  const auto flat =
      series(50000, 4, [](std::mt19937& g, int) { return std::normal_distribution<double>()(g); });
  // The module's selection (it ranks again to score) and the library's;
  // the default rule screens again at every scale and searches, unless
  // the first search found no change.
  struct Case {
    int rule;
    bool module;
    const std::vector<double>& x;
    std::vector<std::string> phases;
  };
  const Case cases[] = {
      {VORBR_CANDIDATES_SCREEN,
       true,
       x,
       {"ranking", "screening", "ranking", "scoring", "searching"}},
      {VORBR_CANDIDATES_GRID, true, x, {"ranking", "scoring", "searching"}},
      {VORBR_CANDIDATES_SCREEN, false, x, {"ranking", "screening", "scoring", "searching"}},
      {VORBR_CANDIDATES_MULTISCALE,
       false,
       x,
       {"ranking", "screening", "scoring", "searching", "screening", "searching"}},
      {VORBR_CANDIDATES_MULTISCALE, false, flat, {"ranking", "screening", "scoring", "searching"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Heard heard;
    vorbr::Options o = c.module ? vorbr::Options::module(10, 3) : vorbr::Options();
    o.threads = 3;
    o.candidates = c.rule;
    o.grid_step = 500;
    o.progress_data = &heard;
    o.progress = [](void* data, const char* phase, double fraction) {
      auto* h = static_cast<Heard*>(data);
      if (h->phases.empty() || h->phases.back() != phase) h->phases.push_back(phase);
      h->fractions.push_back(fraction);
    };
    const vorbr::Result r = vorbr::detect(c.x, o);
    if (&c.x == &x) EXPECT_TRUE(r.selected);
    ASSERT_FALSE(heard.fractions.empty());
    EXPECT_TRUE(std::is_sorted(heard.fractions.begin(), heard.fractions.end()));
    EXPECT_GE(heard.fractions.front(), 0.0);
    EXPECT_EQ(heard.fractions.back(), 1.0);
    EXPECT_EQ(heard.phases, c.phases);
  }
}

TEST(Progress, ReporterKeepsPhasesInOrderAndRevisesOnlyWhatIsAhead) {
  Heard heard;
  WorkPlan plan;
  plan.add(Phase::ranking, 1);
  plan.add(Phase::screening, 1);
  plan.add(Phase::ranking, 2);
  plan.add(Phase::scoring, 4);
  Progress p(
      [](void* data, const char* phase, double fraction) {
        auto* h = static_cast<Heard*>(data);
        h->phases.push_back(phase);
        h->fractions.push_back(fraction);
      },
      &heard, plan);
  p.report(Phase::ranking, 1, 2);
  EXPECT_DOUBLE_EQ(heard.fractions.back(), 0.0625);
  p.report(Phase::screening, 1, 1);
  EXPECT_DOUBLE_EQ(heard.fractions.back(), 0.25);
  p.report(Phase::searching, 1, 1);  // not planned: dropped
  p.revise(Phase::screening, 100);   // already reached: unchanged
  p.report(Phase::ranking, 1, 2);    // the second ranking step
  EXPECT_DOUBLE_EQ(heard.fractions.back(), 0.375);
  p.revise(Phase::scoring, 0);  // fewer candidates than planned: done sooner
  p.report(Phase::ranking, 1, 1);
  EXPECT_DOUBLE_EQ(heard.fractions.back(), 1.0);
  p.report(Phase::scoring, 0, 1);
  EXPECT_EQ(heard.phases.back(), "scoring");
  EXPECT_TRUE(std::is_sorted(heard.fractions.begin(), heard.fractions.end()));
}

}  // namespace
}  // namespace vorbr::engine

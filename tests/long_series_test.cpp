// Long series with many changes: the pruned search against the full
// table, the screen at every scale, and the multiscale rule end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "call/score_stretches.hpp"
#include "candidates/screen.hpp"
#include "costs/boundaries.hpp"
#include "costs/precise_entropy_cost.hpp"
#include "search/least_cost_table.hpp"
#include "search/pruned_search.hpp"
#include "search/split_gain_bound.hpp"
#include "selection/multiscale_answer.hpp"
#include "selection/multiscale_confirmation.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using namespace vorbr::engine;

// Levels alternating 0 and `shift`, a change every `every` observations,
// normal noise.
std::vector<double> alternating(int n, int every, double shift, std::uint32_t seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = (i / every % 2) * shift + noise(gen);
  return x;
}

// rnk[1..n], ties (none here) by position.
std::vector<int> ranks_of(const std::vector<double>& x) {
  std::vector<int> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
  std::vector<int> rnk(x.size() + 1);
  for (std::size_t k = 0; k < order.size(); ++k) rnk[order[k] + 1] = static_cast<int>(k + 1);
  return rnk;
}

TEST(LongSeries, PrunedSearchFindsTheTablesPenalisedOptimum) {
  // Every position a candidate, or every third; the penalty from none to
  // far above any gain; min_size 1 and larger (pruning must wait until a
  // dropped start can no longer close a short last segment).
  struct Case {
    int n, every, step, min_size;
    double shift, penalty;
  };
  const Case cases[] = {
      {120, 30, 1, 1, 1.5, 0.0},   {120, 30, 1, 1, 1.5, 0.02},  {150, 25, 1, 5, 1.0, 0.01},
      {200, 40, 3, 7, 2.0, 0.005}, {160, 16, 1, 3, 1.0, 0.003}, {90, 90, 1, 2, 0.0, 0.01},
      {100, 20, 2, 5, 1.0, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " step " << c.step << " min_size "
                                      << c.min_size << " penalty " << c.penalty);
    const std::vector<double> x = alternating(c.n, c.every, c.shift, 7u + c.n);
    std::vector<int> rnk = ranks_of(x);
    std::vector<int> cand;
    for (int p = 2; p <= c.n; p += c.step) cand.push_back(p);
    const Boundaries bounds(c.n, static_cast<int>(cand.size()), cand.data());
    const std::int64_t side = bounds.count() - 1;
    std::vector<double> costs(static_cast<std::size_t>(side * side));
    const CostSink sink{costs.data(), side, side};
    ASSERT_TRUE(score_stretches(rnk.data(), c.n, bounds, sink, ScoringOptions{}));
    for (int b = 1; b < bounds.count(); ++b)
      for (int a = 0; a < b; ++a)
        if (bounds.position[b] - bounds.position[a] < c.min_size)
          sink.at(a, b) = std::numeric_limits<double>::infinity();
    LeastCostTable table(sink, bounds.count());
    table.extend(bounds.count() - 2, 1);
    std::vector<double> total;
    for (int k = 0; k <= table.most_changes(); ++k) total.push_back(table.total(k));
    const int k = PenaltyPath(total).pick(c.penalty);
    std::vector<int> want;
    for (int b : table.cut_boundaries(k)) want.push_back(bounds.position[b]);

    std::vector<int> positions;
    for (int p : cand) positions.push_back(p - 1);
    for (int threads : {1, 3}) {
      PrunedSearch search(rnk.data(), c.n, threads);
      // A search keeps what it scored for the next over the same
      // boundaries, and a refinement its answer: first another penalty,
      // and another answer refined, so that the search below starts from
      // what they left.
      PenalisedAnswer before = search.search(positions, c.min_size, 3.0 * c.penalty + 0.004);
      search.refine(before, c.min_size, 8);
      const PenalisedAnswer got = search.search(positions, c.min_size, c.penalty);
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.cuts, want);
      EXPECT_NEAR(got.cost, total[static_cast<std::size_t>(k)], 1e-12);
      // Refining never raises the cost, and keeps min_size.
      PenalisedAnswer refined = got;
      search.refine(refined, c.min_size, 8);
      EXPECT_LE(refined.cost, got.cost + 1e-12);
      PrunedSearch fresh(rnk.data(), c.n, threads);
      PenalisedAnswer again = got;
      fresh.refine(again, c.min_size, 8);
      EXPECT_EQ(refined.cuts, again.cuts);
      EXPECT_EQ(refined.cost, again.cost);
      int previous = 0;
      for (int cut : refined.cuts) {
        EXPECT_GE(cut - previous, c.min_size);
        previous = cut;
      }
      EXPECT_GE(c.n - previous, c.min_size);
    }
  }
}

// The least penalised cost over every start, with the search's own costs
// and its order of starts on ties: what the search must give bit for bit
// whatever it leaves unscored.
PenalisedAnswer every_start(PrunedSearch& search, int n, const std::vector<int>& positions, int m,
                            double penalty) {
  std::vector<int> pos{0};
  for (int p : positions)
    if (p > pos.back() && p < n) pos.push_back(p);
  pos.push_back(n);
  const int last = static_cast<int>(pos.size()) - 1;
  std::vector<double> best(pos.size(), std::numeric_limits<double>::infinity());
  std::vector<int> from(pos.size(), 0);
  best[0] = 0.0;
  for (int b = 1; b <= last; ++b)
    for (int a = 0; a < b; ++a) {
      if (pos[b] - pos[a] < m || std::isinf(best[a]) || (a > 0 && n - pos[a] < m)) continue;
      const double sum = best[a] + search.cost(pos[a], pos[b]) + penalty;
      if (sum < best[b]) {
        best[b] = sum;
        from[b] = a;
      }
    }
  PenalisedAnswer answer;
  if (std::isinf(best[last])) return answer;
  answer.found = true;
  for (int b = from[last]; b > 0; b = from[b]) answer.cuts.insert(answer.cuts.begin(), pos[b]);
  answer.cost = best[last] - static_cast<double>(answer.cuts.size() + 1) * penalty;
  return answer;
}

TEST(LongSeries, PrunedSearchLeavesUnscoredOnlyStartsThatLose) {
  // Long stretches without a change among many positions (where starts
  // are bounded rather than scored), clusters of positions at each change
  // (near twins of the winner), ties, min_size; penalties about what the
  // selection calibrates, and a few times less.
  struct Case {
    int n, every, step, min_size;
    double shift;
    int decimals;  // values rounded: ties
  };
  const Case cases[] = {
      {4000, 4000, 40, 1, 0.0, 6}, {4000, 1500, 40, 5, 1.0, 6},  {5000, 1000, 50, 30, 0.8, 1},
      {3000, 700, 20, 2, 1.5, 0},  {6000, 6000, 60, 60, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " every " << c.every << " min_size "
                                      << c.min_size << " decimals " << c.decimals);
    std::vector<double> x = alternating(c.n, c.every, c.shift, 100u + c.n);
    const double scale = std::pow(10.0, c.decimals);
    for (double& v : x) v = std::round(v * scale) / scale;
    // Ties by position, as the library breaks them.
    const std::vector<int> rnk = ranks_of(x);
    std::vector<int> positions;
    for (int p = c.step; p < c.n; p += c.step) positions.push_back(p);
    for (int t = c.every; t < c.n; t += c.every)
      for (int d : {-7, -3, -1, 1, 2, 5})
        if (t + d > 0 && t + d < c.n) positions.push_back(t + d);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    for (int threads : {1, 3}) {
      PrunedSearch search(rnk.data(), c.n, threads);
      PrunedSearch plain(rnk.data(), c.n, 1);
      const double whole = search.cost(0, c.n);
      for (double penalty : {0.02 * whole / c.n * 100, 0.004 * whole / c.n * 100}) {
        const PenalisedAnswer want = every_start(plain, c.n, positions, c.min_size, penalty);
        const PenalisedAnswer got = search.search(positions, c.min_size, penalty);
        ASSERT_EQ(got.found, want.found);
        EXPECT_EQ(got.cuts, want.cuts) << "penalty " << penalty;
        EXPECT_EQ(got.cost, want.cost) << "penalty " << penalty;
      }
    }
  }
}

// What a cut gains, bounded from above and below from the counts of the
// runs of ranks alone, holds the gain the costs give between the bounds:
// stretches long and short, cuts near an end and in the middle, ties.
TEST(LongSeries, SplitGainBoundsHoldTheGain) {
  for (int decimals : {6, 0}) {
    const int n = 30000;
    std::vector<double> x = alternating(n, 9000, 0.7, 5u);
    for (double& v : x) v = std::round(v * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
    const std::vector<int> rnk = ranks_of(x);
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) order[static_cast<std::size_t>(rnk[i] - 1)] = i;
    const std::vector<int> pos = {0, 3, 50, 4000, 8990, 9000, 9004, 17000, 29000, 29990, n};
    PrunedSearch search(rnk.data(), n, 2);
    ScoringOptions options;
    const PreciseEntropyCost::Shared shared(RankedSeries{n, rnk.data(), order.data()}, options);
    const SplitGainBound bound(order.data(), n, pos, shared.through.get(), shared.weight_exponent,
                               shared.j_log_j, 2);
    ASSERT_TRUE(bound.usable());
    // Planned for series too short to bound, or none at all, it takes little.
    for (std::int64_t few : {0, 1, 2}) EXPECT_LT(SplitGainBound::bytes(few, 6), 1024);
    const int last = static_cast<int>(pos.size()) - 1;
    for (int c = 0; c <= last; ++c)
      for (int a = c + 1; a <= last; ++a)
        for (int b = a + 1; b <= last; ++b) {
          SCOPED_TRACE(::testing::Message() << "decimals " << decimals << " stretch " << pos[c]
                                            << ".." << pos[b] << " cut " << pos[a]);
          const double gain = search.cost(pos[c], pos[b]) - search.cost(pos[c], pos[a]) -
                              search.cost(pos[a], pos[b]);
          const double above = bound.gain_at_most(c, a, b);
          EXPECT_GE(above, gain);
          EXPECT_TRUE(bound.gain_below(c, a, b, above * 1.001 + 1e-15));
          EXPECT_FALSE(bound.gain_below(c, a, b, gain));
          EXPECT_FALSE(bound.gain_above(c, a, b, gain + 1e-12));
          // Informative: where the cut is in the middle of a long part the
          // upper bound stays within a few times the gain.
          if (pos[a] - pos[c] > 1000 && pos[b] - pos[a] > 1000) {
            EXPECT_LT(above, 3.0 * gain + 1e-9);
          }
        }
  }
}

// A coarse scale places its peak for a change some way from it; as the
// change's nearest neighbour past the finest window it cuts the stretch
// the change's gain is measured on too short. Measured out to four times
// that window as well, the change keeps its gain, and a position inside
// a stretch without a change still gains next to nothing.
TEST(LongSeries, SplitGainsAreNotHiddenByACoarsePeakBesideTheChange) {
  const int n = 1000, t = 500, apart = 16;
  std::vector<double> x = alternating(n, t, 1.0, 11);
  const std::vector<int> rnk = ranks_of(x);
  PrunedSearch search(rnk.data(), n, 2);
  const double alone = search.split_gains({t}, apart)[0];
  EXPECT_NEAR(alone, search.cost(0, n) - search.cost(0, t) - search.cost(t, n), 1e-12);
  const std::vector<int> beside = {200, t, t + 20};
  const std::vector<double> nearest = search.split_gains(beside, apart);
  ASSERT_LT(nearest[1], 0.5 * alone);  // the fixture shows the fault
  const std::vector<double> wider = search.split_gains(beside, apart, 3);
  EXPECT_NEAR(wider[1], search.cost(200, n) - search.cost(200, t) - search.cost(t, n), 1e-12);
  EXPECT_GT(wider[1], 0.5 * alone);
  EXPECT_LT(wider[0], 0.1 * alone);
}

// The best cut of a stretch, every cut scored: the change inside it, the
// first of equal gains, none where min_size leaves no room, and the same
// on any number of threads.
TEST(LongSeries, BestSplitsTakeEachStretchsBestCut) {
  const int n = 600, min_size = 5;
  const std::vector<double> x = alternating(n, 150, 1.5, 21);
  const std::vector<int> rnk = ranks_of(x);
  const std::vector<std::pair<int, int>> stretches = {{0, 300},   {100, 230}, {160, 290},
                                                      {420, 429}, {420, 430}, {0, n}};
  PrunedSearch one(rnk.data(), n, 1), three(rnk.data(), n, 3);
  const std::vector<BestSplit> best = one.best_splits(stretches, min_size);
  const std::vector<BestSplit> shared = three.best_splits(stretches, min_size);
  ASSERT_EQ(best.size(), stretches.size());
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    const auto [a, b] = stretches[i];
    SCOPED_TRACE(::testing::Message() << "stretch " << a << " to " << b);
    BestSplit plain;
    for (int t = a + min_size; t <= b - min_size; ++t) {
      const double gain = one.cost(a, b) - one.cost(a, t) - one.cost(t, b);
      if (gain > plain.gain) plain = BestSplit{t, gain};
    }
    EXPECT_EQ(best[i].cut, plain.cut);
    EXPECT_NEAR(best[i].gain, plain.gain, 1e-12);
    EXPECT_EQ(shared[i].cut, best[i].cut);
    EXPECT_EQ(shared[i].gain, best[i].gain);
  }
  EXPECT_NEAR(best[1].cut, 150, 5);  // the change inside the stretch
  EXPECT_EQ(best[3].cut, -1);        // 9 observations: no cut 5 from both ends
  EXPECT_EQ(best[4].cut, 425);
}

// Deciding which positions gain more than a threshold from bounds where
// they settle it gives what the scored gains give: positions at a change,
// beside it, and in stretches without one; thresholds from none to far
// above any gain.
TEST(LongSeries, GainsAboveDecideAsTheScoredGains) {
  const int n = 40000;
  const std::vector<double> x = alternating(n, 10000, 0.6, 21);
  const std::vector<int> rnk = ranks_of(x);
  std::vector<int> positions;
  for (int p = 137; p < n; p += 1999) positions.push_back(p);
  for (int t : {10000, 20000, 30000})
    for (int d : {-40, -2, 0, 3, 25}) positions.push_back(t + d);
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  PrunedSearch search(rnk.data(), n, 3);
  std::vector<char> settled(positions.size(), 0);
  settled[3] = 1;
  for (int reaches : {1, 3}) {
    const std::vector<double> gain = search.split_gains(positions, 64, reaches);
    const double largest = *std::max_element(gain.begin(), gain.end());
    for (double least :
         {-1.0, 0.0, 1e-3 * largest, 0.1 * largest, 0.5 * largest, gain[10], 2.0 * largest}) {
      SCOPED_TRACE(::testing::Message() << "reaches " << reaches << " least " << least);
      const std::vector<char> above = search.gains_above(positions, 64, reaches, least, settled);
      for (std::size_t i = 0; i < positions.size(); ++i)
        EXPECT_EQ(static_cast<bool>(above[i]), !settled[i] && gain[i] > least)
            << "position " << positions[i];
    }
  }
}

TEST(LongSeries, ScreenAtEveryScaleIsSpreadAndFollowsTheEvidence) {
  const int n = 100000;
  auto spread_over = [&](const std::vector<int>& p) {
    for (int tenth = 0; tenth < 10; ++tenth) {
      const int lo = tenth * n / 10, hi = (tenth + 1) * n / 10;
      if (std::none_of(p.begin(), p.end(), [&](int t) { return t > lo && t <= hi; })) return false;
    }
    return true;
  };
  std::vector<double> rising(n), falling(n), organ(n);
  for (int i = 0; i < n; ++i) {
    rising[i] = i;
    falling[i] = -i;
    organ[i] = std::min(i, n - 1 - i);
  }
  for (const auto* x : {&rising, &falling, &organ}) {
    const std::vector<int> rnk = ranks_of(*x);
    const EveryScaleScreen s = screen_every_scale(rnk.data(), n, 5, 2, nullptr, x->data());
    EXPECT_TRUE(spread_over(s.positions));
    EXPECT_FALSE(s.budget_reached);
  }
  // 60 segments: a position within 5 of every change, the same on any
  // number of threads.
  const std::vector<double> steps = alternating(n, 1667, 1.5, 3);
  const std::vector<int> rnk = ranks_of(steps);
  const EveryScaleScreen s = screen_every_scale(rnk.data(), n, 5, 1, nullptr, steps.data());
  for (int c = 1667; c < n; c += 1667) {
    const auto near = std::lower_bound(s.positions.begin(), s.positions.end(), c + 1 - 5);
    EXPECT_TRUE(near != s.positions.end() && *near <= c + 1 + 5) << c + 1;
  }
  EXPECT_EQ(screen_every_scale(rnk.data(), n, 5, 4, nullptr, steps.data()).positions, s.positions);
  // Without a change only a few positions pass; with more peaks than the
  // budget the weakest go and the result says so.
  const std::vector<double> calm = alternating(n, n, 0.0, 5);
  const std::vector<int> calm_rnk = ranks_of(calm);
  EXPECT_LT(screen_every_scale(calm_rnk.data(), n, 5, 2, nullptr, calm.data()).positions.size(),
            100u);
  const std::vector<double> dense = alternating(n, 20, 3.0, 9);
  const std::vector<int> dense_rnk = ranks_of(dense);
  const EveryScaleScreen capped =
      screen_every_scale(dense_rnk.data(), n, 5, 2, nullptr, dense.data());
  EXPECT_TRUE(capped.budget_reached);
  EXPECT_EQ(static_cast<std::int64_t>(capped.positions.size()), screen_every_scale_budget(n));
  EXPECT_TRUE(spread_over(capped.positions));
}

TEST(LongSeries, MultiscaleFindsTheChangesTheScreenCapsAndDecidesAsTheScreen) {
  // 30 segments of 1.5 sd in 10^5 observations: the screen's few dozen
  // positions hold about half of the changes.
  const int n = 100000;
  const std::vector<double> x = alternating(n, n / 30 + 1, 1.5, 12);
  vorbr::Options o;
  o.threads = 4;
  const vorbr::Result r = vorbr::detect(x, o);
  EXPECT_EQ(r.candidate_rule, "multiscale");
  ASSERT_EQ(r.change_points.size(), 29u);
  for (int j = 1; j < 30; ++j)  // noise moves the least-cost place a little
    EXPECT_LE(std::abs(r.change_points[j - 1] - (j * (n / 30 + 1) + 1)), 12) << j;
  EXPECT_TRUE(std::includes(r.candidates.begin(), r.candidates.end(), r.change_points.begin(),
                            r.change_points.end()));
  EXPECT_FALSE(r.cap_reached);
  EXPECT_TRUE(r.costs.empty());
  EXPECT_THROW(r.cost(0, 1), std::out_of_range);
  // The screen's answer under the same penalty costs at least as much.
  vorbr::Options screen = o;
  screen.candidates = VORBR_CANDIDATES_SCREEN;
  const vorbr::Result s = vorbr::detect(x, screen);
  EXPECT_LT(s.change_points.size(), 29u);
  EXPECT_LE(r.criterion, s.criterion);

  // Without a change, the answer is the screen's at its share of alpha,
  // bit for bit; with a given number of changes, the screen's.
  const std::vector<double> calm = alternating(n, n, 0.0, 4);
  vorbr::Options share = screen;
  share.alpha = vorbr::engine::screen_decision_alpha(o.alpha);
  const vorbr::Result a = vorbr::detect(calm, o), b = vorbr::detect(calm, share);
  EXPECT_EQ(a.outcome, b.outcome);
  EXPECT_EQ(a.penalty, b.penalty);
  EXPECT_EQ(a.criterion, b.criterion);
  vorbr::Options two = o;
  two.selection = VORBR_SELECT_CHANGES;
  two.changes = 2;
  EXPECT_EQ(vorbr::detect(x, two).candidate_rule, "screen");
}

TEST(LongSeries, AddedChangesStandOnlyWhereTheirStretchHoldsThem) {
  // 4000 observations, a shift of 2 sd at 2001 (decided: kept untested)
  // and, in the second case, back at 3001. A cut without a change, alone
  // or as a bump's two ends, goes; a true one stays, on any threads.
  struct Case {
    bool back;  // the level returns at 3001
    std::vector<int> cuts, kept;
  };
  const std::vector<Case> cases{{false, {2000, 3000}, {2000}},
                                {true, {2000, 3000}, {2000, 3000}},
                                {false, {2000, 2900, 3100}, {2000}},
                                {true, {2000, 2500, 3000}, {2000, 3000}},
                                {false, {1000, 2000}, {2000}}};
  const int n = 4000;
  StandaloneGains known[2];
  for (const Case& c : cases) {
    std::mt19937_64 gen(21);
    std::normal_distribution<double> noise;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      x[static_cast<std::size_t>(i)] =
          (i >= 2000 && (!c.back || i < 3000) ? 2.0 : 0.0) + noise(gen);
    const std::vector<int> rnk = ranks_of(x);
    ConfirmationPlan plan;
    plan.min_size = 5;
    plan.exempt_reach = 16;
    // The gains kept from one round to the next (and from case to case
    // of the same series, other cuts): the same answers as afresh.
    StandaloneGains& kept = known[c.back ? 1 : 0];
    for (StandaloneGains* gains : {static_cast<StandaloneGains*>(nullptr), &kept, &kept})
      for (int threads : {1, 3, 8}) {  // 8: more than one series' length at once
        std::vector<int> cuts = c.cuts;
        const bool dropped =
            confirm_added_changes(rnk.data(), n, cuts, {2001}, plan, threads, nullptr, gains);
        EXPECT_EQ(cuts, c.kept) << c.cuts.size() << " cuts, back " << c.back;
        EXPECT_EQ(dropped, c.kept.size() < c.cuts.size());
      }
  }
}

TEST(LongSeries, MultiscaleAddsNoChangeTheDataDoNotHold) {
  // Ten changes of half an sd in 10^5, evenly spaced. The screen's
  // penalty, calibrated for its few dozen positions, once let the search
  // among thousands add a change at 42914, 2,500 from the nearest true
  // one. Every change the first stage (the screen) did not find must now
  // pass a test of its own; the screen's own answer, false alarm and all,
  // is its calibration's.
  const int n = 100000, k = 10;
  std::mt19937_64 gen(1017);
  std::normal_distribution<double> noise;
  std::vector<int> truth;
  for (int i = 1; i <= k; ++i) truth.push_back(1 + i * n / (k + 1));
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 1, segment = 0; i <= n; ++i) {
    while (segment < k && i >= truth[static_cast<std::size_t>(segment)]) ++segment;
    x[static_cast<std::size_t>(i - 1)] = (segment % 2) * 0.5 + noise(gen);
  }
  vorbr::Options o;
  o.threads = 4;
  const vorbr::Result r = vorbr::detect(x, o);
  vorbr::Options screen = o;
  screen.candidates = VORBR_CANDIDATES_SCREEN;
  const vorbr::Result s = vorbr::detect(x, screen);
  EXPECT_EQ(r.candidate_rule, "multiscale");
  auto distance = [](int p, const std::vector<int>& to) {
    int nearest = INT_MAX;
    for (int t : to) nearest = std::min(nearest, std::abs(p - t));
    return nearest;
  };
  int found = 0;
  for (int p : r.change_points) {
    EXPECT_TRUE(distance(p, truth) <= 100 || distance(p, s.change_points) <= 16) << p;
    found += distance(p, truth) <= 100;
  }
  EXPECT_EQ(found, k);
}

}  // namespace

namespace {

using namespace vorbr::engine;

TEST(LongSeries, CloseChangesTheScreenAveragesAwayStillDecide) {
  // A one-sd change every 100: the screen's wide windows see alternating
  // levels as one. Where the screen alone finds no change, the default
  // still finds most of them; without changes (independent, or AR(1)
  // noise, whose lag-one structure decays) it says no change, as the
  // screen at its share of alpha does.
  struct Case {
    int every;   // 0: no change
    double rho;  // AR(1) noise
    std::uint32_t seed;
  };
  const std::vector<Case> cases{{100, 0.0, 8}, {100, 0.0, 15}, {0, 0.0, 7}, {0, 0.6, 9}};
  const int n = 20000;
  for (const Case& c : cases) {
    std::mt19937_64 gen(c.seed);
    std::normal_distribution<double> noise;
    std::vector<double> x(static_cast<std::size_t>(n));
    double v = noise(gen);
    for (int i = 0; i < n; ++i) {
      x[static_cast<std::size_t>(i)] = (c.every > 0 ? (i / c.every % 2) * 1.0 : 0.0) + v;
      v = c.rho * v + std::sqrt(1 - c.rho * c.rho) * noise(gen);
    }
    vorbr::Options o;
    o.threads = 3;
    vorbr::Options screen = o;
    screen.candidates = VORBR_CANDIDATES_SCREEN;
    screen.alpha = screen_decision_alpha(o.alpha);
    const vorbr::Result s = vorbr::detect(x, screen), r = vorbr::detect(x, o);
    SCOPED_TRACE(testing::Message() << "every " << c.every << " rho " << c.rho);
    EXPECT_EQ(r.candidate_rule, "multiscale");
    if (c.every == 0) {
      EXPECT_EQ(r.outcome, vorbr::Outcome::no_change);
      EXPECT_EQ(r.penalty, s.penalty);
      continue;
    }
    EXPECT_EQ(s.outcome, vorbr::Outcome::no_change);
    int found = 0;
    std::size_t j = 0;
    for (int p = c.every + 1; p <= n; p += c.every) {
      while (j < r.change_points.size() && r.change_points[j] < p - 5) ++j;
      found += j < r.change_points.size() && r.change_points[j] <= p + 5;
    }
    EXPECT_GE(found, 0.6 * (n / c.every - 1)) << r.change_points.size() << " found";
  }
}

// A test's gain, scored on the stretch's own ranks without the tables of a
// search over them, is the same bits as that search's costs: one cut and
// two, parts of one observation, short parts the cost sorts and long ones
// it sums point by point, the whole series, with its table of j ln j lent
// from a longer search and made on its own.
TEST(LongSeries, StandaloneGainIsTheCostsOfTheStretchRankedAmongItself) {
  const int n = 20000;
  const std::vector<int> rnk = ranks_of(alternating(n, 3000, 0.8, 17u));
  PrunedSearch lender(rnk.data(), n, 1);
  struct Case {
    int start, end;
    std::vector<int> cuts;
  };
  const std::vector<Case> cases = {
      {0, n, {9000}},           {0, n, {1}},          {0, n, {n - 1}},
      {2500, 3500, {3000}},     {100, 160, {101}},    {2990, 9010, {3000, 6000}},
      {0, 12000, {3000, 3001}}, {5000, 5002, {5001}}, {17000, 19999, {17010, 19990}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " cuts " << c.cuts.size()
                                      << " at " << c.cuts.front());
    const int e = c.end - c.start;
    // The stretch's ranks among itself, and a search over them.
    std::vector<int> order(static_cast<std::size_t>(e));
    std::iota(order.begin(), order.end(), c.start + 1);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return rnk[a] < rnk[b]; });
    std::vector<int> local(static_cast<std::size_t>(e) + 1);
    for (int k = 0; k < e; ++k) local[static_cast<std::size_t>(order[k] - c.start)] = k + 1;
    PrunedSearch own(local.data(), e, 1);
    double want = own.cost(0, e);
    int from = 0;
    for (int cut : c.cuts) {
      want -= own.cost(from, cut - c.start);
      from = cut - c.start;
    }
    want -= own.cost(from, e);
    want = std::max(0.0, want);
    EXPECT_EQ(standalone_gain(rnk.data(), c.start, c.cuts, c.end), want);
    EXPECT_EQ(standalone_gain(rnk.data(), c.start, c.cuts, c.end, lender.j_log_j()), want);
  }
}

TEST(LongSeries, AddedChangesAreHeldToHolmsLevelsOnceTheStrongPass) {
  // A staircase of 31 steps of 3 sd every 200, one of them (the 16th) only
  // delta high, with delta the first whose cut passes at alpha on its
  // stretch but not at alpha over the 31 tested: once the 30 strong ones
  // pass, it is held to alpha and stays; a fixed alpha over the family
  // would drop it.
  const int n = 6400, every = 200, steps = 31, weak = 15;
  CandidateRule all;
  all.kind = CandidateKind::all;
  const double lenient = table_penalty(2 * every, all, 5, 0.05).per_change,
               strict = table_penalty(2 * every, all, 5, 0.05 / steps).per_change;
  std::vector<int> cuts;
  for (int i = 1; i <= steps; ++i) cuts.push_back(i * every);
  bool tried = false;
  for (double delta = 0.2; delta < 1.5 && !tried; delta += 0.05) {
    std::mt19937_64 gen(31);
    std::normal_distribution<double> noise;
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const int step = i / every;
      x[static_cast<std::size_t>(i)] = 3.0 * step - (step > weak ? 3.0 - delta : 0.0) + noise(gen);
    }
    const std::vector<int> rnk = ranks_of(x);
    const double gain = standalone_gain(rnk.data(), cuts[weak - 1], {cuts[weak]}, cuts[weak + 1]);
    if (!(gain > lenient && gain <= strict)) continue;
    tried = true;
    ConfirmationPlan plan;
    plan.min_size = 5;
    plan.exempt_reach = 16;
    for (int threads : {1, 4}) {
      std::vector<int> kept = cuts;
      EXPECT_FALSE(confirm_added_changes(rnk.data(), n, kept, {}, plan, threads)) << delta;
      EXPECT_EQ(kept, cuts);
    }
  }
  EXPECT_TRUE(tried);
}

}  // namespace

// The library's selection: "no change" as an answer, min_size as a hard
// constraint, the path and its penalty ranges, growth of the segment cap,
// the options' checks, and answers that depend on the data alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call/detection_plan.hpp"
#include "costs/precise_entropy_cost.hpp"
#include "noise.hpp"
#include "ranks/library_ranks.hpp"
#include "ranks/segment_ranks.hpp"
#include "selection/dependence.hpp"
#include "selection/multiscale_answer.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "vorbr/vorbr.hpp"

namespace {

// Compares representations instead of values: 0.0 and -0.0 count as different here, and two NaNs
// with the same bits count as equal, the reverse of == in both cases.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using vorbr::testing::Noise;

// Lays the pieces end to end, each a count and a level. With sd 0 the levels come out exactly.
// Change points are 1-based and name the first observation of the new segment, so pieces of 10 and
// 10 change at 11.
std::vector<double> steps(const std::vector<std::pair<int, double>>& pieces, double sd,
                          std::uint64_t seed) {
  Noise noise{seed};
  std::vector<double> x;
  for (auto [count, level] : pieces)
    for (int i = 0; i < count; ++i) x.push_back(level + sd * noise.normal());
  return x;
}

vorbr::Options with_selection(int selection) {
  vorbr::Options o;
  o.selection = selection;
  return o;
}

// One row of the table below: a series, the outcome expected from default options, and the exact
// change points. The text in what labels failures and also picks out the row that gets an extra
// check.
struct Case {
  std::string what;
  std::vector<double> x;
  vorbr::Outcome outcome;
  std::vector<int> change_points;
};

TEST(Selection, DefaultsAnswerTheObviousCases) {
  const std::vector<Case> cases{
      {"constant", std::vector<double>(40, 2.5), vorbr::Outcome::no_change, {}},
      // Long enough to be screened: the screen finds no candidate in it.
      {"constant, screened", std::vector<double>(3000, 2.5), vorbr::Outcome::no_change, {}},
      {"ten ones then ten fives",
       steps({{10, 1.0}, {10, 5.0}}, 0.0, 1),
       vorbr::Outcome::changes,
       {11}},
      {"fifty threes then fifty fours",
       steps({{50, 3.0}, {50, 4.0}}, 0.0, 1),
       vorbr::Outcome::changes,
       {51}},
      {"four values without a pattern", {0.3, 0.1, 0.4, 0.2}, vorbr::Outcome::no_change, {}},
      {"clear mean shift", steps({{120, 0.0}, {80, 3.0}}, 1.0, 7), vorbr::Outcome::changes, {121}},
      {"single observation", {1.0}, vorbr::Outcome::not_searched, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vorbr::Result r = vorbr::detect(c.x);
    EXPECT_EQ(r.outcome, c.outcome) << r.penalty_source;
    EXPECT_EQ(r.change_points, c.change_points);
    // The result counts as selected only when change points were chosen; neither no_change nor
    // not_searched sets it.
    EXPECT_EQ(r.selected, c.outcome == vorbr::Outcome::changes);
    EXPECT_FALSE(r.cap_reached);
    // A constant series has no variation to measure dependence on, so the factor must be exactly
    // 1, meaning no adjustment.
    if (c.what == "constant") {
      EXPECT_EQ(r.dependence_factor, 1.0);
    }
    // This must stop the test on failure, because the check on the criterion indexes path[0].
    ASSERT_FALSE(r.path.empty());
    const std::size_t k = r.change_points.size();
    // path[k] holds the best cost with k change points, and the criterion adds the penalty once
    // per change point. With k = 0 the bare cost is used, since 0 * penalty would be NaN if the
    // penalty were NaN or infinite.
    EXPECT_TRUE(same_bits(r.criterion, k == 0 ? r.path[0].cost : r.path[k].cost + k * r.penalty));
  }
}

TEST(Selection, NothingToSearch) {
  const std::vector<double> x = steps({{10, 0.0}, {10, 4.0}}, 0.5, 3);
  // An empty list, a list of positions that cut nothing, and positions
  // that min_size forbids.
  for (const std::vector<int>& cand :
       {std::vector<int>{}, std::vector<int>{1, 21}, std::vector<int>{2, 3, 19, 20}}) {
    // With 20 observations the default min_size is 5. Position 1 is the start of the series and 21
    // lies past its end, while 2, 3, 19 and 20 would leave an end segment of 1 or 2 observations.
    const vorbr::Result r = vorbr::detect(x, cand);
    EXPECT_EQ(r.outcome, vorbr::Outcome::not_searched) << cand.size();
    EXPECT_TRUE(r.change_points.empty());
    // The list comes back as it was given, including positions that could not be used.
    EXPECT_EQ(r.candidates, cand);
    ASSERT_EQ(r.path.size(), 1u);  // the whole series' cost
    EXPECT_TRUE(std::isfinite(r.path[0].cost));
  }
}

TEST(Selection, GivenNumberOfChangesIsExact) {
  const std::vector<double> x = steps({{30, 0.0}, {30, 2.0}, {30, -1.0}}, 1.0, 11);
  // 90 observations with min_size 5 have room for 18 segments, so all counts up to 12 changes are
  // feasible, well past the two real ones.
  for (int k = 0; k <= 12; ++k) {
    vorbr::Options o = with_selection(VORBR_SELECT_CHANGES);
    o.changes = k;
    const vorbr::Result r = vorbr::detect(x, o);
    ASSERT_EQ(static_cast<int>(r.change_points.size()), k);
    // A fixed count needs no penalty, so the result reports NaN, and the criterion is the plain
    // path cost.
    EXPECT_TRUE(std::isnan(r.penalty));
    EXPECT_EQ(r.change_points, r.path[k].change_points);
    EXPECT_TRUE(same_bits(r.criterion, r.path[k].cost));
  }
  vorbr::Options o = with_selection(VORBR_SELECT_CHANGES);
  o.changes = 2;
  EXPECT_EQ(vorbr::detect(x, o).change_points, (std::vector<int>{31, 61}));
}

// Every segmentation the result holds keeps to min_size, and the cost of
// a stretch shorter than min_size reads +infinity.
void expect_min_size_kept(const vorbr::Result& r, std::size_t n) {
  // Walks the segments in order: one starting at start and ending before p holds p - start
  // observations. For points {31, 61} and n = 90 the lengths are 30, 30 and 91 - 61 = 30.
  auto check = [&](const std::vector<int>& points) {
    int start = 1;
    for (int p : points) {
      EXPECT_GE(p - start, r.min_size) << "segment " << start << ".." << p - 1;
      start = p;
    }
    // The last segment runs to n inclusive, hence the + 1. With no change points this checks the
    // whole series.
    EXPECT_GE(static_cast<int>(n) + 1 - start, r.min_size);
  };
  check(r.change_points);
  // A step with a non-finite cost is a count of changes that cannot be reached, so there is no
  // segmentation to check.
  for (const auto& step : r.path)
    if (std::isfinite(step.cost)) check(step.change_points);
  // Translates boundary numbers into counts of observations to the left: 0 for the start, c - 1
  // for a candidate c, and n for the end. Candidate 6, for instance, has 5 observations before it,
  // so cost(0, b) for that boundary covers observations 1..5.
  std::vector<int> position{0};
  for (int c : r.candidates) position.push_back(c - 1);
  position.push_back(static_cast<int>(n));
  for (std::size_t b = 1; b < r.boundary_count(); ++b)
    for (std::size_t a = 0; a < b; ++a)
      if (position[b] - position[a] < r.min_size)
        EXPECT_EQ(r.cost(a, b), std::numeric_limits<double>::infinity()) << a << "," << b;
      else
        EXPECT_TRUE(std::isfinite(r.cost(a, b))) << a << "," << b;
}

TEST(Selection, MinSizeHoldsInEveryMode) {
  // Outliers that a segment of one or two would fit.
  std::vector<double> x = steps({{40, 0.0}, {40, 1.5}}, 0.5, 5);
  // A pair of opposite outliers side by side and a single one further on tempt the search into
  // segments of one or two observations.
  x[10] = 50.0;
  x[11] = -50.0;
  x[60] = 40.0;
  // Unlike the default rule, this list is built without regard to min_size, so it includes
  // positions too near the ends and makes the search itself refuse them.
  const std::vector<int> list = vorbr::candidates_all(x.size());
  // 0 asks for the automatic size, which is 5 for these 80 observations. 40 is the largest that
  // still allows a cut, exactly in the middle.
  for (int min_size : {0, 1, 3, 8, 40}) {
    for (int selection : {VORBR_SELECT_ALPHA, VORBR_SELECT_PENALTY, VORBR_SELECT_CHANGES}) {
      SCOPED_TRACE("min_size " + std::to_string(min_size) + " selection " +
                   std::to_string(selection));
      vorbr::Options o = with_selection(selection);
      o.min_size = min_size;
      o.penalty = 0.0;  // as many change points as the cap allows
      // With min_size 40 the 80 observations split into two segments at most, so asking for 3
      // changes would be refused. With 8, three changes need 32 observations, which fit.
      o.changes = min_size == 40 ? 1 : 3;
      expect_min_size_kept(vorbr::detect(x, o), x.size());
      expect_min_size_kept(vorbr::detect(x, list, o), x.size());
    }
  }
  EXPECT_EQ(vorbr::detect(x).min_size, 5);
}

TEST(Selection, PathRangesAgreeWithTheSelection) {
  const std::vector<double> x = steps({{40, 0.0}, {25, 1.2}, {50, -0.4}, {30, 2.0}}, 1.0, 21);
  vorbr::Options o = with_selection(VORBR_SELECT_PENALTY);
  const vorbr::Result base = vorbr::detect(x, o);
  int on_hull = 0;
  for (std::size_t k = 0; k < base.path.size(); ++k) {
    const auto& p = base.path[k];
    // A NaN range marks a count that no penalty selects, because it lies off the lower hull of the
    // costs. Both ends must then be NaN together.
    if (std::isnan(p.penalty_low)) {
      EXPECT_TRUE(std::isnan(p.penalty_high));
      continue;
    }
    ++on_hull;
    // A count on the hull owns a range of positive width. The low end belongs to it, and the high
    // end belongs to the next smaller count on the hull, because ties go to fewer changes.
    EXPECT_LT(p.penalty_low, p.penalty_high);
    // Inside its range, and at its low end, the penalty picks k.
    const double inside =
        std::isinf(p.penalty_high) ? p.penalty_low * 2 + 1 : (p.penalty_low + p.penalty_high) / 2;
    // A bounded range is tested at its midpoint. The range of k = 0 has no upper end, so low * 2 +
    // 1 stands in, which lies above any low end >= 0.
    for (double penalty : {p.penalty_low, inside}) {
      o.penalty = penalty;
      const vorbr::Result r = vorbr::detect(x, o);
      EXPECT_EQ(r.change_points.size(), k) << "penalty " << penalty;
      EXPECT_EQ(r.change_points, p.change_points);
    }
  }
  // Guards against a vacuous pass: if nearly all counts were off the hull, the loop above would
  // have skipped them without checking much.
  EXPECT_GE(on_hull, 3);
  EXPECT_TRUE(std::isinf(base.path[0].penalty_high));
  // Neighbouring ranges share an endpoint with no gap. This needs k = 1 on the hull for the chosen
  // series, since a NaN would fail the comparison.
  EXPECT_EQ(base.path[0].penalty_low, base.path[1].penalty_high);
}

TEST(Selection, PenaltyPathTiesGoToFewerChanges) {
  const double inf = std::numeric_limits<double>::infinity();
  // C_k = 10, 6, 2, 1, 1: the middle slope ties (k = 1 is off the hull at
  // an exact tie), k = 4 never beats k = 3, k = 5 is unreachable.
  const vorbr::engine::PenaltyPath path({10.0, 6.0, 2.0, 1.0, 1.0, inf});
  // At 4 the totals are 10 for k = 0, 6 + 4 = 10 for k = 1 and 2 + 8 = 10 for k = 2, a three-way
  // tie that goes to no change.
  EXPECT_EQ(path.pick(4.0), 0);
  // Just below the tie the totals are 10, 9.9 and 9.8, so the pick jumps from 0 to 2 and k = 1 is
  // never chosen.
  EXPECT_EQ(path.pick(3.9), 2);
  // Here k = 2 gives 2 + 2 = 4 and k = 3 gives 1 + 3 = 4; the tie again goes to the smaller count.
  EXPECT_EQ(path.pick(1.0), 2);
  EXPECT_EQ(path.pick(0.5), 3);
  // With no penalty, k = 3 and k = 4 both cost 1, so the extra change buys nothing and 3 is kept.
  EXPECT_EQ(path.pick(0.0), 3);
  EXPECT_TRUE(std::isnan(path.range(1).low));
  EXPECT_TRUE(std::isnan(path.range(4).low));
  EXPECT_TRUE(std::isnan(path.range(5).high));
  EXPECT_EQ(path.range(0).low, 4.0);
  EXPECT_EQ(path.range(0).high, inf);
  EXPECT_EQ(path.range(2).low, 1.0);
  // Penalties are not negative, so the range of the largest count on the hull ends at 0.
  EXPECT_EQ(path.range(3).low, 0.0);
  EXPECT_EQ(path.range(3).high, 1.0);
}

TEST(Selection, TheCapGrowsUnlessGiven) {
  // Sixteen level changes, well apart.
  std::vector<std::pair<int, double>> pieces;
  // The levels run through 0, 5, 2, 4, 1, 6 and repeat, so neighbouring pieces differ by at least
  // 2, more than six times the noise of 0.3.
  for (int i = 0; i < 17; ++i) pieces.push_back({30, (i % 2) * 4.0 + (i % 3)});
  const std::vector<double> x = steps(pieces, 0.3, 9);
  vorbr::Options o = with_selection(VORBR_SELECT_PENALTY);
  o.penalty = 0.025;
  const vorbr::Result grown = vorbr::detect(x, o);
  EXPECT_EQ(grown.change_points.size(), 16u);
  // Sixteen changes make 17 segments. The cap must end strictly above that, otherwise the answer
  // would sit at the cap and could not be told from one the cap had cut short.
  EXPECT_GT(grown.max_segments, 17);
  EXPECT_FALSE(grown.cap_reached);
  // The path has one entry for each number of changes from 0 to max_segments - 1.
  EXPECT_EQ(grown.path.size(), static_cast<std::size_t>(grown.max_segments));
  vorbr::Options capped = o;
  capped.max_segments = 6;
  const vorbr::Result r = vorbr::detect(x, capped);
  // A cap given by the caller is a limit on segments and stays fixed: 6 segments allow 5 changes,
  // and cap_reached reports that the answer uses them all.
  EXPECT_EQ(r.change_points.size(), 5u);
  EXPECT_EQ(r.max_segments, 6);
  EXPECT_TRUE(r.cap_reached);
  EXPECT_EQ(r.path.size(), 6u);
}

TEST(Selection, CalibrationCanReadTheStatisticFromThePath) {
  const std::vector<double> x = steps({{200, 0.0}}, 1.0, 31);
  vorbr::Options o = with_selection(VORBR_SELECT_PENALTY);
  // A penalty this large rules out any change, yet the path must still be filled in for larger
  // counts, so one call yields the costs for 0 to 9 changes.
  o.penalty = 1e300;
  const vorbr::Result r = vorbr::detect(x, o);
  EXPECT_EQ(r.outcome, vorbr::Outcome::no_change);
  ASSERT_GE(r.path.size(), 10u);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_TRUE(std::isfinite(r.path[k].cost)) << k;
  EXPECT_GE(r.dependence_factor, 1.0);
  EXPECT_EQ(r.penalty_source, "given");
}

std::vector<double> tied_series(std::uint64_t seed) {
  Noise noise{seed};
  std::vector<double> x;
  // The uniforms fall below 1, so the first 200 values are 0 to 3 and the rest 1 to 4: heavy ties
  // and a real shift at observation 201.
  for (int i = 0; i < 300; ++i) x.push_back(std::floor(noise.uniform() * 4) + (i >= 200 ? 1 : 0));
  // Two zeros of opposite sign side by side, so that a caller can swap them and change the bits of
  // the series but none of its values.
  x[5] = -0.0;
  x[6] = 0.0;
  return x;
}

void expect_same(const vorbr::Result& a, const vorbr::Result& b) {
  EXPECT_EQ(a.change_points, b.change_points);
  EXPECT_TRUE(same_bits(a.criterion, b.criterion));
  EXPECT_TRUE(same_bits(a.dependence_factor, b.dependence_factor));
  ASSERT_EQ(a.costs.size(), b.costs.size());
  // A bytewise comparison also covers infinite costs and the signs of zeros. The size check before
  // it must be fatal, or the read could run past the shorter array.
  EXPECT_EQ(std::memcmp(a.costs.data(), b.costs.data(), a.costs.size() * sizeof(double)), 0);
  ASSERT_EQ(a.path.size(), b.path.size());
  for (std::size_t k = 0; k < a.path.size(); ++k) {
    EXPECT_TRUE(same_bits(a.path[k].cost, b.path[k].cost));
    EXPECT_EQ(a.path[k].change_points, b.path[k].change_points);
  }
}

TEST(Selection, AnswersDependOnTheDataAlone) {
  const std::vector<double> x = tied_series(4);
  vorbr::Options one, seven;
  one.threads = 1;
  seven.threads = 7;
  const vorbr::Result first = vorbr::detect(x, one);
  expect_same(first, vorbr::detect(x, seven));
  expect_same(first, vorbr::detect(x, one));  // the tie order is drawn again, the same
  // -0.0 and +0.0 are one value.
  std::vector<double> flipped = x;
  // If the tie order were drawn from the raw bits of the data, or the sort told the two zeros
  // apart, this swap would change the ranks and with them the costs.
  std::swap(flipped[5], flipped[6]);
  expect_same(first, vorbr::detect(flipped, one));
  // Growth and the path too.
  const vorbr::Options penalty_zero = [] {
    vorbr::Options o = with_selection(VORBR_SELECT_PENALTY);
    o.threads = 7;
    return o;
  }();
  vorbr::Options serial = penalty_zero;
  serial.threads = 1;
  expect_same(vorbr::detect(x, penalty_zero), vorbr::detect(x, serial));
}

TEST(Selection, TiedRanksAreAUniformPermutation) {
  // Observation 1's rank among three tied values, over series that differ
  // elsewhere: each of the three ranks about a third of the time.
  int count[3] = {0, 0, 0};
  // Ranks are written from index 1, so 8 observations need 9 slots.
  const int trials = 3000;
  std::vector<int> rnk(9);
  for (int t = 0; t < trials; ++t) {
    // The last value differs in each trial. The tie order is fixed by the data, so without this
    // all 3000 trials would repeat a single draw.
    const double x[8] = {1, 1, 1, 2, 3, 4, 5, 6.0 + t};
    vorbr::engine::rank_with_random_ties(x, 8, rnk);
    ASSERT_GE(rnk[1], 1);
    ASSERT_LE(rnk[1], 3);
    ++count[rnk[1] - 1];
    // Observations 4 to 6 are untied and follow the three tied ones, so their ranks are 4, 5 and 6
    // whatever the draw.
    EXPECT_EQ(rnk[4] + rnk[5] + rnk[6], 4 + 5 + 6);
  }
  // Each count is binomial with mean 1000 and variance 3000 * 1/3 * 2/3 = 667, a standard
  // deviation of about 26. The tolerance is five of those, about 129.
  for (int c : count) EXPECT_NEAR(c, trials / 3.0, 5 * std::sqrt(trials * 2.0 / 9.0));
}

TEST(Selection, TiedRanksDoNotDependOnTheThreads) {
  // Long enough for a team to share the sort.
  const int n = 200001;
  std::vector<double> x(n);
  // 7919 and 5 have no common factor, so the values cycle through 0 to 4 with zero stored as -0.0.
  // The largest product, 200000 * 7919, is about 1.58e9 and still fits an int.
  for (int i = 0; i < n; ++i) x[i] = (i * 7919) % 5 == 0 ? -0.0 : (i * 7919) % 5;
  std::vector<int> one(n + 1), many(n + 1);
  // The return value matches the number of distinct values, five here, and must not vary with the
  // team size either.
  EXPECT_EQ(vorbr::engine::rank_with_random_ties(x.data(), n, one, 1), 5);
  EXPECT_EQ(vorbr::engine::rank_with_random_ties(x.data(), n, many, 7), 5);
  EXPECT_EQ(one, many);
}

// rho of the ranks of an AR(1) series, with a level shift added or not.
vorbr::engine::Dependence rank_dependence(double a, double shift,
                                          const std::vector<int>& change_points,
                                          double outliers = 0.0) {
  Noise noise{77};
  const int n = 4000;
  std::vector<double> x(n);
  double v = 0;
  for (int i = 0; i < n; ++i) {
    v = a * v + noise.normal();
    x[i] = v + (i >= n / 2 ? shift : 0.0);
  }
  // Outliers of 5 marginal sd either way at every 1 / outliers-th point.
  if (outliers > 0)
    for (int i = 7; i < n; i += static_cast<int>(1 / outliers))
      x[i] += (i % 2 ? 5.0 : -5.0) / std::sqrt(1 - a * a);
  std::vector<int> rnk(n + 1);
  vorbr::engine::rank_with_random_ties(x.data(), n, rnk);
  return vorbr::engine::estimate_dependence(rnk.data(), n, change_points);
}
double rank_autocorrelation(double a, double shift, const std::vector<int>& change_points) {
  return rank_dependence(a, shift, change_points).autocorrelation;
}

TEST(Selection, DependenceIsMeasuredWithinSegments) {
  // The plain lag-one rank autocorrelation of an AR(1) with coefficient a
  // is (6 / pi) asin(a / 2): 0.48 at 0.5, 0.79 at 0.8. The trimmed
  // estimate is 0 on independent data and rises with a, above it.
  struct Case {
    double a, lag_one;
  };
  double below = -1;
  for (const Case c : {Case{0.0, 0.0}, Case{0.5, 0.48}, Case{0.8, 0.79}, Case{0.95, 0.94}}) {
    const auto d = rank_dependence(c.a, 0.0, {});
    EXPECT_NEAR(d.lag_one, c.lag_one, 0.05) << c.a;
    EXPECT_GT(d.unclamped, below) << c.a;
    EXPECT_GE(d.unclamped, d.lag_one - 0.02) << c.a;
    below = d.unclamped + 0.1;
  }
  EXPECT_NEAR(rank_autocorrelation(0.0, 0.0, {}), 0.0, 0.05);
  // A level shift reads as dependence across it, and not at all once its
  // change point is known: each segment is taken about its own mean.
  EXPECT_GT(rank_autocorrelation(0.0, 10.0, {}), 0.5);
  EXPECT_NEAR(rank_autocorrelation(0.0, 10.0, {2001}), 0.0, 0.05);
  EXPECT_NEAR(rank_autocorrelation(0.5, 10.0, {2001}), rank_autocorrelation(0.5, 0.0, {2001}),
              0.02);
  // Too short to tell: no adjustment.
  const int rnk[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(vorbr::engine::estimate_dependence(rnk, 10, {}).factor, 1.0);
}

TEST(Selection, OutliersDoNotHideTheDependence) {
  // An outlier's extreme rank beside ordinary neighbours weighs in the
  // plain autocorrelation's denominator only: 5% of them pull an AR(1) 0.9
  // far down. The trimmed estimate leaves their pairs out.
  for (double a : {0.5, 0.8, 0.9}) {
    SCOPED_TRACE(a);
    const auto clean = rank_dependence(a, 0.0, {});
    const auto dirty = rank_dependence(a, 0.0, {}, 0.05);
    EXPECT_LT(dirty.lag_one, clean.lag_one - 0.1);
    EXPECT_NEAR(dirty.unclamped, clean.unclamped, 0.6 * (clean.lag_one - dirty.lag_one));
  }
}

// The pooled lag-one autocorrelation within segments, each about its own
// mean, in long double from the full list: what the exact sums must give.
double listed_autocorrelation(const int* rnk, int n, const std::vector<int>& change_points) {
  std::vector<int> starts{1};
  for (int c : change_points)
    if (c > starts.back() && c <= n) starts.push_back(c);
  starts.push_back(n + 1);
  long double cross = 0, square = 0;
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    const int a = starts[s], e = starts[s + 1];
    if (e - a < 2) continue;
    long double m = 0;
    for (int t = a; t < e; ++t) m += rnk[t];
    m /= (e - a);
    for (int t = a; t < e; ++t) {
      square += (rnk[t] - m) * (rnk[t] - m);
      if (t > a) cross += (rnk[t] - m) * (rnk[t - 1] - m);
    }
  }
  return static_cast<double>(cross / square);
}

// The trimmed estimate from the full lists of squared sums and
// differences of the normal scores of the ranks within each segment,
// sorted, in long double; the ratio r then solved for the centring of each
// segment on itself: (r + c) / (1 - 4 c), c the mean over the pairs of
// 1 / (their segment's length), at most 0.2.
double listed_trimmed(const int* rnk, int n, const std::vector<int>& change_points) {
  std::vector<int> starts{1};
  for (int c : change_points)
    if (c > starts.back() && c <= n) starts.push_back(c);
  starts.push_back(n + 1);
  std::vector<long double> plus, minus;
  long double centring = 0;
  for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
    const int a = starts[s], e = starts[s + 1];
    centring += static_cast<long double>(e - a - 1) / (e - a);
    std::vector<int> order(rnk + a, rnk + e);
    std::sort(order.begin(), order.end());
    auto z = [&](int t) -> long double {
      const int within = static_cast<int>(std::lower_bound(order.begin(), order.end(), rnk[t]) -
                                          order.begin() + 1);
      return vorbr::engine::normal_score(within, e - a);
    };
    for (int t = a + 1; t < e; ++t) {
      plus.push_back((z(t) + z(t - 1)) * (z(t) + z(t - 1)));
      minus.push_back((z(t) - z(t - 1)) * (z(t) - z(t - 1)));
    }
  }
  std::sort(plus.begin(), plus.end());
  std::sort(minus.begin(), minus.end());
  const std::size_t keep = plus.size() - static_cast<std::size_t>(plus.size() * 0.2);
  long double p = 0, m = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    p += plus[i];
    m += minus[i];
  }
  const long double c = std::min<long double>(centring / plus.size(), 0.2L);
  return static_cast<double>(((p - m) / (p + m) + c) / (1 - 4 * c));
}

TEST(Selection, NormalScoresAreTheQuantilesOfTheRanks) {
  // Phi^-1 at (rank - 1/2) / n, to the 2^-26 grid: known quantiles, and
  // odd about the middle.
  struct Case {
    int rank, n;
    double z;
  };
  for (const Case c : {Case{1, 2, -0.6744897501960817}, Case{1, 10, -1.6448536269514729},
                       Case{3, 5, 0.0}, Case{1, 20, -1.959963984540054},
                       Case{1, 500000000, -5.9978070150076865}, Case{2, 2, 0.6744897501960817}})
    EXPECT_NEAR(vorbr::engine::normal_score(c.rank, c.n) * 0x1p-26, c.z, 1e-7)
        << c.rank << " of " << c.n;
  for (int n : {7, 8, 1001})
    for (int r = 1; r <= n; ++r)
      EXPECT_EQ(vorbr::engine::normal_score(r, n), -vorbr::engine::normal_score(n + 1 - r, n));
}

// Change points 2, 3, 5, 8, ... (segments of 1 to about 200) up to n / 2,
// then segments of 4095, 4096 and 4097, then one to the end.
std::vector<int> short_and_long_segments(int n) {
  std::vector<int> points;
  for (int t = 2, step = 1; t <= n / 2; t += step, step = step % 200 + 1) points.push_back(t);
  for (int length : {4095, 4096, 4097}) points.push_back(points.back() + length);
  return points;
}

TEST(Selection, RanksWithinSegmentsAreTheSegmentsOwnRanks) {
  // A permutation: each observation's rank among its segment's, on any
  // team, the order of ranks made or lent. Ranks out of 1..n or held
  // twice: the same as on one thread.
  const int n = 70001;
  std::vector<int> starts{1};
  for (int c : short_and_long_segments(n)) starts.push_back(c);
  starts.push_back(n + 1);
  std::vector<int> rnk(n + 1);
  std::iota(rnk.begin() + 1, rnk.end(), 1);
  std::shuffle(rnk.begin() + 1, rnk.end(), std::mt19937_64(3));
  std::vector<std::int32_t> expected(n + 1, -1);
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    std::vector<int> own(rnk.begin() + starts[k], rnk.begin() + starts[k + 1]);
    std::sort(own.begin(), own.end());
    for (int t = starts[k]; t < starts[k + 1]; ++t)
      expected[t] = static_cast<std::int32_t>(std::lower_bound(own.begin(), own.end(), rnk[t]) -
                                              own.begin() + 1);
  }
  auto within = [&](int threads) {
    std::vector<std::int32_t> got(n + 1, -1);
    vorbr::engine::ranks_within_segments(rnk.data(), n, starts, got.data(), threads);
    return got;
  };
  for (int threads : {1, 4}) EXPECT_EQ(within(threads), expected) << threads << " threads";
  // With the order of ranks lent, as a search lends its own.
  std::vector<int> order(n);
  for (int t = 1; t <= n; ++t) order[static_cast<std::size_t>(rnk[t] - 1)] = t;
  for (int threads : {1, 4}) {
    std::vector<std::int32_t> got(n + 1, -1);
    vorbr::engine::ranks_within_segments(rnk.data(), n, starts, got.data(), threads, order.data());
    EXPECT_EQ(got, expected) << threads << " threads, order lent";
  }
  rnk[10] = rnk[60000];
  rnk[20] = 0;
  rnk[30] = n + 1;
  const auto one = within(1);
  EXPECT_EQ(one[10], 0);
  EXPECT_EQ(one[20], 0);
  EXPECT_EQ(within(4), one);
}

TEST(Selection, DependenceSumsGiveTheAutocorrelationOfTheFullList) {
  // Dependence from none to a random walk, change points anywhere
  // (repeated, next to each other, at the ends), every thread count.
  struct Case {
    int n;
    double a;
    std::vector<int> change_points;
  };
  const std::vector<Case> cases{{30, 0.0, {}},
                                {40, 0.0, {2, 3, 3, 39, 40}},
                                {40, 0.6, {3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 30}},
                                {65536, 0.9, {2, 3, 30000}},
                                {200003, 0.3, {100000, 100001}},
                                {300000, 1.0, {299999}},
                                // Short segments of every length beside long ones.
                                {70001, 0.5, short_and_long_segments(70001)}};
  for (const Case& c : cases) {
    Noise noise{static_cast<std::uint64_t>(c.n)};
    std::vector<double> x(static_cast<std::size_t>(c.n));
    double v = 0;
    for (double& xi : x) xi = v = c.a * v + noise.normal();
    std::vector<int> rnk(static_cast<std::size_t>(c.n) + 1);
    vorbr::engine::rank_with_random_ties(x.data(), c.n, rnk);
    const auto one = vorbr::engine::estimate_dependence(rnk.data(), c.n, c.change_points, 1);
    SCOPED_TRACE(testing::Message() << "n=" << c.n);
    EXPECT_NEAR(one.lag_one, listed_autocorrelation(rnk.data(), c.n, c.change_points), 1e-9);
    EXPECT_NEAR(one.unclamped, listed_trimmed(rnk.data(), c.n, c.change_points), 1e-12);
    EXPECT_TRUE(same_bits(one.autocorrelation, std::clamp(one.unclamped, 0.0, 0.95)));
    for (int threads : {3, 15}) {
      const auto got =
          vorbr::engine::estimate_dependence(rnk.data(), c.n, c.change_points, threads);
      EXPECT_TRUE(same_bits(got.unclamped, one.unclamped)) << threads << " threads";
    }
    // The order of the ranks within the lists does not matter, only
    // which pairs they form: the series reversed gives the same bits.
    std::vector<int> reversed(rnk.size());
    for (int t = 1; t <= c.n; ++t) reversed[static_cast<std::size_t>(t)] = rnk[c.n + 1 - t];
    std::vector<int> mirrored;
    for (auto it = c.change_points.rbegin(); it != c.change_points.rend(); ++it)
      if (*it >= 2 && *it <= c.n) mirrored.push_back(c.n + 2 - *it);
    EXPECT_TRUE(
        same_bits(vorbr::engine::estimate_dependence(reversed.data(), c.n, mirrored).unclamped,
                  one.unclamped));
  }
}

// An AR(1) series with coefficient a, level shifts of `size` marginal
// standard deviations at the given first observations, alternating up
// and down.
std::vector<double> ar1_with_shifts(int n, double a, std::vector<int> at, double size,
                                    std::uint64_t seed) {
  Noise noise{seed};
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = noise.normal() / std::sqrt(1 - a * a);
  const double sd = 1 / std::sqrt(1 - a * a);
  double level = 0;
  std::size_t next = 0;
  for (int t = 1; t <= n; ++t) {
    if (next < at.size() && at[next] == t) level = next++ % 2 == 0 ? size * sd : 0.0;
    x[static_cast<std::size_t>(t - 1)] = v + level;
    v = a * v + noise.normal();
  }
  return x;
}

double statistic_of(const vorbr::Result& r) {
  double t = 0;
  for (std::size_t k = 1; k < std::min<std::size_t>(10, r.path.size()); ++k)
    t = std::max(t, (r.path[0].cost - r.path[k].cost) / static_cast<double>(k));
  return t;
}

TEST(Selection, TheDecisionReadsItsTableWithTheEstimateTheCalibrationSimulated) {
  // The calibration reads each simulated series by a call at the liberal
  // penalty with at most 10 segments, and takes the autocorrelation that
  // call reports; the default selection must decide with that same
  // estimate, from that same table, and the independent one with the
  // independent table as it stands: a change iff T exceeds it.
  struct Case {
    int n;
    double a;
    std::vector<int> shifts;
  };
  const std::vector<Case> cases{{30, 0.0, {}},  {60, 0.6, {}},     {100, 0.0, {}},
                                {300, 0.8, {}}, {400, 0.5, {201}}, {1000, 0.9, {300, 700}},
                                {5000, 0.5, {}}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << "n=" << c.n << " a=" << c.a << " seed=" << seed);
      const std::vector<double> x = ar1_with_shifts(c.n, c.a, c.shifts, 2.0, seed);
      vorbr::engine::CandidateRule rule;
      rule.kind =
          c.n <= 2000 ? vorbr::engine::CandidateKind::all : vorbr::engine::CandidateKind::screen;
      const int min_size = vorbr_default_min_size(c.n);
      vorbr::Options liberal = with_selection(VORBR_SELECT_PENALTY);
      liberal.penalty = vorbr::engine::liberal_penalty(c.n, rule, min_size);
      liberal.max_segments = 10;
      const double rho = vorbr::detect(x, liberal).autocorrelation;
      // Long series decide by the screen at its share of alpha.
      const double level = c.n <= 2000 ? 0.05 : vorbr::engine::screen_decision_alpha(0.05);
      const auto table = vorbr::engine::dependent_penalty(c.n, rule, min_size, level, rho);
      ASSERT_TRUE(table.has_value());
      const vorbr::Result r = vorbr::detect(x);
      const double t = statistic_of(r);
      EXPECT_EQ(r.outcome == vorbr::Outcome::changes, t > table->per_change) << r.penalty_source;
      if (r.outcome == vorbr::Outcome::no_change) {
        EXPECT_TRUE(same_bits(r.penalty, table->per_change));
        EXPECT_EQ(r.penalty_source, table->source);
      }
      vorbr::Options none;
      none.dependence = VORBR_DEPENDENCE_NONE;
      const vorbr::Result free = vorbr::detect(x, none);
      const double independent =
          vorbr::engine::table_penalty(c.n, rule, min_size, level).per_change;
      // Once a change is decided, how many is searched at alpha itself.
      const double searched = vorbr::engine::table_penalty(c.n, rule, min_size, 0.05).per_change;
      EXPECT_TRUE(same_bits(free.penalty,
                            free.outcome == vorbr::Outcome::changes ? searched : independent));
      EXPECT_EQ(free.outcome == vorbr::Outcome::changes, statistic_of(free) > independent);
      EXPECT_EQ(free.dependence_factor, 1.0);
    }
  }
}

TEST(Selection, StrongShiftsDoNotLockInNoChange) {
  // Four shifts of 3 marginal sd in AR(1) 0.5 noise: across them the
  // whole series looks persistent, but the decision measures the
  // dependence within its liberal segmentation, and the answer stands
  // once measured within its own segments.
  const std::vector<int> truth{81, 161, 241, 321};
  const std::vector<double> x = ar1_with_shifts(400, 0.5, truth, 3.0, 5);
  std::vector<int> rnk(401);
  vorbr::engine::rank_with_random_ties(x.data(), 400, rnk);
  EXPECT_GT(vorbr::engine::estimate_dependence(rnk.data(), 400, {}).autocorrelation, 0.8);
  const vorbr::Result r = vorbr::detect(x);
  ASSERT_EQ(r.change_points.size(), truth.size()) << r.penalty_source;
  for (std::size_t i = 0; i < truth.size(); ++i)
    EXPECT_LE(std::abs(r.change_points[i] - truth[i]), 5) << i;
  const double within =
      vorbr::engine::estimate_dependence(rnk.data(), 400, r.change_points).autocorrelation;
  EXPECT_TRUE(same_bits(r.autocorrelation, within));
  EXPECT_LT(r.autocorrelation, 0.65);
}

TEST(Selection, WanderingSeriesSaySo) {
  // A random walk and a smooth curve read as the table's last row: the
  // changes they get may be their wandering, and the source says so.
  Noise noise{3};
  std::vector<double> walk(500), curve(500);
  double v = 0;
  for (int t = 0; t < 500; ++t) {
    walk[static_cast<std::size_t>(t)] = v += noise.normal();
    curve[static_cast<std::size_t>(t)] = std::sin(t / 60.0);
  }
  for (const auto& x : {walk, curve}) {
    const vorbr::Result r = vorbr::detect(x);
    EXPECT_NE(r.penalty_source.find("wanders like a random walk"), std::string::npos)
        << r.penalty_source;
    // Within its segments too the series reads as persistent as the
    // table's top rows.
    EXPECT_NE(r.penalty_source.find("rho 0.95"), std::string::npos) << r.penalty_source;
  }
  const vorbr::Result ar = vorbr::detect(ar1_with_shifts(500, 0.5, {}, 0.0, 3));
  EXPECT_EQ(ar.penalty_source.find("wanders"), std::string::npos) << ar.penalty_source;
}

TEST(Selection, ModuleSelectionWithoutAListTakesEveryPosition) {
  const std::vector<double> x = tied_series(8);
  const vorbr::Result rule = vorbr::detect(x, vorbr::Options::module(10, 1));
  const vorbr::Result list =
      vorbr::detect(x, vorbr::candidates_all(x.size()), vorbr::Options::module(10, 1));
  EXPECT_EQ(rule.candidates, list.candidates);
  EXPECT_EQ(rule.change_points, list.change_points);
  EXPECT_TRUE(same_bits(rule.criterion, list.criterion));
  EXPECT_EQ(rule.min_size, 1);
  // rfind with position 0 can match only at the beginning, so this asks whether the text starts
  // with "module".
  EXPECT_EQ(rule.penalty_source.rfind("module", 0), 0u);
}

TEST(Selection, ProgressRisesOnTheCallingThread) {
  // Collects what the callback reports. The vectors have no lock, which relies on the property
  // under test: calls arrive only on the thread that called detect, whose id is taken when this
  // object is built.
  struct Seen {
    std::vector<std::string> phases;
    std::vector<double> fractions;
    bool other_thread = false;
    std::thread::id caller = std::this_thread::get_id();
  } seen;
  vorbr::Options o;
  o.threads = 4;
  // The lambda captures nothing so that it converts to a plain function pointer; its state comes
  // in through data, set from progress_data.
  o.progress = [](void* data, const char* phase, double fraction) {
    auto* s = static_cast<Seen*>(data);
    s->phases.push_back(phase);
    s->fractions.push_back(fraction);
    s->other_thread |= std::this_thread::get_id() != s->caller;
  };
  o.progress_data = &seen;
  // 4000 observations exceed the limit of 2000 for taking all positions, so the screening phase
  // takes place and can be checked for.
  vorbr::detect(steps({{3000, 0.0}, {1000, 1.0}}, 1.0, 4), o);  // screened
  ASSERT_GE(seen.phases.size(), 4u);
  EXPECT_EQ(seen.phases.front(), "ranking");
  EXPECT_NE(std::find(seen.phases.begin(), seen.phases.end(), "screening"), seen.phases.end());
  EXPECT_NE(std::find(seen.phases.begin(), seen.phases.end(), "scoring"), seen.phases.end());
  EXPECT_EQ(seen.phases.back(), "searching");
  // Sorted here means never falling; equal fractions in a row are accepted. The last one must be
  // exactly 1.
  EXPECT_TRUE(std::is_sorted(seen.fractions.begin(), seen.fractions.end()));
  EXPECT_EQ(seen.fractions.back(), 1.0);
  EXPECT_FALSE(seen.other_thread);
}

// One refused call. An empty cand means the overload without a list is used, and message needs to
// be only a part of the exception's text.
struct BadOptions {
  std::string what;
  vorbr::Options options;
  std::vector<int> cand;
  std::string message;
};

TEST(Selection, BadOptionsAreRefusedByName) {
  const std::vector<double> x = steps({{10, 0.0}, {10, 1.0}}, 0.5, 2);
  auto make = [](auto change) {
    vorbr::Options o;
    change(o);
    return o;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<BadOptions> calls{
      {"alpha 0", make([](auto& o) { o.alpha = 0.0; }), {}, "alpha = 0 is not in (0, 1)"},
      {"alpha 1", make([](auto& o) { o.alpha = 1.0; }), {}, "alpha = 1 is not in (0, 1)"},
      {"alpha nan", make([&](auto& o) { o.alpha = nan; }), {}, "alpha = nan is not in (0, 1)"},
      {"penalty negative",
       make([](auto& o) { o.selection = VORBR_SELECT_PENALTY, o.penalty = -1.0; }),
       {},
       "penalty = -1 is not a finite value >= 0"},
      {"penalty nan",
       make([&](auto& o) { o.selection = VORBR_SELECT_PENALTY, o.penalty = nan; }),
       {},
       "penalty = nan is not a finite value >= 0"},
      {"penalty infinite",
       make([](auto& o) {
         o.selection = VORBR_SELECT_PENALTY, o.penalty = std::numeric_limits<double>::infinity();
       }),
       {},
       "penalty = inf is not a finite value >= 0"},
      {"changes negative",
       make([](auto& o) { o.selection = VORBR_SELECT_CHANGES, o.changes = -1; }),
       {},
       "changes = -1 is negative"},
      {"changes too many",
       make([](auto& o) { o.selection = VORBR_SELECT_CHANGES, o.changes = 4; }),
       {},
       "changes = 4 is more than the 3 change points that 11 candidates with min_size 5 allow"},
      {"changes beyond the cap",
       make([](auto& o) { o.selection = VORBR_SELECT_CHANGES, o.changes = 3, o.max_segments = 3; }),
       {},
       "changes = 3 needs max_segments >= 4, not 3"},
      {"grid step 0",
       make([](auto& o) { o.candidates = VORBR_CANDIDATES_GRID; }),
       {},
       "grid_step = 0 is not positive"},
      {"rule", make([](auto& o) { o.candidates = 6; }), {}, "candidates = 6 is not a"},
      {"selection", make([](auto& o) { o.selection = -1; }), {}, "selection = -1 is not a"},
      {"dependence", make([](auto& o) { o.dependence = 2; }), {}, "dependence = 2 is not a"},
      {"ties", make([](auto& o) { o.ties = 9; }), {}, "ties = 9 is not a vorbr_ties"},
      {"list with a rule",
       make([](auto& o) { o.candidates = VORBR_CANDIDATES_ALL; }),
       {5},
       "candidates were given but options.candidates = VORBR_CANDIDATES_ALL"},
      {"min_size negative",
       make([](auto& o) { o.min_size = -2; }),
       {},
       "min_size = -2 is negative"},
      {"min_size too large",
       make([](auto& o) { o.min_size = 11; }),
       {},
       "min_size = 11 leaves no way to cut n = 20 observations into two segments (at most 10)"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    try {
      if (c.cand.empty())
        vorbr::detect(x, c.options);
      else
        vorbr::detect(x, c.cand, c.options);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // An options struct that is too small for the fields the library reads.
  vorbr_options tiny;
  vorbr_options_init(&tiny);
  tiny.size = 4;
  vorbr_result* out = nullptr;
  vorbr_error err{};
  EXPECT_EQ(vorbr_detect(x.data(), x.size(), nullptr, 0, &tiny, &out, &err),
            VORBR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(err.message).find("options->size = 4 is not the size"), std::string::npos);
  EXPECT_EQ(out, nullptr);
}

TEST(Selection, PlanSaysThreadsAndCandidatesBeforeTheCall) {
  vorbr_plan plan{};
  plan.size = sizeof plan;
  vorbr_options o;
  vorbr_options_init(&o);
  o.threads = 1 << 20;
  ASSERT_EQ(vorbr_plan_detection(1000, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_GE(plan.threads, 1);
  EXPECT_LE(plan.threads, 4 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  EXPECT_EQ(plan.candidates, 1000u - 2 * 5 + 1);  // 6..996
  EXPECT_GT(plan.working_bytes, 1000u * 1000u * 8u);
  EXPECT_EQ(plan.cost_matrix_side, plan.candidates + 1);
  // A short series takes one thread whatever was asked: waking a team
  // costs more than its whole call.
  o.threads = 16;
  ASSERT_EQ(vorbr_plan_detection(100, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_EQ(plan.threads, 1);
  ASSERT_EQ(vorbr_plan_detection(256, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_LE(plan.threads, 4);
  o.threads = 1 << 20;
  // The long-series rule searches thousands of positions but keeps no
  // matrix: a plan that counted one over them asked 50 GiB at 10^8.
  ASSERT_EQ(vorbr_plan_detection(100000000, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_GT(plan.candidates, 10000u);
  EXPECT_EQ(plan.cost_matrix_side, 0u);
  o.candidates = VORBR_CANDIDATES_SCREEN;
  ASSERT_EQ(vorbr_plan_detection(100000000, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_EQ(plan.cost_matrix_side, plan.candidates + 1);
  o.candidates = VORBR_CANDIDATES_GRID;
  o.grid_step = 100;
  ASSERT_EQ(vorbr_plan_detection(1000, 0, &o, &plan, nullptr), VORBR_OK);
  EXPECT_EQ(plan.candidates, 9u);
  o.candidates = VORBR_CANDIDATES_LIST;
  ASSERT_EQ(vorbr_plan_detection(1000, 37, &o, &plan, nullptr), VORBR_OK);
  EXPECT_EQ(plan.candidates, 37u);

  vorbr_error err{};
  EXPECT_EQ(vorbr_plan_detection(1000, 0, &o, nullptr, &err), VORBR_INVALID_ARGUMENT);
  EXPECT_STREQ(err.message, "plan is NULL");
  vorbr_plan small{};
  small.size = 2;
  EXPECT_EQ(vorbr_plan_detection(1000, 0, &o, &small, &err), VORBR_INVALID_ARGUMENT);
  o.min_size = 600;
  EXPECT_EQ(vorbr_plan_detection(1000, 0, &o, &plan, &err), VORBR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(err.message).find("min_size = 600 leaves no way"), std::string::npos);
}

// The scoring work of a list, summed a start at a time, against every
// stretch's min(E kPointsPerMember, n) summed one by one; an even grid's
// closed form against its list.
TEST(Selection, ScoringWorkIsTheSumOverStretches) {
  const std::int64_t n = 10000;
  const int k = vorbr::engine::PreciseEntropyCost::kPointsPerMember;
  std::mt19937_64 rng(5);
  std::vector<std::vector<int>> lists = {{}, {2}, {1, 1, n + 1}, {5000, 5000, 5001}};
  std::vector<int> uneven;
  for (int i = 0; i < 300; ++i) uneven.push_back(2 + static_cast<int>(rng() % (i < 250 ? 500 : n)));
  std::sort(uneven.begin(), uneven.end());
  lists.push_back(uneven);
  for (const auto& cand : lists) {
    std::vector<std::int64_t> at{0};
    for (int c : cand) at.push_back(c - 1);
    at.push_back(n);
    double want = 0;
    for (std::size_t a = 0; a < at.size(); ++a)
      for (std::size_t b = a + 1; b < at.size(); ++b)
        want += static_cast<double>(std::min<std::int64_t>(k * (at[b] - at[a]), n));
    EXPECT_DOUBLE_EQ(vorbr::engine::scoring_units(n, cand.data(), std::ssize(cand)), want)
        << cand.size() << " candidates";
  }
  for (const int step : {1, 10, 400, 2500, 5000}) {
    std::vector<int> grid;
    for (int c = step + 1; c <= n; c += step) grid.push_back(c);
    ASSERT_EQ(n % step, 0);  // the closed form spreads the stretches evenly
    EXPECT_NEAR(vorbr::engine::scoring_units(n, std::ssize(grid)),
                vorbr::engine::scoring_units(n, grid.data(), std::ssize(grid)),
                1e-9 * vorbr::engine::scoring_units(n, std::ssize(grid)))
        << "step " << step;
  }
}

// Scoring past its bound is refused before any work, with a message that
// names the cheaper rule, and its plan says how long it would take; a call
// under the bound is planned with its time.
TEST(Selection, WorkPastTheBoundIsRefusedUpFront) {
  const std::size_t n = 1000000;
  const std::vector<double> x = steps({{500000, 0.0}, {500000, 1.0}}, 1.0, 3);
  vorbr_options o;
  vorbr_options_init(&o);
  o.candidates = VORBR_CANDIDATES_GRID;
  o.grid_step = 50;  // 19,999 candidates: 1.5e14 units
  vorbr_error err{};
  vorbr_result* out = nullptr;
  EXPECT_EQ(vorbr_detect(x.data(), n, nullptr, 0, &o, &out, &err), VORBR_TOO_LARGE);
  EXPECT_EQ(out, nullptr);
  const std::string message = err.message;
  EXPECT_NE(message.find("past the bound of 1e+14"), std::string::npos) << message;
  EXPECT_NE(message.find("screen rule"), std::string::npos) << message;
  vorbr_plan plan{};
  plan.size = sizeof plan;
  ASSERT_EQ(vorbr_plan_detection(n, 0, &o, &plan, &err), VORBR_OK);
  EXPECT_GT(plan.seconds, 3600.0);
  // A list as long, its positions given: refused by the call as well.
  std::vector<int> cand;
  for (int c = 51; c <= static_cast<int>(n); c += 50) cand.push_back(c);
  o.candidates = VORBR_CANDIDATES_LIST;
  EXPECT_EQ(vorbr_detect(x.data(), n, cand.data(), cand.size(), &o, &out, &err), VORBR_TOO_LARGE);

  o.candidates = VORBR_CANDIDATES_GRID;
  o.grid_step = 1000;
  o.threads = 1;
  ASSERT_EQ(vorbr_plan_detection(n, 0, &o, &plan, &err), VORBR_OK);
  const double units = vorbr::engine::scoring_units(n, 999);
  EXPECT_GT(plan.seconds, units * 1e-10);  // minutes, not the seconds of the screen
  o.candidates = VORBR_CANDIDATES_SCREEN;
  vorbr_plan screen{};
  screen.size = sizeof screen;
  ASSERT_EQ(vorbr_plan_detection(n, 0, &o, &screen, &err), VORBR_OK);
  EXPECT_LT(screen.seconds, plan.seconds / 10);
}

TEST(Selection, ScreenThroughTheLibrary) {
  const std::vector<double> x = steps({{2500, 0.0}, {2500, 1.0}}, 1.0, 12);
  const std::vector<int> screened = vorbr::candidates_screen(x);
  ASSERT_FALSE(screened.empty());
  EXPECT_TRUE(std::is_sorted(screened.begin(), screened.end()));
  EXPECT_GE(screened.front(), 6);
  EXPECT_LE(screened.back(), 4996);
  // The screen's rule takes the same positions; the automatic rule above
  // the limit searches among them and more.
  vorbr::Options screen;
  screen.candidates = VORBR_CANDIDATES_SCREEN;
  EXPECT_EQ(vorbr::detect(x, screen).candidates, screened);
  EXPECT_EQ(vorbr::detect(x, screen).candidate_rule, "screen");
  const vorbr::Result automatic = vorbr::detect(x);
  EXPECT_EQ(automatic.candidate_rule, "multiscale");
  EXPECT_TRUE(std::includes(automatic.candidates.begin(), automatic.candidates.end(),
                            screened.begin(), screened.end()));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(vorbr::candidates_screen(std::vector<double>{1.0, nan}), std::invalid_argument);
}

TEST(Selection, DefaultsHaveOneOwner) {
  vorbr_options o;
  vorbr_options_init(&o);
  EXPECT_EQ(o.size, sizeof(vorbr_options));
  EXPECT_EQ(o.alpha, 0.05);
  EXPECT_EQ(o.max_segments, 0);
  EXPECT_EQ(o.threads, 0);
  EXPECT_EQ(vorbr_auto_all_limit(), 1000u);
  for (auto [n, want] :
       {std::pair<size_t, int>{1, 1}, {3, 1}, {4, 2}, {9, 4}, {10, 5}, {1000000, 5}})
    EXPECT_EQ(vorbr_default_min_size(n), want) << n;
}

}  // namespace

namespace {

using vorbr::engine::automatic_rule;
using vorbr::engine::CandidateKind;
using vorbr::engine::spread_positions;

// Between every position and the screen, the automatic rule joins evenly
// spread positions to the screen's, fewer as n grows, so that the time
// has no cliff; the answer still depends on the data alone.
TEST(AutomaticRule, TapersFromEveryPositionToTheScreen) {
  struct Case {
    std::int64_t n;
    bool penalised, capped;
    CandidateKind kind;
    int spread;
  };
  const Case cases[] = {
      {1000, true, false, CandidateKind::all, 0},
      {1001, true, false, CandidateKind::multiscale, 998},
      {1500, true, false, CandidateKind::multiscale, 250},
      {1999, true, false, CandidateKind::multiscale, 0},
      {2000, true, false, CandidateKind::multiscale, 0},
      {1500, true, true, CandidateKind::screen, 250},
      {1500, false, false, CandidateKind::screen, 250},
  };
  for (const Case& c : cases) {
    const auto rule = automatic_rule(c.n, c.penalised, c.capped);
    EXPECT_EQ(rule.kind, c.kind) << c.n;
    EXPECT_EQ(rule.spread, c.spread) << c.n;
  }
  int before = automatic_rule(1001, true, false).spread;
  for (std::int64_t n = 1002; n <= 2000; ++n) {
    const int now = automatic_rule(n, true, false).spread;
    EXPECT_LE(now, before) << n;
    before = now;
  }
  for (auto [n, spread] : {std::pair{2001, 1998}, {2001, 2000}, {10, 9}, {10, 50}, {2500, 500}}) {
    const std::vector<int> p = spread_positions(n, spread);
    ASSERT_EQ(p.size(), static_cast<std::size_t>(std::min(spread, n - 1))) << n;
    EXPECT_GE(p.front(), 2);
    EXPECT_LE(p.back(), n);
    EXPECT_TRUE(std::adjacent_find(p.begin(), p.end(), std::greater_equal<int>()) == p.end())
        << "strictly ascending";
  }
}

TEST(AutomaticRule, InTheTaperTheAnswerFindsTheChangeOnAnyThreadCount) {
  Noise g{41};
  std::vector<double> x(1400);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = g.normal() + (i >= 550 ? 1.0 : 0.0);
  vorbr::Options one, four;
  one.threads = 1;
  four.threads = 4;
  const vorbr::Result a = vorbr::detect(x, one), b = vorbr::detect(x, four);
  EXPECT_EQ(a.candidate_rule, "multiscale");
  ASSERT_EQ(a.change_points.size(), 1u);
  EXPECT_NEAR(a.change_points[0], 551, 10);
  EXPECT_EQ(a.change_points, b.change_points);
  EXPECT_EQ(a.candidates, b.candidates);
  EXPECT_TRUE(same_bits(a.penalty, b.penalty));
  EXPECT_NE(a.penalty_source.find("table for all candidates"), std::string::npos)
      << "spread positions are bounded by every position's table: " << a.penalty_source;
}

}  // namespace

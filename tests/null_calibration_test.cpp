// The lookup of the calibrated penalty: it reproduces the table's rows,
// moves the right way with alpha, n and min_size, says where its value
// came from, and refuses what it cannot answer; the AR(1) null's series
// and the rule that makes its values.
#include "selection/null_calibration.hpp"
#include "selection/exact_log.hpp"
#include "selection/null_ar1.hpp"
#include "selection/null_ar1_values.hpp"
#include "selection/null_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vorbr::engine::calibrated_penalty;
using vorbr::engine::CandidateKind;
using vorbr::engine::CandidateRule;
using vorbr::engine::kNullTable;
using vorbr::engine::kNullTablePreliminary;
using vorbr::engine::kNullTails;
using vorbr::engine::liberal_penalty;
using vorbr::engine::NullTableRow;
using vorbr::engine::NullTableRule;
using vorbr::engine::table_penalty;

CandidateRule rule(NullTableRule r) {
  return {r == NullTableRule::all ? CandidateKind::all : CandidateKind::screen};
}

const CandidateRule all{CandidateKind::all};
const CandidateRule screen{CandidateKind::screen};
const CandidateRule list{CandidateKind::list};
CandidateRule grid(int step) { return {CandidateKind::grid, step}; }

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(NullCalibration, EveryRowIsReproducedAtItsTailProbabilities) {
  EXPECT_FALSE(kNullTablePreliminary) << "the table was made before the library reported its path";
  for (const NullTableRow& row : kNullTable) {
    for (int j = 0; j < 8; ++j) {
      const auto p = table_penalty(row.n, rule(row.rule), row.min_size, kNullTails[j]);
      EXPECT_EQ(p.per_change, row.q[j] / row.n)
          << "n = " << row.n << ", min_size " << row.min_size << ", tail " << kNullTails[j];
      EXPECT_DOUBLE_EQ(p.monte_carlo_error,
                       std::sqrt(kNullTails[j] * (1 - kNullTails[j]) / row.replicates));
      EXPECT_TRUE(contains(p.source, "n = " + std::to_string(row.n) + ",")) << p.source;
    }
  }
}

TEST(NullCalibration, PenaltyFallsAsAlphaRises) {
  const std::vector<double> alphas = {1e-6, 1e-4, 0.001, 0.002, 0.005, 0.0075, 0.01, 0.03, 0.05,
                                      0.07, 0.1,  0.15,  0.2,   0.35,  0.5,    0.7,  0.9};
  struct Case {
    int n;
    CandidateRule rule;
    int min_size;
  };
  const Case cases[] = {{7, all, 3},       {100, all, 5},      {123, all, 2},
                        {1800, all, 5},    {50000, screen, 5}, {30000, screen, 5},
                        {777, grid(7), 5}, {2000000, list, 5}, {5000000, screen, 5}};
  for (const Case& c : cases) {
    double last = std::numeric_limits<double>::infinity();
    for (double a : alphas) {
      const auto p = table_penalty(c.n, c.rule, c.min_size, a);
      EXPECT_TRUE(std::isfinite(p.per_change) && p.per_change >= 0) << p.source;
      EXPECT_LE(p.per_change, last) << "n = " << c.n << ", alpha = " << a << ": " << p.source;
      last = p.per_change;
    }
  }
}

TEST(NullCalibration, BetweenRowsTheValueLiesBetweenTheRows) {
  // Neighbouring rows of one family: every position, min_size 5.
  const NullTableRow* lo = nullptr;
  for (const NullTableRow& row : kNullTable) {
    if (row.rule != NullTableRule::all || row.min_size != 5) continue;
    if (lo != nullptr && lo->min_size == row.min_size && row.n > lo->n + 1) {
      const int mid = (lo->n + row.n) / 2;
      const auto p = table_penalty(mid, all, row.min_size, 0.05);
      const double a = lo->q[3], b = row.q[3], nt = p.per_change * mid;
      EXPECT_GE(nt, std::min(a, b) - 1e-12) << p.source;
      EXPECT_LE(nt, std::max(a, b) + 1e-12) << p.source;
      EXPECT_TRUE(contains(p.source, "interpolated between n = " + std::to_string(lo->n)))
          << p.source;
    }
    lo = &row;
  }
}

TEST(NullCalibration, SourceSaysWhatTheValueRestsOn) {
  struct Case {
    int n;
    CandidateRule rule;
    int min_size;
    double alpha;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {100,
       all,
       5,
       0.05,
       {"calibrated on change-free data", "alpha = 0.05", "table for all candidates", "n = 100",
        "min_size 5", "Monte Carlo error"}},
      {100, all, 8, 0.05, {"conservative: table for min_size 5"}},
      {100, list, 5, 0.05, {"conservative: bound from all candidates"}},
      {100, all, 5, 1e-5, {"below the table's 0.001", "exponential tail"}},
      {100, all, 5, 0.8, {"above the table's 0.5"}},
      {30000000, screen, 5, 0.05, {"extrapolated beyond n = 10000000", "ln ln n"}},
  };
  for (const Case& c : cases) {
    const auto p = table_penalty(c.n, c.rule, c.min_size, c.alpha);
    for (const std::string& part : c.parts)
      EXPECT_TRUE(contains(p.source, part)) << "wanted \"" << part << "\" in: " << p.source;
  }
}

TEST(NullCalibration, LargerMinSizeAndSubsetsNeverRaiseThePenalty) {
  // Fewer segmentations can only lower the statistic, so the bound used
  // for them is never above the default's.
  for (int n : {30, 100, 1000}) {
    const double dense = table_penalty(n, all, 5, 0.05).per_change;
    EXPECT_EQ(table_penalty(n, all, 9, 0.05).per_change, dense);
    EXPECT_EQ(table_penalty(n, list, 5, 0.05).per_change, dense);
    EXPECT_GE(table_penalty(n, all, 1, 0.05).per_change, dense * 0.999)
        << "min_size 1 allows more segmentations than 5";
  }
}

TEST(NullCalibration, SpreadPositionsTakeEveryPositionsBound) {
  // The screen's positions joined by evenly spread ones are a subset of
  // all positions, not the screen's: the screen's rows (where it has them)
  // would be too low for them.
  for (CandidateKind kind : {CandidateKind::screen, CandidateKind::multiscale})
    for (int n : {2500, 5000}) {
      CandidateRule spread{kind};
      spread.spread = 10;
      const auto p = table_penalty(n, spread, 5, 0.05);
      EXPECT_EQ(p.per_change, table_penalty(n, all, 5, 0.05).per_change) << n;
      EXPECT_TRUE(contains(p.source, "conservative: bound from all candidates")) << p.source;
      EXPECT_EQ(liberal_penalty(n, spread, 5), liberal_penalty(n, all, 5)) << n;
    }
  EXPECT_LT(table_penalty(5000, screen, 5, 0.05).per_change,
            table_penalty(5000, all, 5, 0.05).per_change)
      << "the screen alone keeps its own, lower rows";
}

TEST(NullCalibration, SimulatesSmallGridsAtCallTimeTheSameOnAnyThreadCount) {
  const auto one = calibrated_penalty(200, grid(20), {}, 5, 0.05, 1);
  const auto four = calibrated_penalty(200, grid(20), {}, 5, 0.05, 4);
  EXPECT_TRUE(contains(one.source, "simulated at call time")) << one.source;
  EXPECT_TRUE(contains(one.source, "R = 2000")) << one.source;
  EXPECT_EQ(one.per_change, four.per_change);
  EXPECT_GT(one.per_change, 0.0);

  const std::vector<int> positions = {50, 100, 150};
  const auto listed = calibrated_penalty(200, list, positions, 5, 0.05, 2);
  EXPECT_TRUE(contains(listed.source, "the caller's list (3 positions)")) << listed.source;

  // A grid and a list of the same positions are calibrated alike.
  std::vector<int> grid_positions;
  for (int p = 21; p <= 200; p += 20) grid_positions.push_back(p);
  const auto as_list = calibrated_penalty(200, list, grid_positions, 5, 0.05, 3);
  EXPECT_EQ(as_list.per_change, one.per_change) << as_list.source;
  EXPECT_TRUE(contains(as_list.source, "simulated at call time")) << as_list.source;

  // Too much work to simulate: the table's bound.
  const auto big = calibrated_penalty(100000, grid(100), {}, 5, 0.05, 2);
  EXPECT_TRUE(contains(big.source, "conservative: bound from all candidates")) << big.source;
}

TEST(NullCalibration, ThreadsNeverDecideWhetherOrHowMuchToSimulate) {
  // Cases on both sides of the budget: at most one thread's share is
  // simulated, whatever the threads a call has.
  struct Case {
    int n, step;
  };
  for (const Case c : {Case{200, 20}, Case{600, 20}, Case{1000, 25}, Case{3000, 100}}) {
    const auto one = calibrated_penalty(c.n, grid(c.step), {}, 5, 0.05, 1);
    for (int threads : {2, 8, 40}) {
      const auto more = calibrated_penalty(c.n, grid(c.step), {}, 5, 0.05, threads);
      EXPECT_EQ(more.per_change, one.per_change) << threads << " threads: " << more.source;
      EXPECT_EQ(more.source, one.source);
    }
  }
}

TEST(NullCalibration, RefusesWhatItCannotAnswer) {
  for (double a : {0.0, 1.0, -0.1, 1.5, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(table_penalty(100, all, 5, a), std::invalid_argument) << a;
  EXPECT_THROW(table_penalty(100, all, 0, 0.05), std::invalid_argument);
  EXPECT_THROW(table_penalty(100, grid(0), 5, 0.05), std::invalid_argument);
  EXPECT_THROW(calibrated_penalty(100, grid(0), {}, 5, 0.05), std::invalid_argument);
  EXPECT_THROW(table_penalty(0, all, 5, 0.05), std::invalid_argument);
}

}  // namespace

namespace {

using vorbr::engine::dependent_penalty;
using vorbr::engine::DependentTableRow;
using vorbr::engine::kDependentTable;

vorbr::engine::CandidateRule rule_of(NullTableRule r) {
  vorbr::engine::CandidateRule rule;
  rule.kind = r == NullTableRule::all ? vorbr::engine::CandidateKind::all
                                      : vorbr::engine::CandidateKind::screen;
  return rule;
}

TEST(DependentCalibration, EveryRowIsReproducedAtItsPlaceOnTheEstimateAxis) {
  int rows = 0;
  for (const DependentTableRow& row : kDependentTable) {
    if (row.replicates == 0) continue;
    ++rows;
    for (int j = 0; j < 8; ++j) {
      const auto p =
          dependent_penalty(row.n, rule_of(row.rule), row.min_size, kNullTails[j], row.estimate);
      ASSERT_TRUE(p.has_value()) << row.n << " " << row.rho;
      EXPECT_EQ(p->per_change, row.q[j] / row.n) << "n = " << row.n << ", rho " << row.rho;
      EXPECT_TRUE(contains(p->source, "n = " + std::to_string(row.n) + ",")) << p->source;
      EXPECT_TRUE(contains(p->source, "calibrated on AR(1) noise")) << p->source;
    }
  }
  EXPECT_GT(rows, 0) << "the AR(1) table has no rows";
}

TEST(DependentCalibration, PenaltyRisesWithTheEstimateAndIsRefusedOffTheRows) {
  // Between the nodes, between the rows, at and beyond both ends of the
  // estimate's axis: never falling as rho rises, never below the
  // independent table's at the same n by more than its noise allows.
  for (const auto& [kind, n] :
       std::vector<std::pair<NullTableRule, int>>{{NullTableRule::all, 30},
                                                  {NullTableRule::all, 77},
                                                  {NullTableRule::all, 1000},
                                                  {NullTableRule::screen, 3000},
                                                  {NullTableRule::screen, 31623}}) {
    double last = 0.0;
    for (double rho = 0.0; rho <= 0.951; rho += 0.01) {
      const auto p = dependent_penalty(n, rule_of(kind), 5, 0.05, rho);
      ASSERT_TRUE(p.has_value()) << n << " " << rho;
      EXPECT_GE(p->per_change, last * (1 - 1e-12)) << n << " " << rho;
      last = p->per_change;
      EXPECT_TRUE(contains(p->source, "table row")) << p->source;
    }
  }
  // Other min_size, and n off the rows take the factor.
  EXPECT_FALSE(dependent_penalty(500, rule_of(NullTableRule::all), 3, 0.05, 0.5).has_value());
  EXPECT_FALSE(dependent_penalty(29, rule_of(NullTableRule::all), 5, 0.05, 0.5).has_value());
}

TEST(DependentCalibration, BeyondTheRowsTheRatioToTheIndependentTableCarriesOn) {
  // Past the last row of a rule the value is the independent table's at n
  // times the two tables' ratio at the last row: never below the last
  // row's value, rising with rho, and said so in the source.
  auto last_row = [](NullTableRule rule) {
    int last = 0;
    for (const DependentTableRow& row : kDependentTable)
      if (row.rule == rule && row.replicates > 0) last = std::max(last, row.n);
    return last;
  };
  struct Case {
    NullTableRule rule;
    int last, beyond;
  };
  const int all_last = last_row(NullTableRule::all), screen_last = last_row(NullTableRule::screen);
  for (const Case& c : {Case{NullTableRule::all, all_last, all_last * 3 / 2},
                        Case{NullTableRule::all, all_last, all_last * 5},
                        Case{NullTableRule::screen, screen_last, screen_last * 10}}) {
    double previous = 0.0;
    for (double rho : {0.0, 0.3, 0.6, 0.8, 0.95}) {
      const auto at_last = dependent_penalty(c.last, rule_of(c.rule), 5, 0.05, rho);
      const auto beyond = dependent_penalty(c.beyond, rule_of(c.rule), 5, 0.05, rho);
      ASSERT_TRUE(at_last && beyond) << c.beyond << " " << rho;
      EXPECT_GE(beyond->per_change * c.beyond, at_last->per_change * c.last) << c.beyond;
      EXPECT_GE(beyond->per_change, previous) << c.beyond << " " << rho;
      previous = beyond->per_change;
      EXPECT_TRUE(contains(beyond->source,
                           "beyond the last row: the ratio to the independent "
                           "table at n = " +
                               std::to_string(c.last)))
          << beyond->source;
    }
  }
  // Below the screen's rows, the bound from every position's rows.
  const auto low = dependent_penalty(500, rule_of(NullTableRule::screen), 5, 0.05, 0.5);
  const auto all = dependent_penalty(500, rule_of(NullTableRule::all), 5, 0.05, 0.5);
  ASSERT_TRUE(low && all);
  EXPECT_EQ(low->per_change, all->per_change);
  EXPECT_TRUE(contains(low->source, "conservative: bound from all candidates")) << low->source;
  EXPECT_THROW(dependent_penalty(500, rule_of(NullTableRule::all), 5, 1.5, 0.5),
               std::invalid_argument);
}

}  // namespace

namespace {

using vorbr::engine::Dependence;
using vorbr::engine::penalty_under_dependence;
using vorbr::engine::simulate_subset_dependence;
using vorbr::engine::subset_dependent_penalty;

Dependence at(double rho) { return {rho, (1 + rho) / (1 - rho), rho}; }

TEST(SubsetDependence, EveryPositionsAr1RowsBoundAGridOrAList) {
  // Within every position's rows the value is theirs; beyond them at least
  // the screen's, which is a subset of every position too.
  for (const auto& [n, rho] : std::vector<std::pair<int, double>>{
           {100, 0.3}, {500, 0.8}, {1000, 0.6}, {3000, 0.5}, {20000, 0.9}}) {
    const auto every = dependent_penalty(n, all, 5, 0.05, rho);
    const auto scr = dependent_penalty(n, screen, 5, 0.05, rho);
    for (const CandidateRule& r : {grid(25), list}) {
      const auto bound = dependent_penalty(n, r, 5, 0.05, rho);
      ASSERT_TRUE(every && scr && bound) << n;
      EXPECT_GE(bound->per_change, every->per_change) << n;
      if (n <= 1000) EXPECT_EQ(bound->per_change, every->per_change) << n;
      if (n > 1000) EXPECT_GE(bound->per_change, scr->per_change) << n;
      EXPECT_TRUE(contains(bound->source, "conservative: bound from all candidates for")) << n;
    }
  }
}

TEST(SubsetDependence, SimulatedAtCallTimeTheSameOnAnyThreadCount) {
  const auto one = simulate_subset_dependence(200, grid(20), {}, 5, 0.5, 1);
  const auto three = simulate_subset_dependence(200, grid(20), {}, 5, 0.5, 3);
  ASSERT_TRUE(one && three);
  EXPECT_EQ(one->rho, three->rho);
  EXPECT_EQ(one->nt, three->nt);
  EXPECT_EQ(one->estimate, three->estimate);
  // The nodes' medians bracket the estimate, and the penalty rises with it.
  EXPECT_LE(one->axis.front(), 0.5);
  EXPECT_GE(one->axis.back(), 0.5);
  double last = 0.0;
  for (double rho = one->axis.front(); rho <= one->axis.back(); rho += 0.01) {
    const auto p = subset_dependent_penalty(*one, 0.05, rho);
    ASSERT_TRUE(p) << rho;
    EXPECT_GE(p->per_change, last) << rho;
    last = p->per_change;
  }
  // Off the nodes, nothing; other rules and unaffordable work, no simulation.
  EXPECT_FALSE(subset_dependent_penalty(*one, 0.05, 0.95));
  EXPECT_FALSE(simulate_subset_dependence(200, all, {}, 5, 0.5, 1));
  EXPECT_FALSE(simulate_subset_dependence(100000, grid(100), {}, 5, 0.5, 1));
}

TEST(SubsetDependence, ThePenaltySaysWhichCalibrationItTook) {
  struct Case {
    int n, step;
    double rho;
    bool simulate;
    const char* source;
  };
  for (const Case& c : {Case{200, 20, 0.5, true, "simulated at call time for the grid"},
                        Case{200, 20, 0.5, false, "x dependence factor"},
                        Case{20000, 100, 0.9, false, "x dependence factor"},
                        Case{500, 2, 0.3, false, "conservative: bound from all candidates"}}) {
    const auto independent = calibrated_penalty(c.n, grid(c.step), {}, 5, 0.05, 2);
    const auto simulated =
        c.simulate ? simulate_subset_dependence(c.n, grid(c.step), {}, 5, c.rho, 2) : std::nullopt;
    const auto p = penalty_under_dependence(c.n, grid(c.step), 5, 0.05, at(c.rho), independent,
                                            at(c.rho), simulated ? &*simulated : nullptr);
    EXPECT_TRUE(contains(p.source, c.source)) << c.n << ": " << p.source;
    // Never above the bound, nor, without a simulation, above the factor.
    const auto bound = dependent_penalty(c.n, grid(c.step), 5, 0.05, c.rho);
    ASSERT_TRUE(bound);
    EXPECT_LE(p.per_change, bound->per_change) << p.source;
    if (!c.simulate) EXPECT_LE(p.per_change, independent.per_change * at(c.rho).factor);
  }
}

}  // namespace

// ---- AR(1) series of several innovation families, and the rule that
// makes node values hold for all of them ----

namespace {

using vorbr::engine::ar1_node_values;
using vorbr::engine::Innovations;
using vorbr::engine::NodeSeries;
using vorbr::engine::NodeValuesRule;
using vorbr::engine::null_ar1_series;
using vorbr::engine::NullRandom;
using vorbr::engine::read_on_axis;

TEST(Ar1Series, EachFamilyDrawsTheSameBitsEverywhere) {
  // Pinned draws: the normal family's are those every shipped row and
  // cached run was made from; the others' use exact_log, not the C
  // library's logarithm, so no CPU variant moves them.
  const std::vector<std::pair<Innovations, std::vector<double>>> cases = {
      {Innovations::normal, {-0x1.997bd7e753218p-2, -0x1.48879afb890ecp-3, 0x1.51366337552d9p-5}},
      {Innovations::exponential,
       {-0x1.5ee3f546620e8p-1, -0x1.c929bbe9c8172p-1, -0x1.ba5bf3aa12a5cp-1}},
      {Innovations::student_t3,
       {0x1.75389bb49b441p-2, -0x1.5f6f728998b56p-1, -0x1.1e7937e6d4874p-2}},
  };
  for (const auto& [family, first] : cases) {
    NullRandom random(12345);
    const std::vector<double> x = null_ar1_series(5, 0.3, random, family);
    for (std::size_t i = 0; i < first.size(); ++i)
      EXPECT_EQ(x[i], first[i]) << static_cast<int>(family) << " #" << i;
  }
}

TEST(Ar1Series, ExponentialInnovationsAreCentredAndSkewed) {
  // With rho = 0 the series is its innovations e - 1: never below -1,
  // mean 0, skewness 2 (a sign or centring slip shows at once).
  NullRandom random(7);
  const std::vector<double> x = null_ar1_series(200000, 0.0, random, Innovations::exponential);
  double sum = 0, low = 0;
  for (double v : x) {
    sum += v;
    low = std::min(low, v);
  }
  const double mean = sum / static_cast<double>(x.size());
  double m2 = 0, m3 = 0;
  for (double v : x) {
    m2 += (v - mean) * (v - mean);
    m3 += (v - mean) * (v - mean) * (v - mean);
  }
  m2 /= static_cast<double>(x.size());
  m3 /= static_cast<double>(x.size());
  EXPECT_GE(low, -1.0);
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(m2, 1.0, 0.02);
  EXPECT_NEAR(m3 / std::pow(m2, 1.5), 2.0, 0.15);
  // And the stationary start: at rho 0.9 the first value already has the
  // stationary variance 1 / (1 - rho^2), not the innovation's.
  double first2 = 0;
  for (int i = 0; i < 4000; ++i) {
    NullRandom r(static_cast<std::uint64_t>(i) + 1);
    const double v = null_ar1_series(1, 0.9, r, Innovations::exponential)[0];
    first2 += v * v;
  }
  EXPECT_NEAR(first2 / 4000, 1.0 / (1.0 - 0.81), 0.6);
}

TEST(Ar1Series, ExactLogAgreesWithTheCLibrary) {
  for (double x :
       {0x1.0p-53, 1e-300, 0.001, 0.5, 0.70710678118654752, 0.9999999, 1.0, 1.5, 2.0, 10.0, 1e300})
    EXPECT_NEAR(vorbr::engine::exact_log(x), std::log(x),
                4e-16 * std::max(1.0, std::abs(std::log(x))))
        << x;
}

// Two nodes at places 0 and 0.5 on the estimate's axis, base values 10
// and 20, ten series a node, one of which may exceed.
NodeSeries quiet_family() {
  NodeSeries f;
  f.nt = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 11}, {2, 4, 6, 8, 10, 12, 14, 16, 18, 25}};
  f.estimate = {std::vector<double>(10, 0.0), std::vector<double>(10, 0.5)};
  return f;
}

TEST(Ar1NodeValues, EveryFamilyHoldsAtEveryNode) {
  NodeValuesRule rule;
  rule.allowed = [](std::size_t) { return std::size_t{1}; };
  const std::vector<double> axis{0.0, 0.5}, base{10.0, 20.0};
  const NodeSeries normal = quiet_family();
  // One family alone, within the share already: the base values stand.
  const auto alone = ar1_node_values(std::span(&normal, 1), axis, base, rule);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->values, base);
  EXPECT_EQ(alone->common, 1.0);
  // A heavier family whose series at the second node read lower on the
  // axis (at 0.25, between the places) and exceed more often: the common
  // factor rises until it too holds there, and no further.
  NodeSeries heavy = quiet_family();
  heavy.nt[1] = {5, 10, 15, 20, 22, 24, 26, 28, 30, 40};
  heavy.estimate[1] = std::vector<double>(10, 0.25);
  const std::vector<NodeSeries> both{normal, heavy}, swapped{heavy, normal};
  const auto held = ar1_node_values(both, axis, base, rule);
  ASSERT_TRUE(held);
  EXPECT_GT(held->common, 1.0);
  auto exceed = [&](const NodeSeries& f, std::size_t j, const std::vector<double>& values) {
    int count = 0;
    for (std::size_t i = 0; i < f.nt[j].size(); ++i)
      count += f.nt[j][i] > read_on_axis(axis, values, f.estimate[j][i]);
    return count;
  };
  for (const NodeSeries* f : {&normal, static_cast<const NodeSeries*>(&heavy)})
    for (std::size_t j = 0; j < 2; ++j) EXPECT_LE(exceed(*f, j, held->values), 1) << j;
  std::vector<double> less = held->values;
  for (double& v : less) v *= 0.999;
  EXPECT_GT(exceed(heavy, 1, less), 1);  // the least factor that holds
  // Which family comes first does not matter to the factor.
  const auto other = ar1_node_values(swapped, axis, base, rule);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->values, held->values);
  // A family no finite penalty keeps: no values.
  NodeSeries wild = quiet_family();
  wild.nt[0] = std::vector<double>(10, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(ar1_node_values(std::span(&wild, 1), axis, base, rule));
}

}  // namespace

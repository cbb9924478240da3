// The lookup of the calibrated penalty: it reproduces the table's rows,
// moves the right way with alpha, n and min_size, says where its value
// came from, and refuses what it cannot answer.
#include "selection/null_calibration.hpp"
#include "selection/null_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorbr/vorbr_c.h"

namespace {

using vorbr::engine::calibrated_penalty;
using vorbr::engine::kNullTable;
using vorbr::engine::kNullTablePreliminary;
using vorbr::engine::kNullTails;
using vorbr::engine::NullTableRow;
using vorbr::engine::NullTableRule;

int kind(NullTableRule r) {
  return r == NullTableRule::all ? VORBR_CANDIDATES_ALL : VORBR_CANDIDATES_SCREEN;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(NullCalibration, EveryRowIsReproducedAtItsTailProbabilities) {
  EXPECT_FALSE(kNullTablePreliminary) << "the table was made before the library reported its path";
  for (const NullTableRow& row : kNullTable) {
    for (int j = 0; j < 8; ++j) {
      const auto p = calibrated_penalty(row.n, kind(row.rule), 0, 0, row.min_size, kNullTails[j]);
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
    int n, rule, min_size;
  };
  const Case cases[] = {{7, VORBR_CANDIDATES_ALL, 3},         {100, VORBR_CANDIDATES_ALL, 5},
                        {123, VORBR_CANDIDATES_ALL, 2},       {1800, VORBR_CANDIDATES_ALL, 5},
                        {50000, VORBR_CANDIDATES_AUTO, 5},    {30000, VORBR_CANDIDATES_SCREEN, 5},
                        {777, VORBR_CANDIDATES_GRID, 5},      {2000000, VORBR_CANDIDATES_LIST, 5},
                        {5000000, VORBR_CANDIDATES_SCREEN, 5}};
  for (const Case& c : cases) {
    double last = std::numeric_limits<double>::infinity();
    for (double a : alphas) {
      const auto p = calibrated_penalty(c.n, c.rule, 7, 20, c.min_size, a);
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
      const auto p = calibrated_penalty(mid, VORBR_CANDIDATES_ALL, 0, 0, row.min_size, 0.05);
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
    int n, rule, step, min_size;
    double alpha;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {100,
       VORBR_CANDIDATES_ALL,
       0,
       5,
       0.05,
       {"calibrated on change-free data", "alpha = 0.05", "table for all candidates", "n = 100",
        "min_size 5", "Monte Carlo error"}},
      {100, VORBR_CANDIDATES_ALL, 0, 8, 0.05, {"conservative: table for min_size 5"}},
      {100, VORBR_CANDIDATES_LIST, 0, 5, 0.05, {"conservative: bound from all candidates"}},
      {100, VORBR_CANDIDATES_ALL, 0, 5, 1e-5, {"below the table's 0.001", "exponential tail"}},
      {100, VORBR_CANDIDATES_ALL, 0, 5, 0.8, {"above the table's 0.5"}},
      {30000000,
       VORBR_CANDIDATES_AUTO,
       0,
       5,
       0.05,
       {"extrapolated beyond n = 10000000", "ln ln n"}},
  };
  for (const Case& c : cases) {
    const auto p = calibrated_penalty(c.n, c.rule, c.step, 3, c.min_size, c.alpha);
    for (const std::string& part : c.parts)
      EXPECT_TRUE(contains(p.source, part)) << "wanted \"" << part << "\" in: " << p.source;
  }
}

TEST(NullCalibration, LargerMinSizeAndSubsetsNeverRaiseThePenalty) {
  // Fewer segmentations can only lower the statistic, so the bound used
  // for them is never above the default's.
  for (int n : {30, 100, 1000}) {
    const double dense = calibrated_penalty(n, VORBR_CANDIDATES_ALL, 0, 0, 5, 0.05).per_change;
    EXPECT_EQ(calibrated_penalty(n, VORBR_CANDIDATES_ALL, 0, 0, 9, 0.05).per_change, dense);
    EXPECT_EQ(calibrated_penalty(n, VORBR_CANDIDATES_LIST, 0, 4, 5, 0.05).per_change, dense);
    EXPECT_GE(calibrated_penalty(n, VORBR_CANDIDATES_ALL, 0, 0, 1, 0.05).per_change, dense * 0.999)
        << "min_size 1 allows more segmentations than 5";
  }
}

TEST(NullCalibration, SimulatesSmallGridsAtCallTimeTheSameOnAnyThreadCount) {
  const auto one = calibrated_penalty(200, VORBR_CANDIDATES_GRID, 20, {}, 5, 0.05, 1);
  const auto four = calibrated_penalty(200, VORBR_CANDIDATES_GRID, 20, {}, 5, 0.05, 4);
  EXPECT_TRUE(contains(one.source, "simulated at call time")) << one.source;
  EXPECT_TRUE(contains(one.source, "R = 2000")) << one.source;
  EXPECT_EQ(one.per_change, four.per_change);
  EXPECT_GT(one.per_change, 0.0);

  const std::vector<int> list = {50, 100, 150};
  const auto listed = calibrated_penalty(200, VORBR_CANDIDATES_LIST, 0, list, 5, 0.05, 2);
  EXPECT_TRUE(contains(listed.source, "the caller's list (3 positions)")) << listed.source;

  // Too much work to simulate: the table's bound.
  const auto big = calibrated_penalty(100000, VORBR_CANDIDATES_GRID, 100, {}, 5, 0.05, 2);
  EXPECT_TRUE(contains(big.source, "conservative: bound from all candidates")) << big.source;
}

TEST(NullCalibration, RefusesWhatItCannotAnswer) {
  for (double a : {0.0, 1.0, -0.1, 1.5, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(calibrated_penalty(100, VORBR_CANDIDATES_ALL, 0, 0, 5, a), std::invalid_argument)
        << a;
  EXPECT_THROW(calibrated_penalty(100, VORBR_CANDIDATES_ALL, 0, 0, 0, 0.05), std::invalid_argument);
  EXPECT_THROW(calibrated_penalty(100, VORBR_CANDIDATES_GRID, 0, 0, 5, 0.05),
               std::invalid_argument);
  EXPECT_THROW(calibrated_penalty(100, 17, 0, 0, 5, 0.05), std::invalid_argument);
  EXPECT_THROW(calibrated_penalty(0, VORBR_CANDIDATES_ALL, 0, 0, 5, 0.05), std::invalid_argument);
}

}  // namespace

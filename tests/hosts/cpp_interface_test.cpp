// The C++ interface: the golden cases, bit-for-bit agreement with the
// module on the same input, the candidate helpers and the errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "golden_cases.hpp"
#include "module_handle.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr_test {
namespace {

// Boundary costs of a module call: boundary a to b is segcost(a+1, b).
struct ModuleRun {
  // The -1 start values let a test tell an output the module left alone from one it wrote.
  int nchange = -1;
  std::vector<int> chpos;
  double bestcrit = -1.0;
  std::vector<double> segcost;
  int n = 0;
  // The matrix is stored column by column and columns count from one, hence b - 1. With n = 8,
  // boundary 0 to 4 sits at 0 + 3 * 8 = 24. The caller keeps a < b and b <= n.
  double cell(std::size_t a, std::size_t b) const { return segcost[a + (b - 1) * n]; }
};

// Calls the module through its pointer-only interface with buffers sized here, and returns all its
// outputs together. maxseg is a by-value copy, so passing its address exposes no caller's
// variable.
ModuleRun run_module(const std::vector<double>& x, const std::vector<int>& cand, int maxseg) {
  ModuleRun run;
  run.n = static_cast<int>(x.size());
  const int ncand = static_cast<int>(cand.size());
  // ncand candidates cut the series into at most ncand + 1 segments, so a larger maxseg needs no
  // more room: maxseg 40 with 4 candidates gives 5 elements. The lower limit of 1 keeps a valid
  // buffer when maxseg is 0.
  run.chpos.assign(std::max(1, std::min(maxseg, ncand + 1)), -1);
  // A cell the module fails to write stays NaN and then differs in its bits from any ordinary cost
  // of the C++ interface.
  run.segcost.assign(x.size() * x.size(), std::numeric_limits<double>::quiet_NaN());
  module().vorbp(&run.n, x.data(), &maxseg, &ncand, cand.data(), &run.nchange, run.chpos.data(),
                 run.segcost.data(), &run.bestcrit);
  return run;
}

// Runs the same input through the module and the C++ interface and compares every output. Doubles
// are compared by their bits, so a difference in the last place or in the sign of a zero counts as
// a failure.
void expect_same_as_module(const std::vector<double>& x, const std::vector<int>& cand, int maxseg,
                           int threads = 1) {
  const ModuleRun m = run_module(x, cand, maxseg);
  const vorbr::Result r = vorbr::detect(x, cand, vorbr::Options::module(maxseg, threads));
  EXPECT_TRUE(same_bits(r.criterion, m.bestcrit)) << r.criterion << " vs " << m.bestcrit;
  // The module has no flag for an empty selection: a criterion that is not below no_selection says
  // so. In that case nchange and chpos are not read.
  const bool selected = m.bestcrit < vorbr::no_selection;
  EXPECT_EQ(r.selected, selected);
  if (selected) {
    ASSERT_EQ(static_cast<int>(r.change_points.size()), m.nchange);
    // Element 0 of chpos is not a change point, so the module's list starts one element later than
    // the C++ one. The size assertion above keeps both indexes in range.
    for (int a = 0; a < m.nchange; ++a) EXPECT_EQ(r.change_points[a], m.chpos[a + 1]) << a;
  } else {
    EXPECT_TRUE(r.change_points.empty());
  }
  EXPECT_EQ(r.candidates, cand);
  // The boundaries are the start of the series, each candidate and the end. Four candidates give 6
  // boundaries and a 5 x 5 cost matrix, since no segment ends at the first boundary or starts at
  // the last.
  ASSERT_EQ(r.boundary_count(), cand.size() + 2);
  ASSERT_EQ(r.costs.size(), (cand.size() + 1) * (cand.size() + 1));
  // Counts every mismatch but prints only the first five, so one systematic difference does not
  // flood the log.
  int wrong = 0;
  for (std::size_t b = 1; b < r.boundary_count(); ++b)
    for (std::size_t a = 0; a < b; ++a)
      if (!same_bits(r.cost(a, b), m.cell(a, b)) && wrong++ < 5)
        ADD_FAILURE() << "cost(" << a << "," << b << ") = " << r.cost(a, b) << ", module "
                      << m.cell(a, b);
  EXPECT_EQ(wrong, 0);
}

TEST(CppInterface, GoldenCases) {
  const auto cases = read_detect_cases(std::string(VORBR_TEST_DATA) + "/detect.txt");
  // Without a lower limit, a data file that yielded no cases would let the loop below pass without
  // checking anything.
  ASSERT_GE(cases.size(), 15u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const vorbr::Result r = vorbr::detect(c.x, c.cand, vorbr::Options::module(c.maxseg, 1));
    EXPECT_TRUE(same_bits(r.criterion, c.bestcrit)) << r.criterion << " vs " << c.bestcrit;
    EXPECT_EQ(r.selected, c.nchange >= 0);
    // Skips element 0 of chpos. A negative nchange marks a case without a selection, and max turns
    // it into an empty list instead of a reversed range.
    const std::vector<int> want(c.chpos.begin() + 1, c.chpos.begin() + 1 + std::max(0, c.nchange));
    EXPECT_EQ(r.change_points, want);
    auto golden = [&](int row, int col) {  // zero-based cell of the n x n golden matrix
      // The golden file holds only the top left block of the matrix, column by column. Cells
      // outside that block are expected to be exactly 0.0.
      return row < c.block_rows && col < c.block_cols ? c.segcost_block[row + col * c.block_rows]
                                                      : 0.0;
    };
    for (std::size_t b = 1; b < r.boundary_count(); ++b)
      for (std::size_t a = 0; a < b; ++a)
        EXPECT_TRUE(same_bits(r.cost(a, b), golden(int(a), int(b) - 1))) << a << "," << b;
  }
}

// Series with ties, signed zeros and steps; candidate lists with repeats,
// edge positions (1 and n+1) and gaps.
TEST(CppInterface, SameAsModule) {
  // The fixed seed gives the same series on every run, so a failure can be repeated.
  std::mt19937 gen(20240611);
  for (int n : {1, 2, 5, 17, 64, 150}) {
    std::vector<double> x(n);
    // Only seven levels, spaced 0.5 apart, are drawn, so longer series must contain equal values.
    std::uniform_int_distribution<int> level(0, 6);
    for (int i = 0; i < n; ++i)
      x[i] = (i < n / 2 ? 0.0 : 3.0) + (i % 7 == 3 ? -0.0 : level(gen) * 0.5);
    std::vector<std::vector<int>> lists{{}, vorbr::candidates_all(n)};
    // This list has six entries and a call takes at most n - 1 candidates, so 7 is the smallest n
    // that can use it.
    if (n >= 7) lists.push_back({1, 2, 2, n / 2, n / 2, n + 1});
    if (n >= 10) lists.push_back(vorbr::candidates_grid(n, 3));
    for (const auto& cand : lists)
      for (int maxseg : {0, 1, 2, 5, 40}) {
        SCOPED_TRACE("n " + std::to_string(n) + " ncand " + std::to_string(cand.size()) +
                     " maxseg " + std::to_string(maxseg));
        expect_same_as_module(x, cand, maxseg);
      }
  }
}

TEST(CppInterface, ThreadCountDoesNotChangeResults) {
  std::mt19937 gen(7);
  std::normal_distribution<double> noise;
  std::vector<double> x(300);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = noise(gen) + (i >= 120 ? 2.0 : 0.0);
  // Each thread count is compared with the module's answer for the same series, so agreement here
  // also means the counts agree with each other.
  for (int threads : {1, 3, 0}) {
    SCOPED_TRACE(threads);
    expect_same_as_module(x, vorbr::candidates_all(x.size()), 8, threads);
  }
}

TEST(CppInterface, SeriesBeyondTheModuleLimitUsesBoundaryCostsOnly) {
  // 200,000 observations would need a 320 GB matrix through the module.
  const std::size_t n = 200000;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = (i * 7919 % 1000) / 1000.0 + (i >= 120000 ? 5.0 : 0.0);
  const vorbr::Result r =
      vorbr::detect(x, vorbr::candidates_grid(n, 20000), vorbr::Options::module(4, 0));
  // A step of 20000 gives the nine candidates 20001, 40001 and so on to 180001, hence (9 + 1)
  // squared costs whatever the length of the series.
  EXPECT_EQ(r.costs.size(), 10u * 10u);
  EXPECT_TRUE(r.selected);
  // A change point is the one-based position of the first observation after the change: the step
  // starts at index 120000, which is position 120001.
  EXPECT_EQ(r.change_points, std::vector<int>{120001});
}

TEST(CppInterface, CandidateHelpers) {
  EXPECT_EQ(vorbr::candidates_all(5), (std::vector<int>{2, 3, 4, 5}));
  EXPECT_TRUE(vorbr::candidates_all(1).empty());
  EXPECT_TRUE(vorbr::candidates_all(0).empty());
  // Grid positions are 1 + step, 1 + 2 * step and so on while they do not exceed n. For n = 9 the
  // position 10 drops out, and for n = 3 with step 3 even the first position, 4, is too far.
  EXPECT_EQ(vorbr::candidates_grid(10, 3), (std::vector<int>{4, 7, 10}));
  EXPECT_EQ(vorbr::candidates_grid(9, 3), (std::vector<int>{4, 7}));
  EXPECT_EQ(vorbr::candidates_grid(10, 1), vorbr::candidates_all(10));
  EXPECT_TRUE(vorbr::candidates_grid(3, 3).empty());
  EXPECT_THROW(vorbr::candidates_grid(10, 0), std::invalid_argument);
  // One more than the largest 32-bit int, so positions up to this n could not be held in the int
  // lists the helpers return.
  const std::size_t too_many = std::size_t{1} << 31;
  EXPECT_THROW(vorbr::candidates_all(too_many), std::length_error);
  EXPECT_THROW(vorbr::candidates_grid(too_many, 5), std::length_error);
}

TEST(CppInterface, CostOutsideTheBoundariesThrows) {
  const std::vector<double> x{1, 2, 3, 4};
  // One candidate gives boundaries 0 (start), 1 (position 3) and 2 (end). A cost needs a < b and b
  // <= 2, so an empty stretch and a boundary past the end both throw.
  const vorbr::Result r = vorbr::detect(x, std::vector<int>{3});
  EXPECT_EQ(r.boundary_count(), 3u);
  EXPECT_NO_THROW(r.cost(0, 2));
  EXPECT_THROW(r.cost(1, 1), std::out_of_range);
  EXPECT_THROW(r.cost(0, 3), std::out_of_range);
}

TEST(CppInterface, DefaultsSearchEveryPositionMinSizeAllows) {
  std::vector<double> x{0.1, 0.3, 0.2, 0.25, 5.1, 5.3, 5.2, 5.0, 5.15};
  const vorbr::Result all = vorbr::detect(x);
  const vorbr::Result explicit_list = vorbr::detect(x, vorbr::candidates_all(x.size()));
  // The rule leaves out what min_size forbids; a given list is kept whole
  // and the search keeps to min_size all the same.
  EXPECT_EQ(all.min_size, vorbr_default_min_size(x.size()));
  // Position 5 splits the nine values into 4 and 5, position 6 into 5 and 4. Position 4 would
  // leave only 3 before it and position 7 only 3 after it, which the default min_size for this
  // length forbids.
  EXPECT_EQ(all.candidates, (std::vector<int>{5, 6}));
  EXPECT_EQ(all.candidate_rule, "all");
  EXPECT_EQ(explicit_list.candidates, vorbr::candidates_all(x.size()));
  EXPECT_EQ(all.change_points, std::vector<int>{5});
  EXPECT_EQ(all.change_points, explicit_list.change_points);
  ASSERT_EQ(all.path.size(), explicit_list.path.size());
  for (std::size_t k = 0; k < all.path.size(); ++k)
    EXPECT_TRUE(same_bits(all.path[k].cost, explicit_list.path[k].cost)) << k;
}

// One refused call. The message is a fragment that must occur in the exception's text, and it
// includes the offending value and, for array elements, the zero-based index.
struct BadCall {
  std::string what;
  std::vector<double> x;
  std::vector<int> cand;
  vorbr::Options options;
  std::string message;
};

TEST(CppInterface, BadInputThrowsInvalidArgumentNamingTheValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Each entry is meant to break one rule. The range 1..11 is 1..n + 1 for ten observations, and
  // the "too many" list is in range and in order, so only its length is wrong.
  const std::vector<BadCall> calls{
      {"empty", {}, {}, vorbr::Options{}, "series is empty (n = 0)"},
      {"nan", {1, 2, nan, 4}, {}, {}, "x[2] is not a number"},
      {"inf", {1, 2, 3, -inf}, {}, {}, "x[3] = -inf is infinite"},
      {"cand zero", ten, {2, 3, 0}, {}, "candidates[2] = 0 is outside 1..11"},
      {"cand high", ten, {12}, {}, "candidates[0] = 12 is outside 1..11"},
      {"unordered", ten, {2, 5, 4}, {}, "candidates[2] = 4 is less than candidates[1] = 5"},
      {"too many", {1, 2, 3}, {2, 3, 3}, {}, "ncand = 3 is more than n - 1 = 2"},
      {"maxseg", ten, {5}, vorbr::Options::module(-1, 1), "max_segments = -1 is negative"},
      {"threads", ten, {5}, vorbr::Options::module(10, -2), "threads = -2 is negative"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    try {
      vorbr::detect(c.x, c.cand, c.options);
      // Reached only when the call returns normally. An exception of another type is not caught
      // here and fails the test as well.
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(vorbr::detect(std::vector<double>{}), std::invalid_argument);
}

TEST(CppInterface, SizesThatCannotBeHeldThrowLengthError) {
  // The size is refused before any element is read.
  const double one = 1.0;
  // The span claims 2^31 elements over a single double, which spares the test a 16 GiB allocation.
  // Only the size may be used: reading past the first element would be undefined behaviour.
  const std::span<const double> huge(&one, (std::size_t{1} << 31));
  try {
    vorbr::detect(huge, std::span<const int>{});
    ADD_FAILURE() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "n = 2147483648 is too large (at most 2147483647)");
  }
}

}  // namespace
}  // namespace vorbr_test

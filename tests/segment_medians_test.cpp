// Segment medians, the one summary every interface reports beside the
// change points: exact middle values, halfway points that cannot overflow,
// and refusals that name the argument at fault.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "call/segment_medians.hpp"
#include "vorbr/vorbr.hpp"

namespace {

// The cases defeat both textbook formulas. 1e308 + 1.7e308 passes DBL_MAX (about 1.8e308), so (a +
// b) / 2 would give infinity, and 1.5e308 - (-1.5e308) passes it too, so a + (b - a) / 2 would as
// well.
TEST(Midpoint, NeverOverflowsAndIsExactWhereItCanBe) {
  struct Case {
    double a, b, mid;
  };
  const Case cases[] = {{-1.5e308, 1.5e308, 0.0},
                        {1e308, 1.7e308, 1.35e308},
                        {-DBL_MAX, -DBL_MAX, -DBL_MAX},
                        {DBL_MAX, DBL_MAX, DBL_MAX},
                        {-DBL_MAX, DBL_MAX, 0.0},
                        {1.0, 2.0, 1.5},
                        {-3.0, 1.0, -1.0},
                        {0.0, 0.0, 0.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(vorbr::engine::midpoint(c.a, c.b), c.mid) << c.a << " " << c.b;
    // Swapping the arguments must not change the result, so a caller need not order the two middle
    // values.
    EXPECT_EQ(vorbr::engine::midpoint(c.b, c.a), c.mid) << c.b << " " << c.a;
  }
}

TEST(SegmentMedians, MiddleValuesOfEachSegment) {
  struct Case {
    std::vector<double> x;
    std::vector<int> change_points;
    std::vector<double> medians;
  };
  // A change point is the 1-based position of the first observation of a new segment. With {4},
  // the seven values split into 5, 1, 3 and 10, 40, 20, 30, whose medians are 3 and (20 + 30) / 2
  // = 25. No change points means one segment, the whole series.
  const std::vector<Case> cases = {
      {{3, 1, 2}, {}, {2}},
      {{4, 1, 3, 2}, {}, {2.5}},
      {{7}, {}, {7}},
      {{1.5e308, -1.5e308}, {}, {0.0}},
      {{1e308, 1.7e308, -1, 5}, {3}, {1.35e308, 2}},
      {{5, 1, 3, 10, 40, 20, 30}, {4}, {3, 25}},
      {{9, 8, 7, 6}, {2, 3, 4}, {9, 8, 7, 6}},
      {{-0.0, 0.0, 2, 2, 2, -1}, {3, 6}, {0.0, 2, -1}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = vorbr::segment_medians(c.x, c.change_points);
    // Exact equality, with no tolerance. Because -0.0 == 0.0, the sign of a zero median is not
    // checked.
    EXPECT_EQ(got, c.medians) << c.x.size() << " observations, " << c.change_points.size()
                              << " change points";
  }
}

// Long segments are summarised in place, from counts of their values' top
// bits; every kind of series must give the median of a sorted copy.
TEST(SegmentMedians, LongSegmentsGiveTheSortedCopysMedian) {
  struct Kind {
    const char* name;
    // The index lets a series depend on position. The lambdas capture nothing, which is what lets
    // them convert to this plain function pointer.
    double (*draw)(std::mt19937_64&, std::size_t i);
  };
  const Kind kinds[] = {
      {"normal",
       [](std::mt19937_64& g, std::size_t) { return std::normal_distribution<double>()(g); }},
      {"five tied values",
       [](std::mt19937_64& g, std::size_t) { return static_cast<double>(g() % 5) - 2.0; }},
      {"signed zeros and ones",
       [](std::mt19937_64& g, std::size_t) { return g() % 3 == 0 ? 1.0
                                                    : g() % 2    ? -0.0
                                                                 : 0.0; }},
      {"one value", [](std::mt19937_64&, std::size_t) { return 3.25; }},
      // Even segments whose two middle values lie far apart.
      {"two values in turn", [](std::mt19937_64&, std::size_t i) { return i % 2 ? -1.0 : 1e10; }},
      {"extremes and subnormals",
       [](std::mt19937_64& g, std::size_t) {
         const double v[] = {-DBL_MAX, -1e300, -1e-300, -5e-324, 5e-324, 1e-300, DBL_MAX};
         return v[g() % 7];
       }},
      {"narrow", [](std::mt19937_64& g,
                    std::size_t) { return 1.0 + 1e-12 * static_cast<double>(g() % 1000); }},
  };
  // One generator runs through all kinds and lengths, so reordering them changes the later series,
  // but not the check, which computes its expected medians from the same data.
  std::mt19937_64 g(3);
  for (const Kind& kind : kinds) {
    // Both parities are needed. In "two values in turn", n = 65536 puts 32768 copies of each value
    // in a segment, so the median is the midpoint of -1 and 1e10; at 65537 one value has the
    // majority and is itself the median.
    for (std::size_t n : {std::size_t{1} << 16, (std::size_t{1} << 16) + 1, std::size_t{200001}}) {
      std::vector<double> x(2 * n + 7);
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = kind.draw(g, i);
      // Two long segments and a short one.
      const std::vector<int> points = {static_cast<int>(n) + 1, static_cast<int>(2 * n) + 1};
      const std::vector<double> got = vorbr::segment_medians(x, points);
      // Change point n + 1 is 1-based, so it is index n here: the segments are [0, n), [n, 2n) and
      // the last 7 values.
      std::vector<double> a(x.begin(), x.begin() + n), b(x.begin() + n, x.begin() + 2 * n),
          c(x.begin() + 2 * n, x.end());
      const std::vector<double> want = {vorbr::engine::median_of(a), vorbr::engine::median_of(b),
                                        vorbr::engine::median_of(c)};
      EXPECT_EQ(got, want) << kind.name << ", n = " << n;
    }
  }
}

TEST(SegmentMedians, RefusesWhatItCannotSummarise) {
  const double x[] = {1, 2, 3, 4};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double with_nan[] = {1, nan, 3}, with_inf[] = {1, 2, -inf};
  struct Case {
    const double* x;
    size_t n;
    std::vector<int> change_points;
    const char* message;
  };
  // Indices in the messages count from 0, while change points count from 1. The lower bound rises
  // with each accepted point: after 3 the next must be at least 4, hence "4..4" for both {3, 3}
  // and {3, 2}.
  const Case cases[] = {
      {x, 0, {}, "series is empty (n = 0)"},
      {nullptr, 4, {}, "x is NULL but n = 4"},
      {with_nan, 3, {}, "x[1] is not a number"},
      {with_inf, 3, {}, "x[2] = -inf is infinite"},
      {x, 4, {1}, "change_points[0] = 1 is outside 2..4 (ascending, each in 2..n)"},
      {x, 4, {5}, "change_points[0] = 5 is outside 2..4 (ascending, each in 2..n)"},
      {x, 4, {3, 3}, "change_points[1] = 3 is outside 4..4 (ascending, each in 2..n)"},
      {x, 4, {3, 2}, "change_points[1] = 2 is outside 4..4 (ascending, each in 2..n)"},
  };
  for (const Case& c : cases) {
    vorbr_error err{};
    // The value -7 is no median of these inputs, so a write to out[0] would show.
    double out[4] = {-7, -7, -7, -7};
    EXPECT_EQ(
        vorbr_segment_medians(c.x, c.n, c.change_points.data(), c.change_points.size(), out, &err),
        VORBR_INVALID_ARGUMENT);
    EXPECT_EQ(err.status, VORBR_INVALID_ARGUMENT);
    EXPECT_STREQ(err.message, c.message);
    EXPECT_EQ(out[0], -7);  // nothing written
  }
  vorbr_error err{};
  double out[2];
  EXPECT_EQ(vorbr_segment_medians(x, 4, nullptr, 1, out, &err), VORBR_INVALID_ARGUMENT);
  EXPECT_STREQ(err.message, "change_points is NULL but count = 1");
  // A null list with a count of 0 is valid, so the refusal falls to the missing output.
  EXPECT_EQ(vorbr_segment_medians(x, 4, nullptr, 0, nullptr, &err), VORBR_INVALID_ARGUMENT);
  EXPECT_STREQ(err.message, "medians is NULL");
  // The error argument is optional. The whole series is one segment, with median (2 + 3) / 2 =
  // 2.5.
  EXPECT_EQ(vorbr_segment_medians(x, 4, nullptr, 0, out, nullptr), VORBR_OK);
  EXPECT_EQ(out[0], 2.5);
  // The C++ call reports a refusal by throwing: after 2, the next point would have to be at least
  // 3, beyond n = 2.
  EXPECT_THROW(vorbr::segment_medians(std::vector<double>{1, 2}, std::vector<int>{2, 2}),
               std::invalid_argument);
}

}  // namespace

// The tool's output helpers at the edges of the doubles: numbers JSON can
// hold, ticks in one format per axis, pictures without a non-finite
// coordinate, and the wording of counts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "report.hpp"
#include "segments.hpp"
#include "svg_plot.hpp"
#include "wording.hpp"

namespace vorbr::cli {
namespace {

// JSON has no spelling for infinities or NaN, hence null.
TEST(JsonNumber, NonFiniteIsNullAndFiniteReadsBack) {
  EXPECT_EQ(json_number(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(json_number(std::numeric_limits<double>::quiet_NaN()), "null");
  // The comparison is exact, so the text must carry enough digits to restore each double. The
  // values include the largest magnitude, the smallest normal and the smallest subnormal, 5e-324.
  for (double v : {0.1, -DBL_MAX, DBL_MIN, 5e-324, 1e21, 123.0})
    EXPECT_EQ(std::strtod(json_number(v).c_str(), nullptr), v);
}

TEST(Ticks, OneFormatPerAxis) {
  // (range, expected labels): large observation numbers in thousands, not a
  // mix of 800000 and 1e+06; decimals as many as the step needs.
  struct Case {
    double lo, hi;
    // A wish, not a limit: 0 to 100 with a target of 5 gives six ticks at a step of 20.
    int target;
    std::vector<std::string> labels;
  };
  // For 1 to 1000000 the step is 200000. Zero lies below the range and gets no tick, and the top
  // one reads 1000k rather than 1M because the unit is shared. In the last row the step is 1e-5
  // but the exponent stays at -6, so the labels count in tens.
  const Case cases[] = {
      {1, 1000000, 5, {"200k", "400k", "600k", "800k", "1000k"}},
      {1, 3000000, 3, {"1M", "2M", "3M"}},
      {-1, 1, 4, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
      {0, 100, 5, {"0", "20", "40", "60", "80", "100"}},
      {0, 5e-5, 5, {"0e-6", "10e-6", "20e-6", "30e-6", "40e-6", "50e-6"}},
  };
  for (const Case& c : cases) {
    const Ticks t = nice_ticks(c.lo, c.hi, c.target);
    EXPECT_EQ(tick_labels(t), c.labels) << c.lo << ".." << c.hi;
  }
}

TEST(Ticks, TheWidestRangeOfDoublesStillGetsFiniteTicks) {
  // The first two ranges are wider than DBL_MAX, so a plain hi - lo overflows to infinity. Near
  // 1e17 neighbouring doubles are 16 apart, so 64 spans just four gaps and a finer step would
  // repeat ticks. The last range is subnormal throughout.
  for (const auto& [lo, hi] : {std::pair{-DBL_MAX, DBL_MAX}, std::pair{-1.5e308, 1.5e308},
                               std::pair{1e17, 1e17 + 64}, std::pair{0.0, 1e-310}}) {
    const Ticks t = nice_ticks(lo, hi, 6);
    EXPECT_FALSE(t.at.empty()) << lo << " " << hi;
    for (std::size_t i = 0; i < t.at.size(); ++i) {
      EXPECT_TRUE(std::isfinite(t.at[i]));
      if (i) {
        // Strict order catches ticks that rounding has made equal.
        EXPECT_LT(t.at[i - 1], t.at[i]);
      }
    }
    // One suffix ("e306", "k" or none) for the whole axis.
    const auto suffix = [](const std::string& l) {
      // The suffix starts at the first character that cannot belong to a plain decimal: 200k gives
      // k, 10e-6 gives e-6.
      const auto at = l.find_first_not_of("-0123456789.");
      return at == std::string::npos ? std::string() : l.substr(at);
    };
    const auto labels = tick_labels(t);
    for (const std::string& l : labels) EXPECT_EQ(suffix(l), suffix(labels.front())) << l;
  }
}

TEST(Svg, ExtremeValuesGiveOnlyFiniteCoordinates) {
  // Besides ranges that overflow, these hold a single observation, a range of one subnormal step,
  // and a constant series whose range is zero, where scaling by the range would divide by zero.
  const std::vector<std::vector<double>> series = {{-1.5e308, 1.5e308},
                                                   {-DBL_MAX, DBL_MAX, -DBL_MAX},
                                                   {DBL_MAX},
                                                   {5e-324, 0.0},
                                                   {7.0, 7.0, 7.0}};
  for (const auto& x : series) {
    Plot p;
    p.title = "edge";
    p.x = x;
    p.segments = segments_of(x, {});
    // Change points are 1-based and name the first observation of the new segment, so 2 needs at
    // least two observations.
    if (x.size() > 1) {
      p.change_points = {2};
      p.segments = segments_of(x, p.change_points);
    }
    const std::string svg = render_svg(p);
    // The search covers the whole text, so the title and names set above must not contain these
    // letters themselves.
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
    // Every coordinate attribute holds a plain finite number.
    const std::regex coordinate(R"re( (x1|x2|y1|y2|x|y)="([^"]*)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), coordinate);
         it != std::sregex_iterator(); ++it) {
      const double v = std::stod((*it)[2].str());
      // The bound also refuses finite values far off the canvas, such as a data value written
      // without scaling. A value that does not start as a number makes stod throw, which fails the
      // test too.
      EXPECT_TRUE(std::isfinite(v) && std::fabs(v) < 1e4) << (*it)[0].str();
    }
  }
}

TEST(Svg, NumericLabelsPlaceTheObservationsAndTextLabelsNameTheTicks) {
  const std::vector<double> x = {1, 2, 3, 10, 11, 12};
  Plot p;
  p.x = x;
  // The fourth observation, 10, starts the second segment; its label is 1904 in the first
  // rendering and d in the second.
  p.change_points = {4};
  p.segments = segments_of(x, p.change_points);
  p.labels = {"1901", "1902", "1903", "1904", "1905", "1906"};
  p.x_name = "year";
  p.y_name = "flow";
  std::string svg = render_svg(p);
  EXPECT_NE(svg.find(">year</text>"), std::string::npos);
  EXPECT_NE(svg.find(">flow</text>"), std::string::npos);
  EXPECT_NE(svg.find(">1904</text>"), std::string::npos);  // the change point's label
  // Only the labels change before the plot is drawn again. These cannot be read as numbers, so
  // they can only serve as tick text.
  p.labels = {"a", "b", "c", "d", "e", "f"};
  svg = render_svg(p);
  EXPECT_NE(svg.find(">d</text>"), std::string::npos);
}

TEST(Svg, LegendEntriesDoNotTouch) {
  const std::vector<double> x = {1, 2, 3, 4};
  Plot p;
  p.x = x;
  p.segments = segments_of(x, {});
  p.true_change_points = {3};
  const std::string svg = render_svg(p);
  // Swatches in the legend row, left to right: each starts at least 40
  // pixels after the previous entry's text could end (7.5 px a glyph).
  const std::regex entry(
      R"re(<text x="([0-9.]+)" y="542.00" font-size="12" fill="#333">([^<]*)</text>)re");
  std::vector<std::pair<double, std::string>> texts;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), entry); it != std::sregex_iterator();
       ++it)
    texts.emplace_back(std::stod((*it)[1].str()), (*it)[2].str());
  // The pattern depends on the legend's exact height, size and colour. If the layout moves,
  // nothing matches, and this stops the test instead of letting the loop below pass without
  // comparing anything.
  ASSERT_EQ(texts.size(), 4u) << svg;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    // An entry at x = 100 with 8 characters is taken to end at 100 + 7.5 * 8 = 160, so the next
    // text may start no earlier than 200. Entries are compared in the order they are written,
    // which must therefore run left to right.
    const double end = texts[i - 1].first + 7.5 * static_cast<double>(texts[i - 1].second.size());
    EXPECT_GE(texts[i].first - end, 40.0) << texts[i - 1].second << " / " << texts[i].second;
  }
}

TEST(Wording, CountsAndOrdinals) {
  EXPECT_EQ(counted(1, "segment"), "1 segment");
  EXPECT_EQ(counted(0, "segment"), "0 segments");
  EXPECT_EQ(counted(2, "change point"), "2 change points");
  // 11 to 13 take th despite their last digit, and 111 shows that the last two digits decide, not
  // the number itself; 21 and 101 go back to st.
  const std::pair<std::size_t, const char*> ordinals[] = {
      {1, "1st"},   {2, "2nd"},   {3, "3rd"},   {4, "4th"},     {11, "11th"},   {12, "12th"},
      {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}, {1000, "1000th"}};
  for (const auto& [n, text] : ordinals) EXPECT_EQ(ordinal(n), text);
}

}  // namespace
}  // namespace vorbr::cli

// The engine's vector kernels against the plain formulas they replace, on
// both instruction sets: the single-precision logarithm over a sweep of
// every binade an entropy level can meet, and whole level tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "costs/entropy.hpp"
#include "kernels/vector_kernels.hpp"

namespace vorbr_test {
namespace {

using vorbr::engine::Vector;
using vorbr::engine::VectorKernels;

const VectorKernels* const kKernels[] = {&vorbr::engine::vector_kernels(Vector::automatic),
                                         &vorbr::engine::vector_kernels(Vector::avx2),
                                         &vorbr::engine::vector_kernels(Vector::portable)};

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every 61st single-precision value from 2^-32 to 2^31 (set
// VORBR_EXHAUSTIVE=1 for every value: a few seconds per kernel in an
// optimised build).
TEST(Kernels, SingleLogarithmRoundsLikeTheLibrary) {
  const std::uint32_t stride = std::getenv("VORBR_EXHAUSTIVE") ? 1 : 61;
  std::vector<float> x, got(4096);
  x.reserve(4096);
  std::int64_t wrong = 0;
  auto check = [&](const VectorKernels& k) {
    k.slog_many(x.data(), got.data(), static_cast<std::int64_t>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!same(got[i], vorbr::engine::slog(x[i])) && wrong++ < 5)
        ADD_FAILURE() << std::hexfloat << "slog(" << x[i] << ") = " << got[i];
    x.clear();
  };
  for (const VectorKernels* k : kKernels)
    for (std::uint32_t bits = 0x2f800000u; bits < 0x4f000000u; bits += stride) {
      float v;
      std::memcpy(&v, &bits, sizeof v);
      x.push_back(v);
      if (x.size() == 4096) check(*k);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Kernels, EntropyLevelsMatchTheFormula) {
  std::vector<float> level;
  for (const VectorKernels* k : kKernels)
    for (std::int64_t e : {1, 2, 3, 5, 8, 97, 1000, 65537, 300001}) {
      level.assign(2 * e + 9, -1.0f);
      float smallest = INFINITY;
      for (std::int64_t i = 1; i < 2 * e; ++i)
        smallest = std::min(smallest, -vorbr::engine::entropy(vorbr::engine::grid_value(i, e)));
      EXPECT_TRUE(same(k->entropy_levels(e, level.data()), smallest)) << e;
      for (std::int64_t i = 1; i < 2 * e; ++i)
        ASSERT_TRUE(same(level[i], -vorbr::engine::entropy(vorbr::engine::grid_value(i, e))))
            << "length " << e << ", k " << i;
      EXPECT_EQ(level[0], -1.0f);  // nothing outside 1..2E-1 is written
      EXPECT_EQ(level[2 * e], -1.0f);
    }
}

// Long stretches, where most levels come from logarithms near a base: ranges
// at both ends (where pieces cannot start), around where they start, in
// the middle, and past 2^24 observations, where neighbouring k can share a
// single-precision p, and q = 1 - p rounds, to 0 at the top: those levels
// are 0, never NaN.
TEST(Kernels, LevelsOfLongStretchesMatchTheFormula) {
  std::vector<float> part;
  for (const VectorKernels* k : kKernels)
    for (std::int64_t e : {300007, 3000017, 8388609, 25000001}) {
      const std::int64_t top = 2 * e;
      for (std::int64_t first : {std::int64_t{0}, std::int64_t{2000}, std::int64_t{32700}, e - 2500,
                                 e + 77, top / 3, top - 40000, top - 4999})
        for (std::int64_t width : {4999, 257}) {
          const std::int64_t last = std::min(top, first + width);
          part.assign(last - first + 1, -1.0f);
          k->entropy_level_range(e, first, last, part.data());
          for (std::int64_t i = std::max<std::int64_t>(first, 1); i <= std::min(last, top - 1); ++i)
            ASSERT_TRUE(
                same(part[i - first], -vorbr::engine::entropy(vorbr::engine::grid_value(i, e))) &&
                !std::isnan(part[i - first]))
                << k->name << " length " << e << ", k " << i;
          if (e > (std::int64_t{1} << 24) && last == top) {
            EXPECT_EQ(part[top - 1 - first], 0.0f) << k->name;
          }
        }
    }
}

// Levels of any range of k, as the scoring from a start asks for them per
// block, equal the whole table's, with the zero levels at both ends.
TEST(Kernels, LevelRangesMatchTheWholeTable) {
  std::vector<float> whole, part;
  for (const VectorKernels* k : kKernels) {
    SCOPED_TRACE(k->name);
    for (std::int64_t e : {1, 2, 7, 4099}) {
      const std::int64_t top = 2 * e;
      whole.assign(top + 9, 0.0f);
      k->entropy_levels(e, whole.data());
      for (std::int64_t first : {std::int64_t{0}, std::int64_t{1}, e - 1, top - 3, top})
        for (std::int64_t width : {0, 1, 2, 5, 11, 1000}) {
          if (first < 0 || first > top) continue;
          const std::int64_t last = std::min(top, first + width);
          part.assign(last - first + 1, -1.0f);
          k->entropy_level_range(e, first, last, part.data());
          for (std::int64_t i = first; i <= last; ++i)
            ASSERT_TRUE(same(part[i - first], whole[i])) << "length " << e << ", k " << i;
        }
    }
  }
}

// Level counts of a stretch over a block of grid points, against the plain
// running count, at lengths around the kernels' eight-point steps and with
// stretches that hold none, some or all of the block's observations.
TEST(Kernels, LevelCountsMatchTheRunningCount) {
  std::vector<int> obs(2100);
  std::uint32_t state = 12345;
  for (int& o : obs) o = static_cast<int>((state = state * 1664525u + 1013904223u) >> 20);
  std::vector<std::int32_t> got(obs.size()), want(obs.size());
  for (const VectorKernels* k : kKernels)
    for (std::int64_t count : {0, 1, 7, 8, 9, 23, 2048, 2100})
      for (auto [start, end] : {std::pair{-1, 5000}, {1000, 3000}, {4095, 4096}, {4096, 0}}) {
        std::int32_t inside = 0;
        for (std::int64_t i = 0; i < count; ++i) {
          const std::int32_t in = obs[i] > start && obs[i] <= end;
          want[i] = 2 * inside + in;
          inside += in;
        }
        EXPECT_EQ(k->count_inside(obs.data(), count, start, end, got.data()), inside);
        for (std::int64_t i = 0; i < count; ++i)
          ASSERT_EQ(got[i], want[i]) << k->name << " count " << count << ", point " << i;
      }
}

// Terms on a grid too long for exact products, through the reciprocals,
// from either kernel, equal the quotients: around two grid points where
// level times reciprocal rounds to the other single-precision neighbour
// (the quotient's double is a midpoint, or the product's is), so the
// kernels must divide there.
TEST(Kernels, GridTermsMatchTheQuotient) {
  const int n = 2000000011;
  struct Case {
    int u;
    float h;
  };
  for (const Case c : {Case{313015177, 0x1.99999ap-4f}, Case{709087325, 0x1.554c98p-2f}}) {
    const double at = c.h / vorbr::engine::weight_denominator(c.u, n);
    ASSERT_NE(static_cast<float>(c.h * (1.0 / vorbr::engine::weight_denominator(c.u, n))),
              static_cast<float>(at));
    const int first = c.u - 21, count = 40;
    std::vector<double> reciprocal(count), term(count), refreshed(count);
    for (int i = 0; i < count; ++i)
      reciprocal[i] = 1.0 / vorbr::engine::weight_denominator(first + i, n);
    const vorbr::engine::GridWeights w{reciprocal.data(), first, n, false,
                                       &vorbr::engine::weight_denominator};
    float level[2 + vorbr::engine::kLevelReach] = {};  // read this far past k = 1
    level[1] = c.h;
    std::vector<std::int32_t> k(count + 8, 1);
    for (const VectorKernels* kk : kKernels) {
      kk->terms(level, k.data(), w, term.data(), count);
      kk->refresh(level, k.data(), 0, w, refreshed.data(), count);
      for (int i = 0; i < count; ++i) {
        const double want =
            static_cast<float>(c.h / vorbr::engine::weight_denominator(first + i, n));
        EXPECT_EQ(term[i], want) << kk->name << " u " << first + i;
        EXPECT_EQ(refreshed[i], want) << kk->name << " u " << first + i;
      }
    }
  }
}

TEST(Kernels, TablesAreNamed) {
  EXPECT_STREQ(vorbr::engine::vector_kernels(Vector::portable).name, "portable");
  const char* widest = vorbr::engine::vector_kernels(Vector::automatic).name;
  EXPECT_TRUE(std::strcmp(widest, "avx512") == 0 || std::strcmp(widest, "avx2") == 0 ||
              std::strcmp(widest, "portable") == 0)
      << widest;
}

}  // namespace
}  // namespace vorbr_test

// The library's double-precision stretch cost: the formula evaluated in
// long double, to far below 1/n on a long series, and the same bits
// whichever walk, block or instruction set computes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "cost_formula.hpp"
#include "costs/precise_entropy_cost.hpp"

namespace vorbr_test {
namespace {

using vorbr::engine::PreciseEntropyCost;
using vorbr::engine::RankedSeries;
using vorbr::engine::ScoringOptions;
using vorbr::engine::Vector;
using vorbr::engine::Walk;
using vorbr_reference::formula_cost;

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Ranks {
  explicit Ranks(int n) : rnk(n + 1), order(n) { std::iota(order.begin(), order.end(), 1); }
  Ranks(int n, std::mt19937_64& rng) : Ranks(n) {
    std::shuffle(order.begin(), order.end(), rng);
    for (int r = 1; r <= n; ++r) rnk[order[r - 1]] = r;
  }
  RankedSeries series() const { return {static_cast<int>(order.size()), rnk.data(), order.data()}; }
  std::vector<int> rnk, order;
};

Ranks in_order(int n) {
  Ranks r(n);
  std::iota(r.rnk.begin() + 1, r.rnk.end(), 1);
  return r;
}

TEST(PreciseCost, MatchesTheFormula) {
  std::mt19937_64 rng(11);
  for (int n : {1, 2, 3, 10, 97, 300, 2500}) {
    const Ranks r(n, rng);
    const PreciseEntropyCost::Shared shared(r.series(), ScoringOptions{});
    PreciseEntropyCost one(shared, Walk::by_length);
    PreciseEntropyCost from_start(shared, Walk::by_start);
    EXPECT_EQ(one.cost(n / 2, n / 2), 0.0);
    for (int trial = 0; trial < 40; ++trial) {
      int a = std::uniform_int_distribution<int>(0, n - 1)(rng);
      int b = std::uniform_int_distribution<int>(a + 1, n)(rng);
      if (trial == 0) a = 0, b = n;
      if (trial == 1) b = a + 1;
      const long double want = formula_cost(r.order, a, b);
      const double got = one.cost(a, b);
      EXPECT_GT(got, 0.0);
      // Each weight is rounded to a unit of at most 2^-56 / n.
      const double units = (b - a) * 0x1p-57;
      EXPECT_NEAR(got, static_cast<double>(want), 1e-13 * static_cast<double>(want) + units)
          << "n " << n << ", " << a << ".." << b;
      double grouped = 0.0;
      from_start.costs_from(a, &b, 1, &grouped);
      EXPECT_TRUE(same_bits(grouped, got)) << "n " << n << ", " << a << ".." << b;
    }
  }
}

// The selection reads n times a difference of costs, so the cost of the
// whole series must err by far less than 1/n (in single precision it errs
// by 0.7 / n here).
TEST(PreciseCost, WholeSeriesErrsByFarLessThanOneOverN) {
  const int n = 3'000'000;
  const Ranks r = in_order(n);
  ScoringOptions options;
  options.threads = 4;
  const PreciseEntropyCost::Shared shared(r.series(), options);
  PreciseEntropyCost from_start(shared, Walk::by_start);
  double got = 0.0;
  from_start.costs_from(0, &n, 1, &got);
  const long double want = formula_cost(r.order, 0, n);
  EXPECT_LT(std::fabs(static_cast<double>((got - want) * n)), 1e-4) << got;
}

// Stretches scored eight from a start over blocks of the grid, one at a
// time afresh, or by shifting a window along: the same bits, on every
// instruction set.
TEST(PreciseCost, SameBitsWhicheverWayItIsComputed) {
  std::mt19937_64 rng(5);
  const int n = 5003;  // a few blocks, the last one short
  const Ranks r(n, rng);
  std::vector<double> first;
  for (const Vector vector : {Vector::automatic, Vector::avx2, Vector::portable}) {
    ScoringOptions options;
    options.vector = vector;
    const PreciseEntropyCost::Shared shared(r.series(), options);
    PreciseEntropyCost from_start(shared, Walk::by_start);
    PreciseEntropyCost sliding(shared, Walk::by_length);
    PreciseEntropyCost afresh(shared, Walk::by_length);
    std::vector<double> all;
    for (int start : {0, 1, 2047, 2048, 4000}) {
      // A group whose longest stretch is sorted, and one picked out of the
      // rank order.
      const std::vector<int> ends = {start + 1,   start + 2,   start + 40, start + 41,
                                     start + 300, start + 999, n - 1,      n};
      std::vector<double> got(ends.size());
      from_start.costs_from(start, ends.data(), 4, got.data());
      from_start.costs_from(start, ends.data() + 4, 4, got.data() + 4);
      for (std::size_t i = 0; i < ends.size(); ++i) {
        const double one = afresh.cost(start, ends[i]);
        afresh.cost(0, 1);  // so that the next one starts afresh too
        EXPECT_TRUE(same_bits(one, got[i])) << start << ".." << ends[i];
        all.push_back(one);
      }
    }
    for (int length : {1, 7, 2500}) {
      for (int start = 0; start + length <= n; start += 1 + start % 2) {
        const double shifted = sliding.cost(start, start + length);
        if (start % 97 != 0) continue;
        EXPECT_TRUE(same_bits(shifted, afresh.cost(start, start + length)))
            << start << ".." << start + length;
        afresh.cost(0, 1);
        all.push_back(shifted);
      }
    }
    if (first.empty())
      first = all;
    else
      for (std::size_t i = 0; i < all.size(); ++i) EXPECT_TRUE(same_bits(all[i], first[i])) << i;
  }
}

}  // namespace
}  // namespace vorbr_test

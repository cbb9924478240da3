// The module at the sizes a host may push it to: a large series with a few
// candidates (the caller's n x n cost matrix being the bulk of the memory),
// sorts of a million keys that defeat the pivot on a small stack, and maxseg
// at the 32-bit limit. Outputs are checked against the literal method.
#include <gtest/gtest.h>
#include <pthread.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "golden_cases.hpp"
#include "literal.hpp"
#include "module_handle.hpp"
#include "on_stack.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr_test {
namespace {

constexpr std::size_t kSmallStack = 256 * 1024;
constexpr std::size_t kLargeStack = std::size_t{1} << 30;  // the literal sort recurses freely

struct Series {
  int n, maxseg, ncand;
  std::vector<double> x;
  std::vector<int> cand;
};

Series shifted_series(int n, int ncand, int maxseg) {
  std::mt19937_64 rng(n);
  Series s{n, maxseg, ncand, {}, {}};
  for (int i = 0; i < n; ++i)
    s.x.push_back(std::normal_distribution<double>((i * 5 / n) % 2 ? 1.0 : 0.0, 1.0)(rng));
  for (int i = 1; i <= ncand; ++i)
    s.cand.push_back(1 + static_cast<int>(static_cast<std::int64_t>(i) * n / (ncand + 1)));
  return s;
}

// The literal method first, into the same matrix; then the module into it,
// refilled with NaN so that every cell it leaves unwritten shows.
void expect_module_like_literal(const Series& s, int literal_maxseg) {
  const std::int64_t n = s.n;
  const std::size_t cells = static_cast<std::size_t>(n * n);
  std::unique_ptr<double[]> segcost(new double[cells]);
  const int side = s.ncand + 1;  // costs live in the leading side x side block
  std::vector<int> want_chpos(static_cast<std::size_t>(s.ncand) + 3, -1), chpos = want_chpos;
  int want_nchange = -1, nchange = -1;
  double want_crit = -1.0, crit = -1.0;
  vorbr_literal::vorbp(&s.n, s.x.data(), &literal_maxseg, &s.ncand, s.cand.data(), &want_nchange,
                       want_chpos.data(), segcost.get(), &want_crit);
  std::vector<double> block;
  for (std::int64_t col = 0; col < side; ++col)
    for (std::int64_t row = 0; row < side; ++row) block.push_back(segcost[row + col * n]);

  std::fill_n(segcost.get(), cells, std::nan(""));
  module().vorbp(&s.n, s.x.data(), &s.maxseg, &s.ncand, s.cand.data(), &nchange, chpos.data(),
                 segcost.get(), &crit);
  EXPECT_TRUE(same_bits(crit, want_crit)) << crit << " vs " << want_crit;
  EXPECT_EQ(nchange, want_nchange);
  EXPECT_EQ(chpos, want_chpos);
  std::int64_t wrong = 0;
  for (std::int64_t col = 0; col < n; ++col)
    for (std::int64_t row = 0; row < n; ++row) {
      const double want = row < side && col < side ? block[row + col * side] : 0.0;
      if (!same_bits(segcost[row + col * n], want)) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "cells of segcost differ";
}

// 20000 observations: the caller's matrix is 20000^2 doubles = 3.2 GB,
// the engine's own storage a few MB. Fits a 24 GiB machine with room.
TEST(Stress, LargeSeriesWithSparseCandidates) {
  expect_module_like_literal(shifted_series(20000, 12, 6), 6);
}

// maxseg far beyond the candidates changes nothing and costs nothing; the
// literal method needs no more rows than ncand + 2 to reach the same result.
TEST(Stress, MaxsegAtThe32BitLimit) {
  for (const auto& [n, ncand] : {std::pair{2000, 100}, std::pair{400, 399}}) {
    SCOPED_TRACE(n);
    Series s = shifted_series(n, ncand, INT_MAX);
    expect_module_like_literal(s, ncand + 2);
  }
}

template <class Key>
std::vector<Key> rise_then_fall(int n, int distinct_every) {
  std::vector<Key> keys(n);
  for (int i = 0; i < n; ++i) {
    const int up = i <= n / 2 ? i : n - i;
    keys[i] = distinct_every == 1 ? static_cast<Key>(2 * up + (i > n / 2))
                                  : static_cast<Key>(up / distinct_every);
  }
  return keys;
}

// A million distinct keys rising then falling, sorted on a 256 KiB stack.
// Distinct keys have one sorted order, so the check is direct: ascending,
// and every key beside the index it came from.
template <class Key, class Sort>
void expect_sorted_on_small_stack(Sort sort) {
  const int n = 1000000;
  const std::vector<Key> keys = rise_then_fall<Key>(n, 1);
  std::vector<Key> got = keys;
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i + 1;
  on_stack(kSmallStack, [&] { sort(&n, got.data(), idx.data()); });
  std::int64_t wrong = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && !(got[i - 1] < got[i])) ++wrong;
    if (idx[i] < 1 || idx[i] > n || got[i] != keys[idx[i] - 1]) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Stress, MillionRiseThenFallKeysOnSmallStack) {
  expect_sorted_on_small_stack<double>(module().dsort);
  expect_sorted_on_small_stack<int>(module().isort);
}

// With ties the exact exchanges are kept all the way down, which is
// quadratic on this shape: a size that stays fast, far deeper than the
// small stack would allow if the recursion followed the partitions.
TEST(Stress, TiedRiseThenFallKeysOnSmallStack) {
  const int n = 100000;
  const std::vector<double> keys = rise_then_fall<double>(n, 3);
  std::vector<double> got = keys, want = keys;
  std::vector<int> idx(n), want_idx(n);
  for (int i = 0; i < n; ++i) idx[i] = want_idx[i] = i + 1;
  on_stack(kLargeStack, [&] { vorbr_literal::dquicksort(&n, want.data(), want_idx.data()); });
  on_stack(kSmallStack, [&] { module().dsort(&n, got.data(), idx.data()); });
  EXPECT_EQ(got, want);
  EXPECT_EQ(idx, want_idx);
}

// Through the C++ interface, whose cost matrix spans the candidates only,
// n = 50000 has n * n = 2.5e9 > 2^31: any index or size product formed in
// 32 bits would wrap. The literal method cannot run here (it needs n * n
// cells), so the check is what such a wrap would break: the three planted
// shifts are found exactly, costs are finite and laid out as documented,
// and neither the thread count nor maxseg at the 32-bit limit changes a bit.
TEST(Stress, FiftyThousandObservationsThroughTheCppInterface) {
  const int n = 50000;
  std::mt19937_64 rng(50000);
  std::vector<double> x(n);
  for (int i = 0; i < n; ++i) {
    const double level = i < 10000 ? 0.0 : i < 25000 ? 3.0 : i < 40000 ? -1.0 : 2.0;
    x[i] = std::normal_distribution<double>(level, 1.0)(rng);
  }
  std::vector<int> cand;
  for (int p = 2501; p <= n; p += 2500) cand.push_back(p);
  const int side = static_cast<int>(cand.size()) + 1;

  const vorbr::Result r = vorbr::detect(x, cand, vorbr::Options::module(side + 1, 1));
  ASSERT_TRUE(r.selected);
  EXPECT_EQ(r.change_points, (std::vector<int>{10001, 25001, 40001}));
  EXPECT_LT(r.criterion, vorbr::no_selection);
  ASSERT_EQ(r.costs.size(), static_cast<std::size_t>(side) * side);
  for (int b = 1; b <= side; ++b)
    for (int a = 0; a < side; ++a) {
      const double c = r.costs[a + (b - 1) * side];
      if (a < b)
        EXPECT_TRUE(std::isfinite(c) && c > 0.0) << a << "," << b;
      else
        EXPECT_TRUE(same_bits(c, 0.0)) << a << "," << b;
    }

  for (const vorbr::Options& o :
       {vorbr::Options::module(side + 1, 4), vorbr::Options::module(INT_MAX, 4)}) {
    const vorbr::Result other = vorbr::detect(x, cand, o);
    EXPECT_EQ(other.change_points, r.change_points);
    EXPECT_TRUE(same_bits(other.criterion, r.criterion));
    EXPECT_EQ(0, std::memcmp(other.costs.data(), r.costs.data(), r.costs.size() * sizeof(double)));
  }
}

}  // namespace
}  // namespace vorbr_test

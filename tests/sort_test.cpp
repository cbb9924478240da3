// The paired sorts beyond the golden cases: the exact exchange order on
// ties against the literal method, and bounded stack depth on keys that
// rise and then fall.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>

#include "literal.hpp"
#include "module_handle.hpp"
#include "on_stack.hpp"

namespace vorbr_test {
namespace {

constexpr std::size_t kSmallStack = 256 * 1024;
constexpr std::size_t kLargeStack = std::size_t{1} << 30;  // for the recursive literal sort

template <class Key>
std::vector<Key> rise_then_fall(int n, bool distinct) {
  std::vector<Key> keys(n);
  for (int i = 0; i < n; ++i) {
    const int up = i <= n / 2 ? i : n - i;
    keys[i] = static_cast<Key>(distinct ? 2 * up + (i > n / 2) : up);
  }
  return keys;
}

// Distinct keys have one sorted order, companions included.
template <class Key>
void by_general_sort(const int* n, Key* keys, int* idx) {
  std::vector<std::pair<Key, int>> pairs;
  for (int i = 0; i < *n; ++i) pairs.emplace_back(keys[i], idx[i]);
  std::sort(pairs.begin(), pairs.end());
  for (int i = 0; i < *n; ++i) std::tie(keys[i], idx[i]) = pairs[i];
}

template <class Key, class Sort, class Reference>
void expect_like_literal(std::vector<Key> keys, Sort sort, Reference reference, std::size_t stack) {
  const int n = static_cast<int>(keys.size());
  std::vector<int> idx(n), ref_idx(n);
  for (int i = 0; i < n; ++i) idx[i] = ref_idx[i] = i + 1;
  std::vector<Key> ref = keys;
  on_stack(kLargeStack, [&] { reference(&n, ref.data(), ref_idx.data()); });
  on_stack(stack, [&] { sort(&n, keys.data(), idx.data()); });
  EXPECT_TRUE(std::equal(keys.begin(), keys.end(), ref.begin(),
                         [](Key a, Key b) { return std::memcmp(&a, &b, sizeof a) == 0; }));
  EXPECT_EQ(idx, ref_idx);
}

TEST(Sort, RiseThenFallOnSmallStack) {
  // Distinct keys: the degenerate partitions hand over to the general sort.
  expect_like_literal(rise_then_fall<double>(200000, true), module().dsort, by_general_sort<double>,
                      kSmallStack);
  expect_like_literal(rise_then_fall<int>(200000, true), module().isort, by_general_sort<int>,
                      kSmallStack);
  // Equal keys keep the exact exchanges all the way down: quadratic time,
  // so a smaller size, but still far deeper than the stack would allow.
  expect_like_literal(rise_then_fall<double>(16000, false), module().dsort,
                      vorbr_literal::dquicksort, kSmallStack);
  expect_like_literal(rise_then_fall<int>(16000, false), module().isort, vorbr_literal::iquicksort,
                      kSmallStack);
}

TEST(Sort, TiesAndSignedZerosFollowTheExactExchanges) {
  std::mt19937_64 rng(99);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = std::uniform_int_distribution<int>(0, trial < 300 ? 40 : 5000)(rng);
    const int spread = std::uniform_int_distribution<int>(1, 6)(rng);
    std::vector<double> dkeys(n);
    std::vector<int> ikeys(n);
    for (int i = 0; i < n; ++i) {
      const int v = std::uniform_int_distribution<int>(-spread, spread)(rng);
      dkeys[i] = v == 0 && (i & 1) ? -0.0 : v;
      ikeys[i] = v;
    }
    expect_like_literal(dkeys, module().dsort, vorbr_literal::dquicksort, kSmallStack);
    expect_like_literal(ikeys, module().isort, vorbr_literal::iquicksort, kSmallStack);
    if (HasFailure()) break;
  }
}

TEST(Sort, DistinctKeysOfEveryShape) {
  std::mt19937_64 rng(5);
  const int n = 100000;
  std::vector<double> random(n), sorted(n), reversed(n);
  for (int i = 0; i < n; ++i) {
    random[i] = std::uniform_real_distribution<double>(-1e9, 1e9)(rng);
    sorted[i] = i;
    reversed[i] = n - i;
  }
  for (const auto& keys : {random, sorted, reversed})
    expect_like_literal(keys, module().dsort, vorbr_literal::dquicksort, kSmallStack);
}

// NaN keys have no place in the order, but they must not make a scan leave
// the array: only positions 1..n are touched and no pair is lost.
TEST(Sort, NaNKeysStayWithinTheArray) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = std::uniform_int_distribution<int>(1, 3000)(rng);
    std::vector<double> guarded(n + 2, 12345.0);
    std::vector<int> idx(n + 2, -7);
    for (int i = 1; i <= n; ++i) {
      guarded[i] = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? nan : (i * 7919) % 1000;
      idx[i] = i;
    }
    module().dsort(&n, guarded.data() + 1, idx.data() + 1);
    EXPECT_EQ(guarded[0], 12345.0);
    EXPECT_EQ(guarded[n + 1], 12345.0);
    EXPECT_EQ(idx[0], -7);
    EXPECT_EQ(idx[n + 1], -7);
    std::vector<int> seen(idx.begin() + 1, idx.end() - 1);
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], i + 1);
  }
}

}  // namespace
}  // namespace vorbr_test

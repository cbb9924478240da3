// The paired sorts beyond the golden cases: the exact exchange order on
// ties against the literal method, on keys that make the partitions
// lopsided too (where the scans' stops come from a tree), bounded stack
// depth on keys that rise and then fall, and the sorts a team shares
// leaving what one thread does.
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
#include "sort/parallel_paired_quicksort.hpp"
#include "sort/parallel_sort.hpp"
#include "sort/radix_sort.hpp"
#include "sort/smallest_sums.hpp"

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
  // Equal keys keep the exact exchanges: against the literal method, which
  // takes time growing with n squared, at a smaller size, but still far
  // deeper than the stack would allow; and at a size that only the tree of
  // scan stops finishes in good time, sorted with every pair intact.
  expect_like_literal(rise_then_fall<double>(16000, false), module().dsort,
                      vorbr_literal::dquicksort, kSmallStack);
  expect_like_literal(rise_then_fall<int>(16000, false), module().isort, vorbr_literal::iquicksort,
                      kSmallStack);
  const std::vector<double> tied = rise_then_fall<double>(1000000, false);
  const int n = static_cast<int>(tied.size());
  std::vector<double> keys = tied;
  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i + 1;
  on_stack(kSmallStack, [&] { module().dsort(&n, keys.data(), idx.data()); });
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int i = 0; i < n; ++i) ASSERT_EQ(keys[i], tied[idx[i] - 1]) << i;
}

// Keys on which the middle pivot splits off almost nothing, or ties crowd
// it, and mixes of them: the partitions go over to the tree of scan stops
// above a thousand keys, back to plain scans where they balance, and to
// the tree again; every switch must leave the literal exchanges.
struct Lopsided {
  const char* name;
  std::int64_t (*key)(int i, int n, std::mt19937_64& rng);
};
const Lopsided kLopsided[] = {
    {"organ pipe",
     [](int i, int n, std::mt19937_64&) -> std::int64_t { return std::min(i, n - i); }},
    {"distinct rise and fall",
     [](int i, int n, std::mt19937_64&) -> std::int64_t {
       return i <= n / 2 ? 2 * i : 2 * (n - i) + 1;
     }},
    {"rise and fall in runs",
     [](int i, int n, std::mt19937_64&) -> std::int64_t { return std::min(i, n - i) / 7; }},
    {"sawtooth", [](int i, int, std::mt19937_64&) -> std::int64_t { return i % 97; }},
    {"overlapping pipes",
     [](int i, int, std::mt19937_64&) -> std::int64_t {
       return std::min(i % 1000, 1000 - i % 1000) + (i / 1000) * 300;
     }},
    {"few values", [](int, int, std::mt19937_64& rng) -> std::int64_t { return rng() % 4; }},
    {"all equal", [](int, int, std::mt19937_64&) -> std::int64_t { return 3; }},
    {"sorted, tied", [](int i, int, std::mt19937_64&) -> std::int64_t { return i / 3; }},
    {"reversed, tied", [](int i, int n, std::mt19937_64&) -> std::int64_t { return (n - i) / 3; }},
    {"random, then a pipe",
     [](int i, int n, std::mt19937_64& rng) -> std::int64_t {
       return i < n / 2 ? static_cast<std::int64_t>(rng() % n) : n - i;
     }},
    {"pipe with noise",
     [](int i, int n, std::mt19937_64& rng) -> std::int64_t {
       return rng() % 50 == 0 ? static_cast<std::int64_t>(rng() % n) : std::min(i, n - i);
     }},
};

template <class Key>
std::vector<Key> lopsided_keys(const Lopsided& shape, int n, std::mt19937_64& rng) {
  std::vector<Key> keys(n);
  for (int i = 0; i < n; ++i) keys[i] = static_cast<Key>(shape.key(i, n, rng));
  return keys;
}

TEST(Sort, LopsidedPartitionsFollowTheExactExchanges) {
  std::mt19937_64 rng(17);
  int salted = 0;
  for (const Lopsided& shape : kLopsided)
    for (int n : {1023, 1030, 4099, 20011}) {
      SCOPED_TRACE(testing::Message() << shape.name << ", n=" << n);
      std::vector<double> dkeys = lopsided_keys<double>(shape, n, rng);
      // NaN and signed zeros, which stop both scans, in some of them.
      if (++salted % 3 == 0)
        for (int k = 0; k < 5; ++k)
          dkeys[rng() % n] = k % 2 ? -0.0 : std::numeric_limits<double>::quiet_NaN();
      expect_like_literal(dkeys, module().dsort, vorbr_literal::dquicksort, kSmallStack);
      expect_like_literal(lopsided_keys<int>(shape, n, rng), module().isort,
                          vorbr_literal::iquicksort, kSmallStack);
      if (HasFailure()) return;
    }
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

// Keys on which a team must reproduce the one-thread exchanges: many
// ties, signed zeros, NaN, distinct keys, and both kinds of rise then fall.
std::vector<std::vector<double>> team_sort_inputs() {
  std::mt19937_64 rng(11);
  const int n = 150000;
  std::vector<double> ties(n), random(n), with_nan(n);
  for (int i = 0; i < n; ++i) {
    const int v = std::uniform_int_distribution<int>(-3, 3)(rng);
    ties[i] = v == 0 && (i & 1) ? -0.0 : v;
    random[i] = std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
    with_nan[i] = i % 97 == 0 ? std::numeric_limits<double>::quiet_NaN() : (i * 7919) % 5000;
  }
  // Distinct but for one pair, or one NaN, where a sample of the keys
  // would not see them.
  std::vector<double> one_tie = random, one_nan = random;
  one_tie[2] = one_tie[1];
  one_nan[1] = std::numeric_limits<double>::quiet_NaN();
  // Tied rise then fall keeps the exact exchanges, its lopsided partitions
  // finished by one member with the tree of scan stops.
  return {ties,
          random,
          with_nan,
          rise_then_fall<double>(n, true),
          one_tie,
          one_nan,
          rise_then_fall<double>(n, false)};
}

TEST(Sort, TeamQuicksortLeavesTheOneThreadOrder) {
  for (const auto& input : team_sort_inputs()) {
    const int n = static_cast<int>(input.size());
    std::vector<double> alone = input;
    std::vector<int> alone_idx(n);
    for (int i = 0; i < n; ++i) alone_idx[i] = i + 1;
    vorbr::sort::paired_quicksort(alone.data(), alone_idx.data(), n);
    for (int threads : n > 100000 ? std::vector<int>{2, 3, 8, 15} : std::vector<int>{3}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " threads=" << threads);
      std::vector<double> keys = input;
      std::vector<int> idx(n);
      for (int i = 0; i < n; ++i) idx[i] = i + 1;
      vorbr::sort::parallel_paired_quicksort(keys.data(), idx.data(), n, threads);
      EXPECT_EQ(0, std::memcmp(keys.data(), alone.data(), n * sizeof(double)));
      ASSERT_EQ(idx, alone_idx);
    }
  }
}

TEST(Sort, TeamSortOfDistinctElementsIsTheSortedOrder) {
  std::mt19937_64 rng(13);
  // Few values (order fixed by the index), already sorted, reversed, and
  // runs that each hold one block of the values: the splitters must cut
  // every run consistently whatever its share of a piece.
  auto few = [&](std::int64_t, std::int64_t) {
    return static_cast<double>(std::uniform_int_distribution<int>(0, 50)(rng));
  };
  auto rising = [](std::int64_t i, std::int64_t) { return static_cast<double>(i); };
  auto falling = [](std::int64_t i, std::int64_t n) { return static_cast<double>(n - i); };
  auto blocks = [](std::int64_t i, std::int64_t n) {
    return static_cast<double>((i * 7919) % (n / 8 + 1)) + static_cast<double>(i % 8) * 1e9;
  };
  const std::vector<std::function<double(std::int64_t, std::int64_t)>> kinds{few, rising, falling,
                                                                             blocks};
  // Sizes around the smallest run, and runs that do not divide evenly.
  for (const std::int64_t n : {0, 1, 65535, 65536, 65537, 300001}) {
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
      std::vector<std::pair<double, int>> input(static_cast<std::size_t>(n));
      for (std::int64_t i = 0; i < n; ++i) input[i] = {kinds[kind](i, n), static_cast<int>(i)};
      auto expected = input;
      std::sort(expected.begin(), expected.end());
      for (int threads : {1, 2, 3, 5, 16, 40}) {
        SCOPED_TRACE(testing::Message() << "n=" << n << " kind=" << kind << " threads=" << threads);
        auto got = input;
        vorbr::sort::parallel_sort(got.data(), n, threads, std::less<std::pair<double, int>>());
        ASSERT_EQ(got, expected);
      }
    }
  }
}

TEST(Sort, TreeMergeOfRangesOfAnyLength) {
  // Empty ranges, one range, and counts that are not a power of two.
  std::mt19937_64 rng(3);
  for (int k : {1, 2, 3, 7, 8, 33}) {
    std::vector<std::vector<int>> ranges(static_cast<std::size_t>(k));
    std::vector<int> expected;
    for (int r = 0; r < k; ++r) {
      const int length = r % 3 == 1 ? 0 : std::uniform_int_distribution<int>(0, 40)(rng);
      for (int j = 0; j < length; ++j) ranges[r].push_back(j * k + r);  // distinct across ranges
      expected.insert(expected.end(), ranges[r].begin(), ranges[r].end());
    }
    std::sort(expected.begin(), expected.end());
    const int leaves = vorbr::sort::tree_leaves(k);
    std::vector<const int*> first, last, heads(2 * leaves);
    std::vector<vorbr::sort::TreeEntry<int>> slots(2 * leaves);
    for (const auto& r : ranges) first.push_back(r.data()), last.push_back(r.data() + r.size());
    std::vector<int> got(expected.size());
    vorbr::sort::merge_ranges(
        first.data(), last.data(), k, leaves, got.data(),
        vorbr::sort::LoserTreeStorage<int>{heads.data(), heads.data() + leaves, slots.data(),
                                           slots.data() + leaves},
        std::less<int>());
    EXPECT_EQ(got, expected) << "k=" << k;
  }
}

TEST(Sort, RadixSortOfAFieldIsTheStableSortByIt) {
  // One pass (the result copied back), two, three; a field at the bottom
  // and one reaching the top bit; and keys equal on the field.
  struct Case {
    int low, width;
    std::size_t count;
  };
  const Case cases[] = {{32, 0, 50},    {32, 1, 300},   {32, 12, 5000}, {32, 13, 5000},
                        {32, 24, 3000}, {32, 32, 3000}, {0, 25, 4000},  {40, 24, 1}};
  std::mt19937_64 rng(11);
  for (const Case& c : cases) {
    std::vector<std::uint64_t> keys(c.count), spare(c.count);
    for (auto& k : keys) k = rng();
    const auto field = [&](std::uint64_t k) {
      return c.width == 0 ? 0 : (k >> c.low) & (~std::uint64_t{0} >> (64 - c.width));
    };
    std::vector<std::uint64_t> expected = keys;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return field(a) < field(b); });
    vorbr::sort::radix_sort_field(keys.data(), spare.data(), c.count, c.low, c.width);
    EXPECT_EQ(keys, expected) << "low=" << c.low << " width=" << c.width;
  }
}

TEST(Sort, SmallestSumsAreThoseOfTheSortedValues) {
  // Values spread over every octave, all equal, one value many times
  // among others, small ones about the first buckets, near the top of
  // 64 bits; keeping none, one, all and more than all; on a team of
  // several members with small shares and on one.
  using u128 = unsigned __int128;
  std::mt19937_64 rng(5);
  std::vector<std::vector<std::uint64_t>> lists;
  std::vector<std::uint64_t> v(20000);
  for (auto& x : v) x = rng() >> (rng() % 64);
  lists.push_back(v);
  lists.push_back(std::vector<std::uint64_t>(5000, 12345678901ull));
  for (auto& x : v) x = rng() % 3 == 0 ? 1ull << 40 : rng() >> 20;
  lists.push_back(v);
  for (auto& x : v) x = rng() % 300;
  lists.push_back(v);
  for (auto& x : v) x = ~std::uint64_t{0} - rng() % 1000;
  lists.push_back(v);
  lists.push_back({});
  for (const auto& list : lists) {
    const auto size = list.size();
    std::vector<std::uint64_t> sorted = list;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t keep :
         {std::size_t{0}, std::size_t{1}, size / 5, size * 4 / 5, size, size + 7}) {
      u128 expected = 0;
      for (std::size_t i = 0; i < std::min(keep, size); ++i) expected += sorted[i];
      for (int threads : {1, 4}) {
        // List 0 the values themselves, list 1 each value halved: both
        // made in the one pass.
        const auto got = vorbr::engine::smallest_sums<2>(
            0, static_cast<std::int64_t>(size) - 1, {keep, keep}, threads, 97,
            [&](std::int64_t from, std::int64_t to, auto emit) {
              for (std::int64_t i = from; i <= to; ++i) {
                emit(0, list[static_cast<std::size_t>(i)]);
                emit(1, list[static_cast<std::size_t>(i)] / 2);
              }
            });
        u128 halves = 0;
        for (std::size_t i = 0; i < std::min(keep, size); ++i) halves += sorted[i] / 2;
        EXPECT_TRUE(got[0] == expected && got[1] == halves)
            << "size " << size << " keep " << keep << " threads " << threads;
      }
    }
  }
}

}  // namespace
}  // namespace vorbr_test

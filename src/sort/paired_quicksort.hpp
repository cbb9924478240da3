// Paired quicksort: sorts keys ascending and applies every exchange to a
// companion integer array. The exchange sequence is fixed (middle-element
// pivot, Hoare scans, exchange sort below seven elements) because callers
// rely on the order it leaves equal keys in. Recursion goes into the
// smaller part and loops on the larger, so the stack depth stays below
// log2(n) levels whatever the keys.
//
// Some inputs (keys that rise and then fall, with or without ties) make
// this partition split off almost nothing at each step while its scans
// cross nearly the whole range: time growing with the square of n. When a
// large range partitions that way, it is finished with the same exchanges
// but with the scans' stops found by a tree of block bounds
// (scan_stops.hpp), in time growing with the logarithm of the distance a
// scan travels. The exchanges, and so the order of equal keys, are the
// literal method's; only the keys a scan walks past unread are skipped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "scan_stops.hpp"

namespace vorbr::sort {

namespace detail {

template <class Key>
inline void exchange(Key* keys, int* idx, int a, int b) {
  std::swap(keys[a], keys[b]);
  std::swap(idx[a], idx[b]);
}

// Two to six elements: the pairwise exchange sort.
template <class Key>
inline void exchange_sort(Key* keys, int* idx, int lo, int hi) {
  for (int i = lo; i < hi; ++i)
    for (int k = i + 1; k <= hi; ++k)
      if (keys[i] > keys[k]) exchange(keys, idx, i, k);
}

// One Hoare partition of [lo, hi]; returns the bounds (j, i) of the two
// parts [lo, j] and [i, hi]. Keys that compare neither below nor above the
// pivot (equal keys, or NaN) stop both scans, so no scan leaves [lo, hi].
template <class Key>
inline std::pair<int, int> partition(Key* keys, int* idx, int lo, int hi) {
  const Key pivot = keys[lo + (hi - lo) / 2];
  int i = lo - 1;
  int j = hi + 1;
  for (;;) {
    do ++i;
    while (keys[i] < pivot);
    do --j;
    while (keys[j] > pivot);
    if (i >= j) break;
    exchange(keys, idx, i, j);
  }
  if (i == j) i = j + 1;
  return {j, i};
}

// The partition above with the scans' stops found by the tree, which
// serves [lo, hi]: the same stops, so the same exchanges.
template <class Key>
inline std::pair<int, int> partition_by_stops(Key* keys, int* idx, int lo, int hi,
                                              ScanStops<Key>& stops) {
  const Key pivot = keys[lo + (hi - lo) / 2];
  int i = lo - 1;
  int j = hi + 1;
  for (;;) {
    i = stops.left_stop(i + 1, hi, pivot);
    j = stops.right_stop(j - 1, lo, pivot);
    if (i >= j) break;
    exchange(keys, idx, i, j);
    stops.exchanged(i, j);
  }
  if (i == j) i = j + 1;
  return {j, i};
}

template <class Key>
struct Pair {
  Key key;
  int idx;
};

// A fixed scramble of [0, m): a bijection of the k-bit numbers (2^k >= m)
// by shifts and odd multipliers, walked again from any value past m.
class ScrambledPositions {
 public:
  explicit ScrambledPositions(std::int64_t m) : m_(m) {
    while ((std::int64_t{1} << bits_) < m) ++bits_;
    mask_ = (std::uint64_t{1} << bits_) - 1;
  }
  std::int64_t operator()(std::uint64_t t) const {
    do t = mix(t);
    while (t >= static_cast<std::uint64_t>(m_));
    return static_cast<std::int64_t>(t);
  }

 private:
  std::uint64_t mix(std::uint64_t x) const {
    const int half = (bits_ + 1) / 2;
    x ^= x >> half;
    x = (x * 0x9e3779b97f4a7c15ULL) & mask_;
    x ^= x >> half;
    x = (x * 0xbf58476d1ce4e5b9ULL) & mask_;
    x ^= x >> half;
    return x;
  }
  std::int64_t m_;
  int bits_ = 1;
  std::uint64_t mask_;
};

// Whether a sample of keys[0..m) holds no two equal keys and no NaN: only
// then is a sort of distinct keys worth a try. The sample's positions are
// scrambled, so that it falls on no pattern of them (keys that mirror each
// other about the middle, runs of one length): keys that each occur twice
// show a tie in it with probability about 1 - exp(-8192^2 / 2m), commoner
// ties more surely. False, without trying, when no storage for the sample
// can be had.
template <class Key>
bool sample_is_distinct(const Key* keys, int m) {
  constexpr int kSample = 8192;
  const int count = std::min(m, kSample);
  if (count <= 0) return true;
  auto* sample = static_cast<Key*>(std::malloc(static_cast<std::size_t>(count) * sizeof(Key)));
  if (sample == nullptr) return false;
  const ScrambledPositions position(m);
  bool distinct = true;
  for (int k = 0; k < count && distinct; ++k) {
    sample[k] = keys[position(static_cast<std::uint64_t>(k))];
    distinct = sample[k] == sample[k];  // NaN has no place in the order
  }
  if (distinct) {
    std::sort(sample, sample + count);
    distinct = std::adjacent_find(sample, sample + count) == sample + count;
  }
  std::free(sample);
  return distinct;
}

// Sorts [lo, hi] with std::sort when its keys are all distinct (and, for
// doubles, none is NaN): they then have one sorted order, companions
// included, which the exact exchanges reach too. Returns false, the range
// untouched, otherwise or when no scratch storage can be had.
template <class Key>
bool sort_if_distinct(Key* keys, int* idx, int lo, int hi) {
  const std::size_t m = static_cast<std::size_t>(hi - lo) + 1;
  auto* scratch = static_cast<Pair<Key>*>(std::malloc(m * sizeof(Pair<Key>)));
  if (scratch == nullptr) return false;
  bool distinct = true;
  for (std::size_t t = 0; t < m; ++t) {
    scratch[t] = {keys[lo + t], idx[lo + t]};
    if constexpr (std::is_floating_point_v<Key>)
      if (scratch[t].key != scratch[t].key) distinct = false;
  }
  if (distinct) {
    std::sort(scratch, scratch + m,
              [](const Pair<Key>& a, const Pair<Key>& b) { return a.key < b.key; });
    for (std::size_t t = 1; t < m && distinct; ++t)
      distinct = !(scratch[t - 1].key == scratch[t].key);
  }
  if (distinct)
    for (std::size_t t = 0; t < m; ++t) {
      keys[lo + t] = scratch[t].key;
      idx[lo + t] = scratch[t].idx;
    }
  std::free(scratch);
  return distinct;
}

// A partition of a range this large that leaves one part below 1/64 of it
// is taken as the sign of a degenerate input, and the range's parts are
// finished apart: by a general sort when their keys are all distinct (a
// sample of them says whether to try), else with the tree. Below 1024 keys
// even the worst case costs under a million comparisons, less than the
// tree's storage and first pass; a random pivot leaves a part below 1/64
// with probability 1/32, so this is rarely paid on good input.
inline constexpr int kDegenerateRange = 1024;

// Once the tree is built, ranges below this many keys are partitioned by
// plain scans, which cross them faster than the tree can be kept.
inline constexpr int kSmallestTreeRange = 64;

// Under the tree, a partition that leaves the smaller part at least 1/8 of
// the range is balanced: its parts go on with plain scans (the tree would
// only slow each exchange), until a partition of a range of kRetreeRange
// keys or more leaves a part below 1/32 again and the tree is refreshed
// over its parts (one pass over them).
inline constexpr int kRetreeRange = 256;

// Sorts [lo, hi] with the exact exchanges, finding the scans' stops with a
// tree over the range wherever the partitions are lopsided. Returns false,
// the range untouched, when the tree's storage cannot be had.
template <class Key>
bool sort_by_stops(Key* keys, int* idx, int lo, int hi) {
  ScanStops<Key> stops;
  if (!stops.cover(keys, lo, hi)) return false;
  struct Range {
    int lo, hi;
    bool tree;  // the tree is kept over the range and finds its stops
  };
  // The smaller part is sorted first and the larger waits, so at most
  // log2(n) ranges wait.
  Range waiting[64];
  int count = 0;
  Range r{lo, hi, hi - lo + 1 >= kSmallestTreeRange};
  for (;;) {
    while (r.hi - r.lo > 5) {
      const int size = r.hi - r.lo + 1;
      const auto [j, i] = r.tree ? partition_by_stops(keys, idx, r.lo, r.hi, stops)
                                 : partition(keys, idx, r.lo, r.hi);
      const int smaller = std::min(j - r.lo + 1, r.hi - i + 1);
      const bool lopsided =
          r.tree ? smaller < size / 8 : size >= kRetreeRange && smaller < size / 32;
      Range parts[2] = {{r.lo, j, lopsided}, {i, r.hi, lopsided}};
      for (Range& part : parts) {
        part.tree = part.tree && part.hi - part.lo + 1 >= kSmallestTreeRange;
        // Plain scans moved keys the tree was not told of.
        if (part.tree && !r.tree) stops.refresh(part.lo, part.hi);
      }
      if (parts[0].hi - parts[0].lo < parts[1].hi - parts[1].lo) std::swap(parts[0], parts[1]);
      if (parts[0].lo < parts[0].hi) waiting[count++] = parts[0];
      r = parts[1];
    }
    if (r.lo < r.hi) exchange_sort(keys, idx, r.lo, r.hi);
    if (count == 0) return true;
    r = waiting[--count];
  }
}

}  // namespace detail

// An inclusive range [lo, hi] still to sort, and whether a degenerate
// partition of it may still hand its parts to the tree of scan stops.
struct SortRange {
  int lo, hi;
  bool shortcut;
};

// The ranges one partition step of [lo, hi] (more than six keys) leaves:
// what remains is exactly sorting each on its own, in any order. Returns
// how many (0 to 2) were written to out.
template <class Key>
int partition_step(Key* keys, int* idx, SortRange range, SortRange* out) {
  const int lo = range.lo, hi = range.hi;
  const int size = hi - lo + 1;
  const auto [j, i] = detail::partition(keys, idx, lo, hi);
  const int smaller = std::min(j - lo + 1, hi - i + 1);
  bool shortcut = range.shortcut;
  bool left_done = false, right_done = false;
  if (shortcut && size >= detail::kDegenerateRange && smaller < size / 64) {
    // The partition already made is part of the exact sequence; each part
    // is finished on its own, and the tree is not tried again below a range
    // where its storage could not be had.
    auto finish = [&](int a, int b) {
      if (b - a + 1 < detail::kSmallestTreeRange) return false;
      return (detail::sample_is_distinct(keys + a, b - a + 1) &&
              detail::sort_if_distinct(keys, idx, a, b)) ||
             detail::sort_by_stops(keys, idx, a, b);
    };
    left_done = lo >= j || finish(lo, j);
    right_done = i >= hi || finish(i, hi);
    shortcut = (left_done || j - lo + 1 < detail::kSmallestTreeRange) &&
               (right_done || hi - i + 1 < detail::kSmallestTreeRange);
  }
  int count = 0;
  if (!left_done && lo < j) out[count++] = {lo, j, shortcut};
  if (!right_done && i < hi) out[count++] = {i, hi, shortcut};
  return count;
}

// Sorts the inclusive range [lo, hi] of zero-based arrays. `shortcut` allows
// the tree of scan stops; it is withdrawn below a range where the tree's
// storage could not be had.
template <class Key>
void exact_range_sort(Key* keys, int* idx, int lo, int hi, bool shortcut = true) {
  while (hi - lo > 5) {
    SortRange parts[2];
    const int count = partition_step(keys, idx, {lo, hi, shortcut}, parts);
    if (count == 0) return;
    // Both parts are sorted independently, so the order does not matter;
    // the smaller one takes the recursion and the larger the loop.
    if (count == 2 && parts[0].hi - parts[0].lo > parts[1].hi - parts[1].lo)
      std::swap(parts[0], parts[1]);
    if (count == 2) exact_range_sort(keys, idx, parts[0].lo, parts[0].hi, parts[0].shortcut);
    lo = parts[count - 1].lo;
    hi = parts[count - 1].hi;
    shortcut = parts[count - 1].shortcut;
  }
  if (lo < hi) detail::exchange_sort(keys, idx, lo, hi);
}

template <class Key>
void paired_quicksort(Key* keys, int* idx, int n) {
  if (n > 1) exact_range_sort(keys, idx, 0, n - 1);
}

}  // namespace vorbr::sort

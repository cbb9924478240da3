// Paired quicksort: sorts keys ascending and applies every exchange to a
// companion integer array. The exchange sequence is fixed (middle-element
// pivot, Hoare scans, exchange sort below seven elements) because callers
// rely on the order it leaves equal keys in. Recursion goes into the
// smaller part and loops on the larger, so the stack depth stays below
// log2(n) levels whatever the keys.
//
// Some inputs (keys that rise and then fall) make this partition split off
// almost nothing at each step. When that happens on a large range whose
// keys turn out to be all distinct, the range is finished by a general
// sort instead: with distinct keys the sorted result, companions included,
// is the same whatever the algorithm. Ranges with equal keys (or NaN) keep
// the exact exchanges, because callers rely on the order they leave equal
// keys in: on tied rise-then-fall keys (each value twice, say) that order
// costs time growing with the square of the range, about a minute for
// 640,000 keys. The library's own interfaces rank with their own tie order
// and never come here; only the module's routines do.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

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

template <class Key>
struct Pair {
  Key key;
  int idx;
};

// Sorts [lo, hi] with std::sort when its keys are all distinct (and, for
// doubles, none is NaN); returns false, the range untouched, otherwise or
// when no scratch storage can be had.
template <class Key>
bool sort_if_distinct(Key* keys, int* idx, int lo, int hi) {
  const std::size_t m = static_cast<std::size_t>(hi - lo) + 1;
  auto* scratch = static_cast<Pair<Key>*>(std::malloc(m * sizeof(Pair<Key>)));
  if (scratch == nullptr) return false;
  bool distinct = true;
  for (std::size_t t = 0; t < m; ++t) {
    scratch[t] = {keys[lo + t], idx[lo + t]};
    if constexpr (std::is_floating_point_v<Key>)
      if (std::isnan(scratch[t].key)) distinct = false;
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
// is taken as the sign of a degenerate input. Below 1024 keys even the
// worst case costs under a million comparisons, less than the check; a
// random pivot leaves a part below 1/64 with probability 1/32, so the
// distinct-keys check (one pass and a copy) is rarely paid on good input.
inline constexpr int kDegenerateRange = 1024;

}  // namespace detail

// An inclusive range [lo, hi] still to sort, and whether the distinct-keys
// shortcut is still allowed on it.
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
    // The partition already made is part of the exact sequence; the
    // shortcut applies to each part on its own, and is withdrawn below a
    // range found to hold equal keys.
    left_done = lo >= j || detail::sort_if_distinct(keys, idx, lo, j);
    right_done = i >= hi || detail::sort_if_distinct(keys, idx, i, hi);
    shortcut = left_done && right_done;
  }
  int count = 0;
  if (!left_done && lo < j) out[count++] = {lo, j, shortcut};
  if (!right_done && i < hi) out[count++] = {i, hi, shortcut};
  return count;
}

// Sorts the inclusive range [lo, hi] of zero-based arrays. `shortcut` allows
// the distinct-keys shortcut; it is withdrawn below a range found to hold
// equal keys.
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

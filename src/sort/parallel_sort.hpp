// A sort of distinct elements shared among a team: runs sorted each by one
// member, then merged in pairs, every merge cut into pieces at equal
// distances along its output (the split points found by binary search), so
// that all members merge in every round. Distinct elements have one sorted
// order, which this reaches whatever the threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

#include "../detect/parallel.hpp"

namespace vorbr::sort {

namespace detail {

// How many of the first `diagonal` elements of the merge of a and b come
// from a (a and b sorted, no element of one equal to any of the other).
template <class T, class Less>
std::int64_t merge_split(const T* a, std::int64_t na, const T* b, std::int64_t nb,
                         std::int64_t diagonal, const Less& less) {
  std::int64_t lo = std::max<std::int64_t>(0, diagonal - nb), hi = std::min(diagonal, na);
  while (lo < hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (less(b[diagonal - mid - 1], a[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace detail

// Members a sort of n elements takes on up to `threads` threads: below
// 2^15 elements a run is not worth a member.
inline std::int64_t parallel_sort_members(std::int64_t n, int threads) {
  return std::max<std::int64_t>(1, std::min<std::int64_t>(threads, n >> 15));
}

// The scratch parallel_sort takes: a copy of the elements, with a team.
template <class T>
std::int64_t parallel_sort_bytes(std::int64_t n, int threads) {
  return parallel_sort_members(n, threads) > 1 ? n * static_cast<std::int64_t>(sizeof(T)) : 0;
}

// Sorts data[0..n) by `less`, under which no two elements are equivalent,
// on up to `threads` threads. Falls back to one thread when the scratch
// cannot be had.
template <class T, class Less>
void parallel_sort(T* data, std::int64_t n, int threads, const Less& less) {
  const std::int64_t most = parallel_sort_members(n, threads);
  if (most <= 1) {
    std::sort(data, data + n, less);
    return;
  }
  int runs = 1;  // a power of two, four to eight a member, so that members finish together
  while (runs < 4 * most) runs *= 2;
  std::unique_ptr<T[]> scratch;  // first touched by the merges, in parallel
  try {
    scratch = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n));
  } catch (...) {
    std::sort(data, data + n, less);
    return;
  }
  auto edge = [&](std::int64_t run) { return n * run / runs; };
  T* from = data;
  T* to = scratch.get();
  // Pieces a round is cut into: a few a member, so that they finish together.
  const std::int64_t pieces = 4 * static_cast<std::int64_t>(threads);
  std::atomic<std::int64_t> next{0};
  int width = 1;  // runs per sorted block in this round
  engine::Team::run(static_cast<int>(most), [&](int, engine::Team& team) {
    for (std::int64_t r; (r = next.fetch_add(1, std::memory_order_relaxed)) < runs;)
      std::sort(data + edge(r), data + edge(r + 1), less);
    team.wait([&] { next.store(0, std::memory_order_relaxed); });
    while (width < runs) {
      // Block pairs (a, b) of `width` runs each; merge m covers runs
      // 2 m width .. (2 m + 2) width, cut into pieces of its output.
      const std::int64_t merges = runs / (2 * width);
      const std::int64_t per_merge = std::max<std::int64_t>(1, pieces / merges);
      for (std::int64_t item;
           (item = next.fetch_add(1, std::memory_order_relaxed)) < merges * per_merge;) {
        const std::int64_t m = item / per_merge, piece = item % per_merge;
        const std::int64_t start = edge(2 * m * width), middle = edge((2 * m + 1) * width),
                           stop = edge((2 * m + 2) * width);
        const T* a = from + start;
        const T* b = from + middle;
        const std::int64_t na = middle - start, nb = stop - middle, total = na + nb;
        const std::int64_t d0 = total * piece / per_merge, d1 = total * (piece + 1) / per_merge;
        const std::int64_t a0 = detail::merge_split(a, na, b, nb, d0, less);
        const std::int64_t a1 = detail::merge_split(a, na, b, nb, d1, less);
        std::merge(a + a0, a + a1, b + (d0 - a0), b + (d1 - a1), to + start + d0, less);
      }
      team.wait([&] {
        std::swap(from, to);
        width *= 2;
        next.store(0, std::memory_order_relaxed);
      });
    }
    if (from != data) {  // the last round wrote the scratch: copy it back in pieces
      for (std::int64_t item; (item = next.fetch_add(1, std::memory_order_relaxed)) < pieces;)
        std::copy(from + n * item / pieces, from + n * (item + 1) / pieces,
                  data + n * item / pieces);
    }
  });
}

}  // namespace vorbr::sort

// A merge of k sorted ranges in one pass: a tournament tree keeps, for
// each match, the range that lost it and a copy of that range's next
// element, so taking the next element replays only the matches on one
// leaf's path (log2 k comparisons, none through a pointer), whatever k.
#pragma once

#include <cstdint>
#include <utility>

namespace vorbr::sort {

// A range's next element, the range, and whether it has run out.
template <class T>
struct TreeEntry {
  T next;
  int range;
  bool done;
};

// Storage for a tree over up to `leaves` ranges (a power of two), owned by
// the caller so that a merge allocates nothing.
template <class T>
struct LoserTreeStorage {
  const T** head;        // [leaves]: the next element of each range
  const T** end;         // [leaves]
  TreeEntry<T>* loser;   // [leaves]: node 1.. holds the loser of its match
  TreeEntry<T>* winner;  // [leaves]: used while the tree is first played

  // Bytes for a tree of `leaves` leaves.
  static std::int64_t bytes(int leaves) {
    return static_cast<std::int64_t>(leaves) * (2 * sizeof(const T*) + 2 * sizeof(TreeEntry<T>));
  }
};

// Merges the sorted ranges [first[r], last[r]), r < k, into out under
// `less`, by which no two elements are equivalent. The storage has
// `leaves` leaves, a power of two no smaller than k.
template <class T, class Less>
void merge_ranges(const T* const* first, const T* const* last, int k, int leaves, T* out,
                  const LoserTreeStorage<T>& tree, const Less& less) {
  std::int64_t total = 0;
  auto entry = [&](int r) {
    TreeEntry<T> e{};
    e.range = r;
    e.done = tree.head[r] == tree.end[r];
    if (!e.done) e.next = *tree.head[r];
    return e;
  };
  for (int r = 0; r < leaves; ++r) {
    tree.head[r] = r < k ? first[r] : nullptr;
    tree.end[r] = r < k ? last[r] : nullptr;
    if (r < k) total += last[r] - first[r];
  }
  // Whether a's next element comes first; a range that has run out never
  // wins.
  auto wins = [&](const TreeEntry<T>& a, const TreeEntry<T>& b) {
    return !a.done && (b.done || less(a.next, b.next));
  };
  for (int node = leaves - 1; node >= 1; --node) {  // every match, bottom up
    const int left = 2 * node, right = left + 1;
    const TreeEntry<T> a = left >= leaves ? entry(left - leaves) : tree.winner[left];
    const TreeEntry<T> b = right >= leaves ? entry(right - leaves) : tree.winner[right];
    const bool a_first = wins(a, b);
    tree.winner[node] = a_first ? a : b;
    tree.loser[node] = a_first ? b : a;
  }
  TreeEntry<T> top = leaves > 1 ? tree.winner[1] : entry(0);
  for (std::int64_t i = 0; i < total; ++i) {
    *out++ = top.next;
    const int r = top.range;
    ++tree.head[r];
    top = entry(r);
    // Only the matches on the taken range's path can change.
    for (int node = (r + leaves) >> 1; node >= 1; node >>= 1)
      if (wins(tree.loser[node], top)) std::swap(tree.loser[node], top);
  }
}

}  // namespace vorbr::sort

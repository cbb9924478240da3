// Where the paired quicksort's scans stop, found without walking every key
// they pass. A tree over blocks of a range of keys keeps each block's
// least and greatest key; the left scan of a partition stops at the first
// key not below the pivot, so it can skip every subtree whose greatest key
// is below it, and the right scan every subtree whose least key is above
// it. A scan then costs the logarithm of the distance it travels, not the
// distance: on keys that rise and then fall, where each partition splits
// off a few keys and the scans cross nearly the whole range, that is what
// turns time growing with the square of n into n log n.
//
// The stops found are exactly the keys a literal scan would stop at, so
// the exchanges, and with them the order of equal keys, stay the same.
// The tree must be told of every exchange inside a range whose scans it
// serves (changed); keys moved without telling it are allowed inside other
// ranges, disjoint from the ones it serves, because a subtree reaching
// into such a range only ever errs towards searching it (see the search).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace vorbr::sort {

template <class Key>
class ScanStops {
 public:
  // Keys a block holds: a block is read whole where a scan enters it.
  static constexpr int kBlock = 16;

  // Bytes the tree over m keys takes.
  static std::int64_t bytes(std::int64_t m) {
    return 2 * leaves_for(m) * static_cast<std::int64_t>(sizeof(Node));
  }

  ScanStops() = default;
  ScanStops(const ScanStops&) = delete;
  ScanStops& operator=(const ScanStops&) = delete;
  ~ScanStops() { std::free(nodes_); }

  // Serves keys[lo..hi] (zero-based, inclusive). Returns false, serving
  // nothing, when the storage cannot be had.
  bool cover(const Key* keys, int lo, int hi) {
    keys_ = keys;
    lo_ = lo;
    hi_ = hi;
    const std::int64_t m = static_cast<std::int64_t>(hi) - lo + 1;
    blocks_ = static_cast<int>((m + kBlock - 1) / kBlock);
    leaves_ = static_cast<int>(leaves_for(m));
    // Zeroed, so that a subtree never refreshed holds real keys.
    nodes_ = static_cast<Node*>(std::calloc(2 * static_cast<std::size_t>(leaves_), sizeof(Node)));
    if (nodes_ == nullptr) return false;
    refresh(lo, hi);
    return true;
  }

  // The first position from `from` on whose key is not below the pivot:
  // where a left scan that resumes at `from` stops. The caller knows that
  // such a key lies at or before `bound`, the end of the range it
  // partitions.
  int left_stop(int from, int bound, Key pivot) const {
    int block = (from - lo_) / kBlock;
    const int end = block_last(block);
    for (int x = from; x <= end; ++x)
      if (!(keys_[x] < pivot)) return x;
    // The next subtree to the right, climbing past every one that holds
    // no key the scan stops at.
    if (block + 1 >= blocks_) return walk_right(from, pivot);
    int v = leaves_ + block + 1;
    while (nodes_[v].most < pivot) {
      while (v & 1) v >>= 1;  // a right child: its parent's sibling is next
      if (v == 0) return walk_right(from, pivot);
      ++v;
    }
    while (v < leaves_) {
      v *= 2;
      if (nodes_[v].most < pivot) ++v;
    }
    block = v - leaves_;
    if (block >= blocks_) return walk_right(from, pivot);  // past the keys: not reached either
    for (int x = block_first(block), last = std::min(block_last(block), bound); x <= last; ++x)
      if (!(keys_[x] < pivot)) return x;
    return walk_right(from, pivot);  // not reached while the tree is kept as said above
  }

  // The last position from `from` back whose key is not above the pivot:
  // where a right scan that resumes at `from` stops, at or after `bound`.
  int right_stop(int from, int bound, Key pivot) const {
    int block = (from - lo_) / kBlock;
    const int first = block_first(block);
    for (int x = from; x >= first; --x)
      if (!(keys_[x] > pivot)) return x;
    if (block == 0) return walk_left(from, pivot);
    int v = leaves_ + block - 1;
    while (nodes_[v].least > pivot) {
      while (v > 1 && !(v & 1)) v >>= 1;  // a left child: its parent's sibling is next
      if (v == 1) return walk_left(from, pivot);
      --v;
    }
    while (v < leaves_) {
      v = 2 * v + 1;
      if (nodes_[v].least > pivot) --v;
    }
    block = v - leaves_;
    for (int x = block_last(block), start = std::max(block_first(block), bound); x >= start; --x)
      if (!(keys_[x] > pivot)) return x;
    return walk_left(from, pivot);  // not reached while the tree is kept as said above
  }

  // The keys at positions a and b were exchanged (a's key is now b's).
  void exchanged(int a, int b) {
    const int block_a = (a - lo_) / kBlock, block_b = (b - lo_) / kBlock;
    if (block_a == block_b) return;  // the block holds the same keys
    changed(block_a, keys_[b], keys_[a]);
    changed(block_b, keys_[a], keys_[b]);
  }

  // Keys in [a, b] were moved among themselves without telling the tree;
  // a range whose scans the tree is to serve again must be refreshed.
  void refresh(int a, int b) {
    int first = (a - lo_) / kBlock, last = (b - lo_) / kBlock;
    for (int block = first; block <= last; ++block) nodes_[leaves_ + block] = summary(block);
    first += leaves_;
    last += leaves_;
    while (first > 1) {
      first >>= 1;
      last >>= 1;
      for (int v = first; v <= last; ++v) nodes_[v] = join(nodes_[2 * v], nodes_[2 * v + 1]);
    }
  }

 private:
  // The least and greatest key of a subtree; NaN when it holds a NaN,
  // which stops both scans.
  struct Node {
    Key least, most;
  };

  static std::int64_t leaves_for(std::int64_t m) {
    std::int64_t leaves = 1;
    while (leaves * kBlock < m) leaves *= 2;
    return leaves;
  }

  static Key lesser(Key a, Key b) {
    if constexpr (std::is_floating_point_v<Key>)
      if (a != a || b != b) return a != a ? a : b;
    return b < a ? b : a;
  }
  static Key greater(Key a, Key b) {
    if constexpr (std::is_floating_point_v<Key>)
      if (a != a || b != b) return a != a ? a : b;
    return a < b ? b : a;
  }
  static Node join(Node a, Node b) { return {lesser(a.least, b.least), greater(a.most, b.most)}; }
  static bool same(Key a, Key b) {
    if constexpr (std::is_floating_point_v<Key>)
      if (a != a) return b != b;
    return a == b;  // -0.0 and 0.0 stop every scan alike
  }

  // The literal scans, should the tree ever miss a stop: slow, never wrong.
  int walk_right(int x, Key pivot) const {
    while (keys_[x] < pivot) ++x;
    return x;
  }
  int walk_left(int x, Key pivot) const {
    while (keys_[x] > pivot) --x;
    return x;
  }

  int block_first(int block) const { return lo_ + block * kBlock; }
  int block_last(int block) const {
    const std::int64_t last = static_cast<std::int64_t>(lo_) + (block + 1) * kBlock - 1;
    return last < hi_ ? static_cast<int>(last) : hi_;
  }

  Node summary(int block) const {
    const int first = block_first(block), last = block_last(block);
    Node s{keys_[first], keys_[first]};
    for (int x = first + 1; x <= last; ++x) {
      s.least = lesser(keys_[x], s.least);
      s.most = greater(keys_[x], s.most);
    }
    return s;
  }

  // A block lost the key `gone` and gained `come`.
  void changed(int block, Key gone, Key come) {
    int v = leaves_ + block;
    Node s = nodes_[v];
    // While the key that left was strictly inside the block's bounds they
    // can only widen; otherwise they are read again.
    if (s.least < gone && gone < s.most)
      s = {lesser(come, s.least), greater(come, s.most)};
    else
      s = summary(block);
    for (;;) {
      if (same(s.least, nodes_[v].least) && same(s.most, nodes_[v].most)) return;
      nodes_[v] = s;
      if (v == 1) return;
      v >>= 1;
      s = join(nodes_[2 * v], nodes_[2 * v + 1]);
    }
  }

  const Key* keys_ = nullptr;
  int lo_ = 0, hi_ = -1, blocks_ = 0, leaves_ = 0;
  Node* nodes_ = nullptr;  // [2 leaves_): node 1 the root, leaf k of block k at leaves_ + k
};

}  // namespace vorbr::sort

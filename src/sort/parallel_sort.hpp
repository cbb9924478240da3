// A sort of distinct elements shared among a team. Runs are sorted each by
// one member; evenly spaced samples of the sorted runs give splitters that
// cut the output into pieces of at most about twice their even share; each
// piece is merged from every run in one pass by a tournament tree. Two
// passes over the elements in all, against one per round for merges in
// pairs. Distinct elements have one sorted order, which this reaches
// whatever the threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "loser_tree.hpp"
#include "run/parallel.hpp"

namespace vorbr::sort {

// Members a sort of n elements takes on up to `threads` threads: below
// 2^15 elements a run is not worth a member.
inline std::int64_t parallel_sort_members(std::int64_t n, int threads) {
  return std::max<std::int64_t>(1, std::min<std::int64_t>(threads, n >> 15));
}

// Elements a share of a team's pass over n elements takes: a few shares a
// member, so that they finish together.
inline std::int64_t team_pass_share(std::int64_t n, std::int64_t members) {
  return std::max<std::int64_t>(1 << 12, n / (4 * members));
}

// The smallest power of two no smaller than k: the leaves of a tree over k.
inline int tree_leaves(std::int64_t k) {
  int leaves = 1;
  while (leaves < k) leaves *= 2;
  return leaves;
}

// The small storage a TeamSort of `members` takes.
template <class T>
std::int64_t team_sort_scratch_bytes(int members) {
  const std::int64_t runs = 4 * static_cast<std::int64_t>(members), pieces = runs;
  return 2 * runs * pieces * static_cast<std::int64_t>(sizeof(T)) +
         2 * runs * members * static_cast<std::int64_t>(sizeof(const T*)) +
         members * LoserTreeStorage<T>::bytes(tree_leaves(runs));
}

// One sort of data[0..n) into out[0..n) by a team of at most `members`,
// every member calling take_share. data is left in sorted runs. The
// constructor takes the small storage (samples and trees, O(members^2))
// and throws bad_alloc when it cannot.
template <class T, class Less>
class TeamSort {
 public:
  TeamSort(T* data, T* out, std::int64_t n, int members, const Less& less)
      : data_(data),
        out_(out),
        n_(n),
        runs_(4 * members),  // a few a member, so that members finish together
        pieces_(4 * members),
        leaves_(tree_leaves(runs_)),
        less_(less),
        samples_(static_cast<std::size_t>(runs_) * pieces_),
        sorted_samples_(samples_.size()),
        ends_(2 * static_cast<std::size_t>(runs_) * members),
        tree_heads_(2 * static_cast<std::size_t>(leaves_) * members),
        tree_slots_(2 * static_cast<std::size_t>(leaves_) * members) {}

  void take_share(int worker, engine::Team& team) {
    if (n_ == 0) return;  // no element to sample; every member leaves here
    for (std::int64_t r; (r = next_.fetch_add(1, std::memory_order_relaxed)) < runs_;)
      std::sort(data_ + edge(r), data_ + edge(r + 1), less_);
    team.wait([&] {
      choose_splitters();
      next_.store(0, std::memory_order_relaxed);
    });
    for (std::int64_t p; (p = next_.fetch_add(1, std::memory_order_relaxed)) < pieces_;)
      merge_piece(p, worker);
    team.wait([&] { next_.store(0, std::memory_order_relaxed); });
  }

 private:
  std::int64_t edge(std::int64_t run) const { return n_ * run / runs_; }

  LoserTreeStorage<T> tree(int worker) {
    const std::size_t at = 2 * static_cast<std::size_t>(leaves_) * worker;
    return {tree_heads_.data() + at, tree_heads_.data() + at + leaves_, tree_slots_.data() + at,
            tree_slots_.data() + at + leaves_};
  }

  // pieces_ samples from every sorted run, evenly spaced; merged, every
  // runs_-th of them is a splitter, so that a piece holds at most about
  // n / pieces elements from the runs' samples between two splitters and
  // as many again from between the samples. Run by the last member to
  // arrive while the others wait, in member 0's storage.
  void choose_splitters() {
    const T** begin = ends_.data();
    const T** end = begin + runs_;
    for (std::int64_t r = 0; r < runs_; ++r) {
      const std::int64_t from = edge(r), length = edge(r + 1) - from;
      T* own = samples_.data() + r * pieces_;
      for (std::int64_t j = 0; j < pieces_; ++j) own[j] = data_[from + length * j / pieces_];
      begin[r] = own;
      end[r] = own + pieces_;
    }
    merge_ranges(begin, end, static_cast<int>(runs_), leaves_, sorted_samples_.data(), tree(0),
                 less_);
  }

  // Piece p: the elements from splitter p - 1 (none for the first piece)
  // up to splitter p (the end for the last), placed after every element
  // before them.
  void merge_piece(std::int64_t p, int worker) {
    const T** first = ends_.data() + 2 * static_cast<std::size_t>(runs_) * worker;
    const T** last = first + runs_;
    std::int64_t offset = 0;
    for (std::int64_t r = 0; r < runs_; ++r) {
      const T* run = data_ + edge(r);
      const T* run_end = data_ + edge(r + 1);
      first[r] = p == 0 ? run : std::lower_bound(run, run_end, splitter(p - 1), less_);
      last[r] = p == pieces_ - 1 ? run_end : std::lower_bound(run, run_end, splitter(p), less_);
      offset += first[r] - run;
    }
    merge_ranges(first, last, static_cast<int>(runs_), leaves_, out_ + offset, tree(worker), less_);
  }
  const T& splitter(std::int64_t p) const { return sorted_samples_[(p + 1) * runs_]; }

  T* data_;
  T* out_;
  std::int64_t n_, runs_, pieces_;
  int leaves_;
  const Less& less_;
  std::vector<T> samples_, sorted_samples_;
  std::vector<const T*> ends_;            // each member's range ends, 2 runs_ apiece
  std::vector<const T*> tree_heads_;      // each member's tree: heads, ends
  std::vector<TreeEntry<T>> tree_slots_;  // each member's tree: losers, winners
  std::atomic<std::int64_t> next_{0};
};

// The scratch parallel_sort takes: a copy of the elements and the team's
// samples and trees, with a team.
template <class T>
std::int64_t parallel_sort_bytes(std::int64_t n, int threads) {
  const std::int64_t members = parallel_sort_members(n, threads);
  if (members <= 1) return 0;
  return n * static_cast<std::int64_t>(sizeof(T)) +
         team_sort_scratch_bytes<T>(static_cast<int>(members));
}

// Sorts data[0..n) by `less`, under which no two elements are equivalent,
// on up to `threads` threads. Falls back to one thread when the scratch
// cannot be had.
template <class T, class Less>
void parallel_sort(T* data, std::int64_t n, int threads, const Less& less) {
  const int members = static_cast<int>(parallel_sort_members(n, threads));
  std::unique_ptr<T[]> out;  // first touched by the merges, in parallel
  std::unique_ptr<TeamSort<T, Less>> sort;
  if (members > 1) try {
      out = std::make_unique_for_overwrite<T[]>(static_cast<std::size_t>(n));
      sort = std::make_unique<TeamSort<T, Less>>(data, out.get(), n, members, less);
    } catch (...) {
      sort.reset();
    }
  if (!sort) {
    std::sort(data, data + n, less);
    return;
  }
  engine::Shares copy_back(0, n - 1, team_pass_share(n, members));
  engine::Team::run(members, [&](int worker, engine::Team& team) {
    sort->take_share(worker, team);
    copy_back.take([&](std::int64_t from, std::int64_t to) {
      std::copy(out.get() + from, out.get() + to + 1, data + from);
    });
  });
}

}  // namespace vorbr::sort

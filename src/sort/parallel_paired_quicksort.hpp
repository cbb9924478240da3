// The paired quicksort shared among a team: after a partition its two
// parts are sorted each on its own, so members can take them in any order
// and the keys and companions end exactly as the one-thread sort leaves
// them, equal keys included. Ranges above a share of the keys are split by
// one partition step and handed back; a part no longer than a share is
// sorted whole by the member that split it. The first partitions run on
// one member or few (about 2n key moves before every member has work,
// against n log2 n for the whole sort), so keys that are all distinct go
// through a sort that shares all of its work instead.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "paired_quicksort.hpp"
#include "parallel_sort.hpp"
#include "run/parallel.hpp"

namespace vorbr::sort {

namespace detail {

template <class Key>
struct KeyAt {
  Key key;
  int idx;
};

// The whole array sorted by a team of `members` (more than one) when its
// keys are all distinct (no two equal, no NaN): they then have one sorted
// order, companions included, which the exact exchanges reach too.
// Returns false, the arrays untouched, otherwise or when the scratch
// cannot be had.
template <class Key>
bool team_sort_if_distinct(Key* keys, int* idx, int n, int members) {
  using KeyAt = detail::KeyAt<Key>;
  auto less = [](const KeyAt& a, const KeyAt& b) { return a.key < b.key; };
  std::unique_ptr<KeyAt[]> pairs, sorted;  // first touched by the team
  std::unique_ptr<TeamSort<KeyAt, decltype(less)>> sort;
  try {
    pairs = std::make_unique_for_overwrite<KeyAt[]>(static_cast<std::size_t>(n));
    sorted = std::make_unique_for_overwrite<KeyAt[]>(static_cast<std::size_t>(n));
    sort = std::make_unique<TeamSort<KeyAt, decltype(less)>>(pairs.get(), sorted.get(), n, members,
                                                             less);
  } catch (...) {
    return false;
  }
  // One team for every pass.
  const std::int64_t share = team_pass_share(n, members);
  engine::Shares fill(0, n - 1, share), check(1, n - 1, share), copy(0, n - 1, share);
  std::atomic<bool> distinct{true};
  engine::Team::run(members, [&](int worker, engine::Team& team) {
    fill.take([&](std::int64_t from, std::int64_t to) {
      bool ok = true;
      for (std::int64_t i = from; i <= to; ++i) {
        pairs[i] = {keys[i], idx[i]};
        ok = ok && keys[i] == keys[i];  // NaN has no place in the order
      }
      if (!ok) distinct.store(false, std::memory_order_relaxed);
    });
    team.wait();
    if (!distinct.load(std::memory_order_relaxed)) return;  // every member sees the same
    sort->take_share(worker, team);
    check.take([&](std::int64_t from, std::int64_t to) {
      for (std::int64_t i = from; i <= to; ++i)
        if (!(sorted[i - 1].key < sorted[i].key)) {
          distinct.store(false, std::memory_order_relaxed);
          return;
        }
    });
    team.wait();
    if (!distinct.load(std::memory_order_relaxed)) return;
    copy.take([&](std::int64_t from, std::int64_t to) {
      for (std::int64_t i = from; i <= to; ++i) {
        keys[i] = sorted[i].key;
        idx[i] = sorted[i].idx;
      }
    });
  });
  return distinct.load();
}

// Below this many keys a range is not worth handing out.
inline constexpr int kSmallestShare = 1 << 14;

}  // namespace detail

// The most scratch parallel_paired_quicksort takes for n keys.
template <class Key>
std::int64_t parallel_paired_quicksort_bytes(std::int64_t n, int threads) {
  // The team's sort of distinct keys: its pairs, and the sort's copy and
  // storage. The exchanges shared out take no scratch worth counting.
  if (threads <= 1 || n < 2 * detail::kSmallestShare) return 0;
  const auto pair = static_cast<std::int64_t>(sizeof(detail::KeyAt<Key>));
  return parallel_sort_members(n, threads) > 1
             ? n * pair + parallel_sort_bytes<detail::KeyAt<Key>>(n, threads)
             : 0;
}

template <class Key>
void parallel_paired_quicksort(Key* keys, int* idx, int n, int threads) {
  constexpr int kSmallestShare = detail::kSmallestShare;
  if (threads <= 1 || n < 2 * kSmallestShare) {
    paired_quicksort(keys, idx, n);
    return;
  }
  // The first partitions of the exact exchanges run on one member: keys
  // that are all distinct (usual for measurements) go through a sort that
  // shares all of its work instead.
  const int members = static_cast<int>(parallel_sort_members(n, threads));
  if (members > 1 && detail::sample_is_distinct(keys, n) &&
      detail::team_sort_if_distinct(keys, idx, n, members))
    return;
  // About sixteen ranges a member, so that members finish together.
  const int share = std::max(kSmallestShare, n / (16 * threads));
  struct Queue {
    std::mutex mutex;
    std::condition_variable more;
    std::vector<SortRange> ranges;  // each longer than a share
    std::int64_t open = 1;          // ranges queued or being split
  } queue;
  try {
    // Open ranges are disjoint and longer than a share.
    queue.ranges.reserve(static_cast<std::size_t>(n / share) + 1);
  } catch (...) {
    paired_quicksort(keys, idx, n);
    return;
  }
  queue.ranges.push_back({0, n - 1, true});
  engine::Team::run(threads, [&](int, engine::Team&) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    for (;;) {
      queue.more.wait(lock, [&] { return !queue.ranges.empty() || queue.open == 0; });
      if (queue.ranges.empty()) return;  // open == 0: all sorted
      const SortRange range = queue.ranges.back();
      queue.ranges.pop_back();
      lock.unlock();
      SortRange parts[2];
      const int count = partition_step(keys, idx, range, parts);
      int longer = 0;  // parts handed back, moved to the front
      for (int k = 0; k < count; ++k) {
        if (parts[k].hi - parts[k].lo + 1 > share)
          parts[longer++] = parts[k];
        else
          exact_range_sort(keys, idx, parts[k].lo, parts[k].hi, parts[k].shortcut);
      }
      lock.lock();
      for (int k = 0; k < longer; ++k) queue.ranges.push_back(parts[k]);
      queue.open += longer - 1;
      if (queue.open == 0)
        queue.more.notify_all();  // all sorted: every member leaves
      else if (longer == 2)
        queue.more.notify_one();  // this member takes the other part itself
    }
  });
}

}  // namespace vorbr::sort

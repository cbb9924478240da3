// The paired quicksort shared among a team: after a partition its two
// parts are sorted each on its own, so members can take them in any order
// and the keys and companions end exactly as the one-thread sort leaves
// them, equal keys included. Ranges above a share of the keys are split by
// one partition step and handed back; a part no longer than a share is
// sorted whole by the member that split it. The first partitions run alone or nearly so:
// about 2n key moves before every member has work, against n log2 n for
// the whole sort.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "../detect/parallel.hpp"
#include "paired_quicksort.hpp"

namespace vorbr::sort {

template <class Key>
void parallel_paired_quicksort(Key* keys, int* idx, int n, int threads) {
  // Below this many keys a range is not worth handing out.
  constexpr int kSmallestShare = 1 << 14;
  if (threads <= 1 || n < 2 * kSmallestShare) {
    paired_quicksort(keys, idx, n);
    return;
  }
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

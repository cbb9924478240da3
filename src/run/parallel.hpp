// A team of threads for one phase of a call: the calling thread (worker 0)
// and up to threads - 1 more. A thread that cannot be started is simply
// left out; the team's size is settled before any member starts work, so members can
// meet at a barrier, and the work is handed out dynamically, so the others
// take a missing member's share.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "run/crew.hpp"

namespace vorbr::engine {

class Team {
 public:
  int size() const { return size_; }

  // Every member calls this between two phases; the last to arrive runs
  // last_arrival() before any member goes on. Needs no storage of its own.
  template <class Last>
  void wait(const Last& last_arrival) {
    std::unique_lock<std::mutex> lock(mutex_);
    const unsigned generation = generation_;
    if (++arrived_ == size_) {
      last_arrival();
      arrived_ = 0;
      ++generation_;
      phase_done_.notify_all();
    } else {
      phase_done_.wait(lock, [&] { return generation_ != generation; });
    }
  }
  void wait() {
    wait([] {});
  }

  // Runs work(worker, team) on every member and returns when all are done.
  // The members come from the calling thread's crew when it has one free.
  template <class Work>
  static void run(int threads, const Work& work) {
    Team team;
    if (threads > 1) {
      if (Crew* crew = Crew::borrow()) {
        team.start(1 + crew->ready(threads - 1));
        const auto member = [&team, &work](int worker) { work(worker, team); };
        // A share that throws ends the program, as it does on a thread of
        // its own: the members must never outlive the job they run.
        [&]() noexcept {
          crew->start(team.size() - 1, member);
          work(0, team);
          crew->finish();
        }();
        crew->release();
        return;
      }
    }
    std::vector<std::thread> pool;
    try {
      pool.reserve(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0);
      for (int w = 1; w < threads; ++w)
        pool.emplace_back([&team, &work, w] {
          team.await_start();
          work(w, team);
        });
    } catch (...) {
      // No memory or no thread left: carry on with those that started.
    }
    team.start(1 + static_cast<int>(pool.size()));
    work(0, team);
    for (auto& t : pool) t.join();
  }

 private:
  Team() = default;
  void start(int size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      size_ = size;
    }
    started_.notify_all();
  }
  void await_start() {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.wait(lock, [this] { return size_ > 0; });
  }

  std::mutex mutex_;
  std::condition_variable started_, phase_done_;
  int size_ = 0;
  int arrived_ = 0;
  unsigned generation_ = 0;
};

// Work items first..last handed out in chunks of per_share to whichever
// member asks next, so a slow or missing member holds nobody up.
class Shares {
 public:
  Shares(std::int64_t first, std::int64_t last, std::int64_t per_share)
      : first_(first), last_(last), per_share_(per_share), next_(first) {}

  // Runs work(from, to) on chunks until none is left.
  template <class Work>
  void take(const Work& work) {
    for (;;) {
      const std::int64_t from = next_.fetch_add(per_share_, std::memory_order_relaxed);
      if (from > last_) return;
      work(from, std::min(last_, from + per_share_ - 1));
    }
  }

  // Hands the items out again; only while no member is taking.
  void restart() { next_.store(first_, std::memory_order_relaxed); }

 private:
  std::int64_t first_, last_, per_share_;
  std::atomic<std::int64_t> next_;
};

// Runs work(from, to) over items first..last in chunks of per_share, on
// up to `threads` members: for the long passes over a series (copies,
// scatters) that would otherwise run on one thread while the others wait.
template <class Work>
void share_out(int threads, std::int64_t first, std::int64_t last, std::int64_t per_share,
               const Work& work) {
  if (last < first) return;
  const std::int64_t chunks = (last - first) / per_share + 1;
  const int members = static_cast<int>(std::clamp<std::int64_t>(chunks, 1, std::max(threads, 1)));
  if (members == 1) {
    work(first, last);
    return;
  }
  Shares shares(first, last, per_share);
  Team::run(members, [&](int, Team&) { shares.take(work); });
}

// Items a share of such a pass takes: small enough for every member to
// have several, large enough that handing them out costs nothing.
inline constexpr std::int64_t kPassShare = 1 << 16;

}  // namespace vorbr::engine

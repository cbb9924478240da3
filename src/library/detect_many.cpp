// The C library's batch: many series with one set of options. Members of a
// team take the next series in turn (a series of a hundred observations
// takes well under a millisecond, so fixed shares would leave members idle
// behind a slow one) and run vorbr_detect on it themselves, so that each
// series gets what a call of its own gives it. The calling thread asks the
// caller's stop function and reports progress, as for one call; the calls
// on the members read its answer from a flag (vorbr_stop_when_set).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "call/library_call.hpp"
#include "call/working_storage.hpp"
#include "library/c_status.hpp"
#include "run/thread_count.hpp"
#include "vorbr/vorbr_c.h"

namespace {

using vorbr::frame::fail;

struct Batch {
  std::size_t count = 0;
  const double* const* x = nullptr;
  const std::size_t* n = nullptr;
  const int* const* candidates = nullptr;
  const std::size_t* ncand = nullptr;
  vorbr_result** results = nullptr;
  vorbr_error* errors = nullptr;
  int stop = 0;  // set once the batch is to stop; read by every call
  std::atomic<std::size_t> next{0}, finished{0};
  std::mutex lock;
  std::condition_variable member_left;
  int members = 0;  // still running
};

bool stop_set(Batch& b) {
  return std::atomic_ref<int>(b.stop).load(std::memory_order_relaxed) != 0;
}

// Series i on the options given, its result and error in their places.
void run_one(Batch& b, std::size_t i, const vorbr_options& options) {
  vorbr_error own;
  vorbr_error* err = b.errors != nullptr ? &b.errors[i] : &own;
  const int* list = b.candidates != nullptr ? b.candidates[i] : nullptr;
  const std::size_t length = b.candidates != nullptr ? b.ncand[i] : 0;
  b.results[i] = nullptr;
  if (vorbr_detect(b.x[i], b.n[i], list, length, &options, &b.results[i], err) == VORBR_STOPPED)
    std::atomic_ref<int>(b.stop).store(1, std::memory_order_relaxed);
  b.finished.fetch_add(1, std::memory_order_relaxed);
}

// Takes series until none is left or the batch stops.
void run_series(Batch& b, const vorbr_options& options) {
  while (!stop_set(b)) {
    const std::size_t i = b.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= b.count) return;
    run_one(b, i, options);
  }
}

// Joins the members however the batch ends.
struct Members {
  std::vector<std::thread> threads;
  ~Members() {
    for (std::thread& t : threads) t.join();
  }
};

// Series at once: as asked (0: every core), no more than the series, and
// no more than their observations give work for at one call's share per
// thread.
int team_size(const Batch& b, int workers) {
  std::int64_t total = 0;
  for (std::size_t i = 0; i < b.count && total < INT64_MAX / 2; ++i)
    total += static_cast<std::int64_t>(std::min<std::size_t>(b.n[i], INT64_MAX / 4));
  const int asked = vorbr::frame::thread_count(workers);
  const int team =
      static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(asked), b.count));
  return vorbr::engine::call_threads(team, total);
}

void report(const vorbr_options& given, const Batch& b, double& told) {
  if (given.progress == nullptr) return;
  const double fraction = static_cast<double>(b.finished.load(std::memory_order_relaxed)) /
                          static_cast<double>(b.count);
  if (fraction > told || told < 0) given.progress(given.progress_data, "series", fraction);
  told = std::max(told, fraction);
}

vorbr_status detect_many(std::size_t count, const double* const* x, const std::size_t* n,
                         const int* const* candidates, const std::size_t* ncand,
                         const vorbr_options* options, int workers, vorbr_result** results,
                         vorbr_error* errors, vorbr_error* err) {
  vorbr_options given;
  if (const vorbr_status s = vorbr::frame::read_options(options, given, err); s != VORBR_OK)
    return s;
  if (workers < 0) return fail(err, VORBR_INVALID_ARGUMENT, "workers = %d is negative", workers);
  if (count > 0 && results == nullptr)
    return fail(err, VORBR_INVALID_ARGUMENT, "results is NULL but count = %zu", count);
  if (count > 0 && (x == nullptr || n == nullptr))
    return fail(err, VORBR_INVALID_ARGUMENT, "%s is NULL but count = %zu", x == nullptr ? "x" : "n",
                count);
  if (count > 0 && candidates != nullptr && ncand == nullptr)
    return fail(err, VORBR_INVALID_ARGUMENT, "candidates is given but ncand is NULL (count = %zu)",
                count);
  if (count == 0) return vorbr::frame::succeed(err);

  Batch b;
  b.count = count;
  b.x = x;
  b.n = n;
  b.candidates = candidates;
  b.ncand = ncand;
  b.results = results;
  b.errors = errors;
  const int team = team_size(b, workers);

  // Each call: its share of the cores unless the caller fixed its threads,
  // and the batch's flag for its stop (the caller's stop function belongs
  // to the calling thread). Its progress would come from another thread.
  vorbr_options each = given;
  if (each.threads == 0) each.threads = std::max(1, vorbr::frame::thread_count(0) / team);
  each.progress = nullptr;
  each.progress_data = nullptr;
  each.stop = vorbr_stop_when_set;
  each.stop_data = &b.stop;

  // With nothing to ask on the calling thread, it is a member itself.
  const bool watch = given.stop != nullptr || given.progress != nullptr;
  Members started;
  try {
    started.threads.reserve(static_cast<std::size_t>(team));
    for (int t = watch ? 0 : 1; t < team; ++t) {
      {
        std::lock_guard<std::mutex> hold(b.lock);
        ++b.members;
      }
      try {
        started.threads.emplace_back([&b, &each] {
          run_series(b, each);
          std::lock_guard<std::mutex> hold(b.lock);
          --b.members;
          b.member_left.notify_one();
        });
      } catch (...) {  // no more threads to be had: fewer members
        std::lock_guard<std::mutex> hold(b.lock);
        --b.members;
        break;
      }
    }
  } catch (...) {  // no room for the threads' list: the calling thread alone
  }

  double told = -1;
  if (!watch) {
    run_series(b, each);
  } else if (started.threads.empty()) {
    // No member could be had: the calling thread runs the series one by
    // one, each call asking the caller's own stop function.
    vorbr_options own = each;
    own.stop = given.stop;
    own.stop_data = given.stop_data;
    report(given, b, told);
    for (std::size_t i = 0; i < count && !stop_set(b); ++i) {
      b.next.store(i + 1, std::memory_order_relaxed);
      run_one(b, i, own);
      report(given, b, told);
    }
  } else {
    report(given, b, told);
    std::unique_lock<std::mutex> hold(b.lock);
    while (b.members > 0) {
      b.member_left.wait_for(hold, std::chrono::milliseconds(10));
      if (b.members == 0) break;
      hold.unlock();
      if (given.stop != nullptr && !stop_set(b) && given.stop(given.stop_data) != 0)
        std::atomic_ref<int>(b.stop).store(1, std::memory_order_relaxed);
      report(given, b, told);
      hold.lock();
    }
  }
  for (std::thread& t : started.threads) t.join();
  started.threads.clear();

  if (stop_set(b)) {
    // Nothing is kept, as for one call that is stopped.
    const std::size_t claimed = std::min(count, b.next.load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < count; ++i) {
      if (i < claimed) vorbr_result_free(results[i]);
      results[i] = nullptr;
      if (errors != nullptr) fail(&errors[i], VORBR_STOPPED, "%s", vorbr::engine::stopped_message);
    }
    return fail(err, VORBR_STOPPED, "%s", vorbr::engine::stopped_message);
  }
  report(given, b, told);
  return vorbr::frame::succeed(err);
}

}  // namespace

extern "C" vorbr_status vorbr_detect_many(size_t count, const double* const* x, const size_t* n,
                                          const int* const* candidates, const size_t* ncand,
                                          const vorbr_options* options, int workers,
                                          vorbr_result** results, vorbr_error* errors,
                                          vorbr_error* err) {
  try {
    return detect_many(count, x, n, candidates, ncand, options, workers, results, errors, err);
  } catch (...) {  // nothing above is expected to throw; never let it reach C
    return fail(err, VORBR_OUT_OF_MEMORY, "out of memory");
  }
}

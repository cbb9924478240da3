// Runs work(worker) on the calling thread (worker 0) and on up to
// threads - 1 extra threads. A thread that cannot be started is simply not
// used: callers share their work out dynamically, so the others take it.
#pragma once

#include <thread>
#include <vector>

namespace vorbr::engine {

template <class Work>
void run_on_threads(int threads, const Work& work) {
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads > 1 ? static_cast<std::size_t>(threads - 1) : 0);
    for (int w = 1; w < threads; ++w) pool.emplace_back([&work, w] { work(w); });
  } catch (...) {
    // No memory or no thread left: carry on with those that started.
  }
  work(0);
  for (auto& t : pool) t.join();
}

}  // namespace vorbr::engine

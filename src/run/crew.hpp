// Threads kept for the length of one call. A call runs a dozen teams or
// more (the ranking's passes and sort, the screen, the scoring, the
// search), and starting and joining a team's threads costs tens of
// microseconds on an idle machine and milliseconds on a busy one. While a
// crew is in scope, the teams its own thread runs borrow the crew's
// members instead; teams run by any other thread, or run while the crew is
// already busy (a team inside a team), start their own threads as before.
//
// The crew lives no longer than the call, so no thread outlasts it: none
// is left behind across fork(), nor running code from an unloaded module.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vorbr::engine {

class Crew {
 public:
  Crew();
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  // The calling thread's crew if it is in scope and not at work, marked
  // busy; nullptr otherwise. Hand it back with release().
  static Crew* borrow();
  void release();

  // Starts members until there are `wanted` (a thread that cannot be
  // started is left out) and says how many there are, at most `wanted`.
  int ready(int wanted);

  // Runs job(member) on members 1..count (count from ready()) and returns
  // at once; finish() waits for all of them. The job must outlive that.
  template <class Job>
  void start(int count, const Job& job) {
    start(count, &job, [](const void* j, int member) { (*static_cast<const Job*>(j))(member); });
  }
  void finish();

 private:
  using Thunk = void (*)(const void*, int);
  void start(int count, const void* job, Thunk thunk);
  void serve(int member, unsigned seen);

  Crew* outer_;  // the crew this one hides, for a crew made inside a call
  bool busy_ = false;
  std::vector<std::thread> members_;

  std::mutex mutex_;
  std::condition_variable work_given_, work_done_;
  const void* job_ = nullptr;
  Thunk thunk_ = nullptr;
  unsigned generation_ = 0;  // one more for every job handed out
  int taking_part_ = 0;      // members 1..taking_part_ run the job
  int running_ = 0;          // of those, how many have not yet finished
  bool stopping_ = false;
};

}  // namespace vorbr::engine

#include "run/crew.hpp"

#include <algorithm>

namespace vorbr::engine {
namespace {

// Initial-exec: one pointer of static TLS, so that the module, loaded with
// dlopen, keeps no dynamic TLS block; GCC 12's LeakSanitizer misreads such a
// block at exit once the calling thread has touched it, and dies.
__attribute__((tls_model("initial-exec"))) thread_local Crew* in_scope = nullptr;

}  // namespace

Crew::Crew() : outer_(in_scope) { in_scope = this; }

Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_given_.notify_all();
  for (auto& m : members_) m.join();
  in_scope = outer_;
}

Crew* Crew::borrow() {
  Crew* crew = in_scope;
  if (crew == nullptr || crew->busy_) return nullptr;
  crew->busy_ = true;
  return crew;
}

void Crew::release() { busy_ = false; }

int Crew::ready(int wanted) {
  try {
    members_.reserve(static_cast<std::size_t>(std::max(wanted, 0)));
    while (static_cast<int>(members_.size()) < wanted) {
      const int member = static_cast<int>(members_.size()) + 1;
      // Only this thread changes the generation, so the new member learns
      // the current one here and takes no part in a job handed out before.
      const unsigned seen = generation_;
      members_.emplace_back([this, member, seen] { serve(member, seen); });
    }
  } catch (...) {
    // No memory or no thread left: carry on with those there are.
  }
  return std::clamp(static_cast<int>(members_.size()), 0, std::max(wanted, 0));
}

void Crew::start(int count, const void* job, Thunk thunk) {
  if (count <= 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = job;
    thunk_ = thunk;
    taking_part_ = count;
    running_ = count;
    ++generation_;
  }
  work_given_.notify_all();
}

void Crew::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  work_done_.wait(lock, [this] { return running_ == 0; });
}

void Crew::serve(int member, unsigned seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_given_.wait(lock,
                     [&] { return stopping_ || (generation_ != seen && member <= taking_part_); });
    if (stopping_) return;
    seen = generation_;
    const void* job = job_;
    const Thunk thunk = thunk_;
    lock.unlock();
    thunk(job, member);
    lock.lock();
    if (--running_ == 0) work_done_.notify_one();
  }
}

}  // namespace vorbr::engine

// Replaces the global allocation functions and wraps the C allocator
// (linked with --wrap=malloc,calloc,realloc,free) and pthread_create.
// Every replacement forwards to the real allocator, so AddressSanitizer
// and LeakSanitizer still see each block.
#include "fault_injection.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

extern "C" {
// Requests for memory or a new thread draw a number from one shared counter, and the request whose
// number equals fail_at is refused before the real function is called. Blocks that are granted add
// to running totals of count and bytes, and releases subtract from them. arm() zeroes the totals
// and opens the gate; disarm() closes it and reads them back. The totals are atomics shared by the
// whole process, so armed stretches must not overlap, though many threads may allocate within one.
// The bookkeeping itself must not allocate, or it would call back into itself.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
}

namespace vorbr_test::faults {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::int64_t> counter{0};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> fail_at{0};
std::atomic<bool> injected{false};
std::atomic<std::int64_t> threads{0};
std::atomic<std::int64_t> live_bytes{0};
std::atomic<std::int64_t> peak_bytes{0};

// True when this allocation is the one that must fail.
bool should_fail() {
  // While disarmed, requests pass without taking a number, so setup before arm() does not shift
  // the numbering.
  if (!armed.load(std::memory_order_acquire)) return false;
  // fetch_add returns the old value, so the first request is number 1 and fail_at = 0 matches
  // none. With fail_at = 3 only the third request fails; the fourth succeeds again.
  const std::int64_t k = counter.fetch_add(1) + 1;
  if (k == fail_at.load()) {
    injected = true;
    return true;
  }
  return false;
}

void note_alloc(void* p) {
  if (p == nullptr || !armed.load(std::memory_order_acquire)) return;
  live.fetch_add(1);
  // The usable size is counted, not the requested one, because a release can ask the allocator for
  // that figure but is not told the request. Adding it to the old total gives the total just after
  // this block.
  const auto now = live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = peak_bytes.load();
  // A failed exchange reloads peak, so a higher value from another thread is never overwritten.
  // With now = 160 and peak = 100, if another thread stores 200 first, the reload sees 200 and the
  // loop ends.
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}
// Takes the size as an argument because realloc reports its old block after that block may be
// gone.
void note_freed_bytes(void* p, std::size_t bytes) {
  if (p == nullptr || !armed.load(std::memory_order_acquire)) return;
  live.fetch_sub(1);
  live_bytes.fetch_sub(static_cast<std::int64_t>(bytes));
}
void note_free(void* p) { note_freed_bytes(p, p == nullptr ? 0 : malloc_usable_size(p)); }

void* checked_malloc(std::size_t size) {
  if (should_fail()) return nullptr;
  // A zero size becomes 1 because callers here read null as failure, and operator new must return
  // a real pointer even for size 0.
  void* p = __real_malloc(size == 0 ? 1 : size);
  note_alloc(p);
  return p;
}

void* aligned(std::size_t size, std::align_val_t al) {
  if (should_fail()) return nullptr;
  void* p = nullptr;
  if (posix_memalign(&p, static_cast<std::size_t>(al), size == 0 ? 1 : size) != 0) return nullptr;
  note_alloc(p);
  return p;
}

void release(void* p) {
  // The size must be read while the block is still allocated, so the tally comes before the free.
  note_free(p);
  __real_free(p);
}

}  // namespace

void arm(std::int64_t at) {
  counter = 0;
  live = 0;
  injected = false;
  threads = 0;
  live_bytes = 0;
  peak_bytes = 0;
  fail_at = at;
  // Armed last, with release order, so a thread that sees the gate open also sees the zeroed
  // totals and the new fail_at.
  armed.store(true, std::memory_order_release);
}

Tally disarm() {
  // Closing the gate first stops later requests from being counted. Threads started while armed
  // should have finished by now, or their last updates may miss the tally.
  armed.store(false, std::memory_order_release);
  return {counter.load(), live.load(), injected.load(), threads.load(), peak_bytes.load()};
}

}  // namespace vorbr_test::faults

using vorbr_test::faults::aligned;
using vorbr_test::faults::checked_malloc;
using vorbr_test::faults::release;

extern "C" {
void* __wrap_malloc(std::size_t size) { return checked_malloc(size); }
void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (vorbr_test::faults::should_fail()) return nullptr;
  // The two factors are passed on unmultiplied, which leaves the overflow check on their product
  // to the real calloc.
  void* p = __real_calloc(count, size);
  vorbr_test::faults::note_alloc(p);
  return p;
}
void* __wrap_realloc(void* p, std::size_t size) {
  if (vorbr_test::faults::should_fail()) return nullptr;  // p stays valid
  const std::size_t old_bytes = p == nullptr ? 0 : malloc_usable_size(p);
  void* q = __real_realloc(p, size);
  // A successful move counts as one release and one allocation, so the live count is unchanged. A
  // null result with a nonzero size means the old block still stands, and nothing is recorded. A
  // null p or q is ignored by the note functions.
  if (q != nullptr || size == 0) {
    vorbr_test::faults::note_freed_bytes(p, old_bytes);
    vorbr_test::faults::note_alloc(q);
  }
  return q;
}
void __wrap_free(void* p) { release(p); }

// A thread needs a stack and thread-local storage: its creation can fail
// for want of memory like any allocation. Exported so that the C++
// runtime's own calls come here.
__attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                          const pthread_attr_t* attr,
                                                          void* (*start)(void*), void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  // RTLD_NEXT finds the definition after this one in the search order; a plain lookup by name
  // could return this function and recurse.
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (vorbr_test::faults::armed.load(std::memory_order_acquire))
    vorbr_test::faults::threads.fetch_add(1);
  // pthread_create reports errors by return value, not errno. EAGAIN means resources ran out, and
  // std::thread turns it into std::system_error.
  if (vorbr_test::faults::should_fail()) return EAGAIN;
  return real(thread, attr, start, arg);
}
}

void* operator new(std::size_t size) {
  if (void* p = checked_malloc(size)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so the request is numbered once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return checked_malloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return checked_malloc(size);
}
void* operator new(std::size_t size, std::align_val_t al) {
  if (void* p = aligned(size, al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) { return operator new(size, al); }
void* operator new(std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return aligned(size, al);
}
void* operator new[](std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return aligned(size, al);
}

// Every form of delete ends in the same free, which also accepts blocks from posix_memalign. The
// size and alignment arguments are not needed, since the tally asks the allocator.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

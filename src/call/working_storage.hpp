// What a library call takes before it runs: the threads each phase starts
// and the bytes of working storage and result at its peak. The one place
// that knows the layout of a call's storage; keep it beside any change to
// what the engine allocates (tests/hardening counts the real bytes).
#pragma once

#include <cstdint>

namespace vorbr::engine {

// Members of the scoring team: no more than there are units of work (a
// stretch length each, at most n of them, plus the empty stretches).
int scoring_threads(int threads, std::int64_t n, std::int64_t ncand);
// Members of the search team: a share of 64 columns at least each.
int search_threads(int threads, std::int64_t ncand);
// A library call's threads for n observations (threads >= 1 asked):
// defaults::observations_per_thread of them at least each.
int call_threads(int threads, std::int64_t n);

struct StoragePlan {
  int threads = 1;
  std::uint64_t bytes = 0;  // saturates at UINT64_MAX
};

// n observations, ncand candidates, rows_searched the most numbers of
// change points the search may tabulate (0, 1, ..., rows_searched - 1),
// threads as the call resolves them. module: the module's own selection.
StoragePlan plan_storage(std::int64_t n, std::int64_t ncand, std::int64_t rows_searched,
                         int threads, bool module);

}  // namespace vorbr::engine

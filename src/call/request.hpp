// One detection request as the engine sees it, and the checks that keep a
// bad argument list from reading or writing out of bounds.
#pragma once

#include <cstdint>

namespace vorbr::engine {

struct Request {
  int n = 0;
  const double* x = nullptr;  // n observations
  int maxseg = 0;
  int ncand = 0;
  const int* cand = nullptr;   // ncand positions, 1-based
  bool allow_infinite = true;  // the module accepts infinite observations
};

enum class Problem {
  none,
  series_empty,        // n < 1
  value_not_a_number,  // x[index] is NaN
  value_infinite,      // x[index] is infinite (when not allowed)
  candidate_count,     // ncand < 0 or ncand > n - 1
  candidate_range,     // cand[index] outside 1..n+1
  candidate_order,     // cand[index] < cand[index - 1]
  maxseg_negative,     // maxseg < 0
};

struct Check {
  Problem problem = Problem::none;
  std::int64_t index = 0;  // zero-based element, where one is at fault
};

Check check_request(const Request& request);

}  // namespace vorbr::engine

/*
 * Turns a candidate rule into a short label and into the positions where a new segment may begin,
 * keeping only those that leave both outer segments at least min_size observations. A list rule
 * yields no positions here.
 */
#include "candidate_rule.hpp"

#include <algorithm>

#include "screen.hpp"

namespace vorbr::engine {

std::string describe(const CandidateRule& rule) {
  switch (rule.kind) {
    case CandidateKind::all:
      return "all";
    case CandidateKind::grid:
      return "grid:" + std::to_string(rule.grid_step);
    case CandidateKind::screen:
      return "screen";
    case CandidateKind::list:
      break;
  }
  return "list";
}

std::vector<int> make_candidates(const CandidateRule& rule, const int* rnk, int n, int min_size) {
  // With n = 10 and min_size = 3 the range is 4..8: a segment starting at 4 leaves 1..3 before it,
  // one starting at 8 holds 8..10.
  const long long lowest = std::max(2, min_size + 1);
  const long long highest = static_cast<long long>(n) - std::max(1, min_size) + 1;
  std::vector<int> out;
  switch (rule.kind) {
    case CandidateKind::all:
      for (long long p = lowest; p <= highest; ++p) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::grid:
      // A step of 5 proposes 6, 11, 16 and so on.
      for (long long p = rule.grid_step + 1LL; p <= n; p += rule.grid_step)
        if (p >= lowest && p <= highest) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::screen: {
      const std::vector<int> screened = screen_candidates(rnk, n, min_size);
      for (int p : screened)
        if (p >= lowest && p <= highest) out.push_back(p);
      break;
    }
    case CandidateKind::list:
      break;
  }
  return out;
}

}  // namespace vorbr::engine

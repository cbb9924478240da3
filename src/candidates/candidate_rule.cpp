/*
 * Turns a rule into ascending candidate positions and bounds their number before any data is seen.
 * A rule is read from text by parse_rule or chosen from the series length by automatic_rule, which
 * also sets its spread. make_candidates then generates the positions and drops those too near
 * either end, and candidate_count_bound applies the same end limits. A list is not generated here:
 * just its length is used.
 */
#include "candidates/candidate_rule.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "candidates/screen.hpp"
#include "selection/defaults.hpp"

namespace vorbr::engine {

std::string describe(const CandidateRule& rule) {
  switch (rule.kind) {
    case CandidateKind::all:
      return "all";
    case CandidateKind::grid:
      return "grid:" + std::to_string(rule.grid_step);
    case CandidateKind::screen:
      return "screen";
    case CandidateKind::multiscale:
      return "multiscale";
    case CandidateKind::list:
      break;
  }
  return "list";
}

std::string parse_rule(std::string_view text, bool& automatic, CandidateRule& rule) {
  constexpr std::string_view grid = "grid:";
  // Filled apart from the outputs, which are assigned only after the last error return, so a bad
  // text leaves both as they were.
  CandidateRule read;
  bool is_auto = false;
  if (text == "auto") {
    is_auto = true;
  } else if (text == "all") {
    read.kind = CandidateKind::all;
  } else if (text == "screen") {
    read.kind = CandidateKind::screen;
  } else if (text == "multiscale") {
    read.kind = CandidateKind::multiscale;
  } else if (text.substr(0, grid.size()) == grid) {
    const std::string_view digits = text.substr(grid.size());
    long long step = 0;
    // INT_MAX has ten digits, and any ten digits fit in a long long, so step cannot overflow
    // before its range is checked. Longer texts are refused even when they merely have leading
    // zeros.
    bool whole = !digits.empty() && digits.size() <= 10;
    for (char c : digits) {
      whole = whole && c >= '0' && c <= '9';
      if (whole) step = step * 10 + (c - '0');
    }
    if (!whole || step < 1 || step > std::numeric_limits<int>::max())
      return "STEP must be a whole number from 1 to " +
             std::to_string(std::numeric_limits<int>::max());
    read.kind = CandidateKind::grid;
    read.grid_step = static_cast<int>(step);
  } else {
    return "expected auto, all, grid:STEP, screen or multiscale";
  }
  automatic = is_auto;
  if (!is_auto) rule = read;
  return {};
}

std::vector<int> make_candidates(const CandidateRule& rule, const int* rnk, int n, int min_size,
                                 const double* x, int threads, Progress* progress) {
  // A position starts a new segment, so both sides need min_size observations: n = 10 and min_size
  // = 3 give 4..8, with end segments 1..3 and 8..10. A min_size of 0 or 1 gives 2..n.
  const long long lowest = std::max(2, min_size + 1);
  const long long highest = static_cast<long long>(n) - std::max(1, min_size) + 1;
  std::vector<int> out;
  switch (rule.kind) {
    case CandidateKind::all:
      for (long long p = lowest; p <= highest; ++p) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::grid:
      // Step 4 and n = 10 visit 5 and 9. The step must be at least 1 or p would never pass n; p is
      // a long long so that the last addition cannot overflow.
      for (long long p = rule.grid_step + 1LL; p <= n; p += rule.grid_step)
        if (p >= lowest && p <= highest) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::screen:
    case CandidateKind::multiscale: {  // the positions that decide; see the header
      std::vector<int> screened = screen_candidates(rnk, n, min_size, threads, progress, x);
      if (rule.spread > 0) {
        const std::vector<int> spread = spread_positions(n, rule.spread);
        std::vector<int> both;
        both.reserve(screened.size() + spread.size());
        // Both inputs must be ascending; a position found in both is kept once. The end limits are
        // applied after the union, so they hold for the spread positions too.
        std::set_union(screened.begin(), screened.end(), spread.begin(), spread.end(),
                       std::back_inserter(both));
        screened.swap(both);
      }
      for (int p : screened)
        if (p >= lowest && p <= highest) out.push_back(p);
      break;
    }
    case CandidateKind::list:
      break;
  }
  return out;
}

CandidateKind resolved_kind(CandidateKind asked, bool penalised, bool capped) {
  if (asked != CandidateKind::multiscale) return asked;
  return penalised && !capped ? CandidateKind::multiscale : CandidateKind::screen;
}

int automatic_spread(std::int64_t n) {
  constexpr std::int64_t from = defaults::auto_all_limit, to = defaults::auto_spread_limit;
  if (n <= from || n >= to) return 0;
  // From about every position (from - 1 of them at n = from + 1) down to
  // none at `to`, as the square of the distance left: the positions scored
  // grow as n times their count squared, and spread positions a few apart
  // are rescored from scratch where every position is rescored by a shift,
  // so a straight taper would make n = (from + to) / 2 slower than n = from.
  const std::int64_t left = to - n, span = to - from;
  // Halfway between the limits, left is half of span and the result a quarter of `from`. The
  // products come before the division because left / span alone would round down to 0.
  return static_cast<int>(from * left * left / (span * span));
}

std::vector<int> spread_positions(int n, int spread) {
  std::vector<int> out;
  if (spread <= 0 || n < 2) return out;
  spread = std::min(spread, n - 1);  // then floor(j n / (spread + 1)) rises strictly
  out.reserve(static_cast<std::size_t>(spread));
  // n = 10 and spread = 4 give 3, 5, 7 and 9. The 64-bit j keeps j * n from overflowing, and the
  // last position is at most n.
  for (std::int64_t j = 1; j <= spread; ++j)
    out.push_back(static_cast<int>(1 + j * n / (spread + 1)));
  return out;
}

CandidateRule automatic_rule(std::int64_t n, bool penalised, bool capped) {
  CandidateRule rule;
  if (n <= defaults::auto_all_limit) return rule;  // every position
  rule.kind = resolved_kind(CandidateKind::multiscale, penalised, capped);
  rule.spread = automatic_spread(n);
  return rule;
}

CandidateKind automatic_kind(std::int64_t n, bool penalised, bool capped) {
  return automatic_rule(n, penalised, capped).kind;
}

std::int64_t candidate_count_bound(const CandidateRule& rule, std::int64_t n, int min_size) {
  const std::int64_t lowest = std::max(2, min_size + 1);
  const std::int64_t highest = n - std::max(1, min_size) + 1;
  const std::int64_t span = std::max<std::int64_t>(0, highest - lowest + 1);
  switch (rule.kind) {
    case CandidateKind::all:
      return span;
    case CandidateKind::grid:
      // Positions j * step + 1 within [lowest, highest].
      if (rule.grid_step < 1 || span == 0) return 0;
      // The last j, rounded down, less the first, rounded up, plus one. For n = 10, min_size = 3
      // and step 4 the limits are 4 and 8, so j runs from 1 to 1: position 5 alone.
      return std::max<std::int64_t>(
          0, (highest - 1) / rule.grid_step - (lowest - 2 + rule.grid_step) / rule.grid_step + 1);
    case CandidateKind::screen:
      return std::min<std::int64_t>(span, screen_candidate_limit(n) + rule.spread);
    case CandidateKind::multiscale:
      // The two screens and the spread may share positions, so their sum is an upper bound, not an
      // exact count.
      return std::min<std::int64_t>(
          span, screen_every_scale_budget(n) + screen_candidate_limit(n) + rule.spread);
    case CandidateKind::list:
      break;
  }
  return rule.list_length;
}

}  // namespace vorbr::engine

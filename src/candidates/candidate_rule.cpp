#include "candidates/candidate_rule.hpp"

#include <algorithm>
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
  const long long lowest = std::max(2, min_size + 1);
  const long long highest = static_cast<long long>(n) - std::max(1, min_size) + 1;
  std::vector<int> out;
  switch (rule.kind) {
    case CandidateKind::all:
      for (long long p = lowest; p <= highest; ++p) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::grid:
      for (long long p = rule.grid_step + 1LL; p <= n; p += rule.grid_step)
        if (p >= lowest && p <= highest) out.push_back(static_cast<int>(p));
      break;
    case CandidateKind::screen:
    case CandidateKind::multiscale: {  // the positions that decide; see the header
      const std::vector<int> screened = screen_candidates(rnk, n, min_size, threads, progress, x);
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

CandidateKind automatic_kind(std::int64_t n, bool penalised, bool capped) {
  if (n <= defaults::auto_all_limit) return CandidateKind::all;
  return resolved_kind(CandidateKind::multiscale, penalised, capped);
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
      return std::max<std::int64_t>(
          0, (highest - 1) / rule.grid_step - (lowest - 2 + rule.grid_step) / rule.grid_step + 1);
    case CandidateKind::screen:
      return std::min<std::int64_t>(span, screen_candidate_limit(n));
    case CandidateKind::multiscale:
      return std::min<std::int64_t>(span, screen_every_scale_budget(n) + screen_candidate_limit(n));
    case CandidateKind::list:
      break;
  }
  return rule.list_length;
}

}  // namespace vorbr::engine

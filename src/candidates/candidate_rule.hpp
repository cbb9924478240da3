// Where candidate positions come from, as the engine sees it once the
// automatic rule is resolved for n: every position, a grid, the rank-based
// screen, the screen at every scale, or the caller's list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorbr::engine {

class Progress;

// multiscale: the screen's positions decide whether there is a change at
// all (so the screen's calibration holds), and the screen at every scale
// (screen_every_scale) gives the positions the answer is searched among.
enum class CandidateKind { all, grid, screen, list, multiscale };

struct CandidateRule {
  CandidateKind kind = CandidateKind::all;
  int grid_step = 0;    // grid: >= 1
  int list_length = 0;  // list: the caller's count
  // screen and multiscale: this many evenly spread positions join the
  // screen's (automatic_rule); the screen's table then does not hold, and
  // the table for all positions bounds them (null_calibration.hpp).
  int spread = 0;
};

// "all", "grid:STEP", "screen", "list" or "multiscale".
std::string describe(const CandidateRule& rule);

// A rule as the interfaces spell it: "auto" (automatic set, rule left as
// it is), "all", "screen", "multiscale" or "grid:STEP", STEP digits only,
// from 1 to INT_MAX; describe()'s spelling read back, but for "list"
// (whose positions are given, not named). Returns "" and sets the rule,
// or says what is wrong and sets nothing.
std::string parse_rule(std::string_view text, bool& automatic, CandidateRule& rule);

// The positions a generated rule gives for n observations (rnk[1..n], the
// ranks, for the screen), without those min_size forbids: p is kept when
// min_size <= p - 1 and min_size <= n - p + 1. Not for lists. The screen
// also takes the values (x[0..n-1], so that ties count as equal; may be
// NULL), its threads and a progress reporter.
std::vector<int> make_candidates(const CandidateRule& rule, const int* rnk, int n, int min_size,
                                 const double* x = nullptr, int threads = 1,
                                 Progress* progress = nullptr);

// The rule the automatic choice takes for n observations: every position
// up to defaults::auto_all_limit, the screen at every scale above. The
// screen at every scale needs a per-change penalty and no cap on the
// segments; with either missing it is the plain screen. Every position
// scores about n^3 / 6 grid points and the screen far fewer, so between
// auto_all_limit and auto_spread_limit the screen's positions are joined
// by evenly spread ones (spread), from about every position down to none:
// the time changes little from n to n + 1, and the answer falls from
// every position's accuracy to the screen's by degrees.
CandidateRule automatic_rule(std::int64_t n, bool penalised, bool capped);
CandidateKind automatic_kind(std::int64_t n, bool penalised, bool capped);
// How many evenly spread positions join the screen's at n (0 outside the
// taper).
int automatic_spread(std::int64_t n);
// The positions `spread` adds for n observations, ascending: 1 +
// floor(j n / (spread + 1)) for j = 1..spread.
std::vector<int> spread_positions(int n, int spread);
// A rule asked for, as the call takes it (multiscale: see automatic_kind).
CandidateKind resolved_kind(CandidateKind asked, bool penalised, bool capped);

// How many positions the rule gives at most for n observations (a list:
// its length), before any data is seen.
std::int64_t candidate_count_bound(const CandidateRule& rule, std::int64_t n, int min_size);

}  // namespace vorbr::engine

// The multiscale rule's check on the changes its second search adds. That
// search looks among thousands of positions under a per-change penalty
// calibrated for the screen's few dozen, so on its own it would let the
// largest of many chance gains through. Each change it adds must also
// pass a test of its own: its stretch between its neighbours in the
// answer, ranked among itself, is read as a series of that length, and the
// cut's gain there must beat the penalty calibrated for every position at
// that length. On a stretch without a change the ranks among itself are a
// random permutation, the gain at any one cut is at most the table's
// statistic, and so it passes with probability at most the level asked.
// The levels are Holm's step-down over the changes tested: the strongest
// at alpha over their number, the next at alpha over one fewer, and so on
// to the first that fails. The chance that any added change without
// support survives stays at most alpha, whatever their number, while a
// real change of one sd between segments of a hundred gains more than
// twice the penalty at alpha itself, about what alpha / 1000 asks, and
// the weak ones among many true changes are held to far less once the
// strong have passed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "run/progress.hpp"

namespace vorbr::engine {

struct ConfirmationPlan {
  double alpha = 0.05;  // of the whole family of tests
  double factor = 1.0;  // the call's dependence factor on every penalty
  int min_size = 1;
  int exempt_reach = 0;  // a cut this near a decided change is not tested
  // j ln j for j = 0..2n, as the cost makes it (the caller's search's), for
  // the tests to read in place of tables of their own; or none.
  const double* j_log_j = nullptr;
};

// What cuts (ascending, inside start..end) gain on observations
// start + 1 .. end ranked among themselves (rnk[1..n] the series' ranks):
// the cost of the stretch less the costs of its parts, never negative.
// j_log_j, when given: j ln j for j = 0..2 (end - start) at least, as the
// cost makes it; else the test makes its own.
double standalone_gain(const int* rnk, int start, const std::vector<int>& cuts, int end,
                       const double* j_log_j = nullptr);

// Peak bytes standalone_gain takes on a stretch of this length.
std::int64_t standalone_gain_bytes(std::int64_t length, bool lent_j_log_j);

// The standalone gains one series' tests have measured, by stretch and
// cuts: a later round of the answer tests the same cuts again, at another
// dependence factor, and at 10^7 a test is a pass over millions of
// observations. Safe to share among a team.
class StandaloneGains {
 public:
  // standalone_gain(rnk, start, cuts, end) for one cut or two, measured
  // once (rnk the same at every call).
  double gain(const int* rnk, int start, const std::vector<int>& cuts, int end,
              const double* j_log_j = nullptr);
  // Whether the gain of cut c (and d, unless d < 0) is known already, so
  // that taking it costs no storage.
  bool known(int start, int c, int d, int end);

 private:
  static std::array<int, 4> key(int start, const std::vector<int>& cuts, int end);
  std::mutex mutex_;
  std::map<std::array<int, 4>, double> known_;
};

// Peak bytes confirm_added_changes holds at once for n observations on
// `threads` threads: its tests start while their stretches' bytes fit in
// one series' worth (beside the small fixed part of each thread's test).
std::int64_t confirmation_bytes(std::int64_t n, int threads, bool lent_j_log_j);

// cuts: observations before each change point, ascending, on n
// observations; decided: the change points (1-based) the first stage
// found. The nearest cut to each decided change, within exempt_reach, is
// kept untested; each of the others is tested once, between its
// neighbours in cuts as given, at its Holm level, and dropped if it fails. A tested cut
// beside another is also tested with it as a pair between their
// neighbours, their gain halved against the same table (whose statistic
// is the most gain per change) at alpha itself, so that the two ends of a
// short chance bump, each placed where the other makes it look best (and
// so each passing alone), do not pass. At alpha over the family the pair
// test took a third of the true changes among a thousand alternating ones.
// The tests run on up to `threads` threads; the result does not depend
// on their number. Gains measured before are taken from `known` where
// given, and those measured now are kept there. Returns whether any cut
// was dropped.
bool confirm_added_changes(const int* rnk, int n, std::vector<int>& cuts,
                           const std::vector<int>& decided, const ConfirmationPlan& plan,
                           int threads = 1, Progress* progress = nullptr,
                           StandaloneGains* known = nullptr);

}  // namespace vorbr::engine

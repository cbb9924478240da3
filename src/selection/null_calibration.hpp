// The per-change penalty calibrated on change-free data. The cost of a
// stretch depends on the ranks of the whole series only, and the ranks of
// independent, identically distributed observations (ties ordered at
// random) are a uniformly random permutation. So what extra change points
// gain on data without a change depends on n, the candidate rule and
// min_size alone, and one table serves every distribution.
//
// The statistic: T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / K, C_K
// the least total cost with K change points. A change point is added iff
// T > per_change, which on change-free data happens with probability
// alpha.
//
// Serially dependent noise wanders and raises T. The default selection
// reads its penalty from a second table, simulated on AR(1) noise (the
// cost sees ranks only, so a Gaussian copula covers every marginal), at
// the rank autocorrelation rho_hat estimated within the segments of a
// liberal segmentation (the one liberal_penalty picks among K <= 9): each
// simulated series was read with that same estimate, so the promise holds
// for the estimate as the selection takes it, not for a true rho it never
// knows. Beyond a rule's last row the independent table's value is
// scaled by the two tables' ratio at that row (flat or rising slowly in
// n); the screen below its rows is bounded by every position's rows.
// A grid or a list is a subset of every position, so every position's
// AR(1) rows bound it; but its liberal segmentation cannot cut where the
// wandering turns, so its estimate reads higher than every position's on
// the same series, and the bound is loose. Where affordable its own null
// is simulated at call time on AR(1) noise, each series read with the
// estimate the selection takes, as the table tool does for every
// position; else the smaller of the bound and the factor.
// Where none serves (other min_size, n below the rows) the independent
// penalty is multiplied by the factor (1 + rho_hat) / (1 - rho_hat).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "candidates/candidate_rule.hpp"
#include "selection/dependence.hpp"
#include "selection/null_table.hpp"

namespace vorbr::engine {

struct NullPenalty {
  double per_change = 0.0;         // on the criterion's scale, before the dependence factor
  double monte_carlo_error = 0.0;  // of the false-alarm rate: sqrt(alpha (1 - alpha) / R)
  std::string source;              // a sentence saying how per_change was found
};

// rule is the rule as the engine resolved it: every position, a grid
// (with grid_step), the screen, or a list. n >= 1, min_size >= 1. Throws
// std::invalid_argument for alpha outside (0, 1) or NaN, a grid_step
// below 1 or a min_size below 1 (callers check first).
//
// From the table (src/selection/null_table.inc): interpolated linearly in
// ln(alpha) between its tail probabilities (beyond them, on the
// exponential tail the last two imply), and linearly in ln n between its
// rows (beyond the last, on a + b ln n + c ln ln n fitted to the rows from
// n = 100 on). A min_size above the table's, or a grid or a list (subsets
// of every position), can only lower the statistic: the table's value is
// then used as a conservative bound, and the source says so.
NullPenalty table_penalty(int n, const CandidateRule& rule, int min_size, double alpha);

// The selection's penalty. A grid and a list are treated alike: the null
// over their positions (list: the caller's, ascending, 1-based; ignored
// for the other rules) is simulated at call time when that is affordable
// (R permutations, the work estimated as R x stretches x n grid points and
// kept below 5e7, about half a second on one thread, whatever the threads),
// on up to `threads` threads, each series through the library's own
// scoring and search; otherwise, and for every other rule, the table as
// above. The same positions give the same penalty as a grid or a list.
NullPenalty calibrated_penalty(int n, const CandidateRule& rule, std::span<const int> list,
                               int min_size, double alpha, int threads = 1);

// The per-change penalty of the liberal segmentation the dependence
// estimate is taken within: the independent table's at the default alpha
// (one of its columns, whatever alpha the call asks for), never simulated
// at call time. Liberal, as dependent noise exceeds it often. The first
// form reads the given rows (the calibration tool passes the rows it has
// just made).
double liberal_penalty(std::span<const NullTableRow> table, int n, const CandidateRule& rule,
                       int min_size);
double liberal_penalty(int n, const CandidateRule& rule, int min_size);

// The default selection's per-change penalty at the estimated rank
// autocorrelation rho, from the AR(1) table: linear in rho between its
// nodes on the estimate's axis (clamped to them), in ln n between its
// rows, beyond the last as said above, in ln alpha between its tails.
// Empty where the table has no rows for the rule and min_size, or n is
// below them. Throws as table_penalty does.
std::optional<NullPenalty> dependent_penalty(int n, const CandidateRule& rule, int min_size,
                                             double alpha, double rho);

// A grid's or a list's null under AR(1) noise, simulated at call time:
// R change-free series at each of a few AR(1) coefficients (nodes 0.05
// apart, chosen so that their median estimates bracket the estimate the
// call reads), each through the library's scoring and search on the
// call's positions and read with the estimate the selection takes (within
// the liberal segmentation of its own path). Made once a call, read at
// every estimate the call's rounds take.
struct SubsetDependence {
  int n = 0;
  int positions = 0;
  int min_size = 0;
  CandidateKind kind = CandidateKind::grid;
  std::vector<double> rho;                        // the nodes' AR(1) coefficients, rising
  std::vector<double> axis;                       // their median estimates, made to rise strictly
  std::vector<std::vector<double>> nt, estimate;  // by node, by series: n T and rho_hat
};

// Empty for other rules, or when R series a node over the nodes would
// cost more than about half a second on one thread (the budget, and so
// the answer, never depends on the threads). list as for
// calibrated_penalty.
std::optional<SubsetDependence> simulate_subset_dependence(int n, const CandidateRule& rule,
                                                           std::span<const int> list, int min_size,
                                                           double rho, int threads = 1);

// The penalty at the estimate rho: n T at each node (R series, the one
// with two standard errors fewer above it than alpha R, as the
// independent simulation), made to rise, times the least common factor
// under which at most that many series of every node exceed it when read
// at their own estimate, linearly on the axis between nodes. Empty where
// rho lies off the nodes' axis (but below the first node at 0 or above
// the last at the largest autocorrelation, read at the end).
std::optional<NullPenalty> subset_dependent_penalty(const SubsetDependence& simulated, double alpha,
                                                    double rho);

// The default selection's per-change penalty at the dependence measured:
// dependent_penalty where the AR(1) table has rows, else the independent
// penalty times the factor; for a grid or a list the smaller of its
// simulated penalty (when given and it reaches the estimate) and the
// bound, else of the bound and the factor. The source says which, and
// adds that the series wanders when its whole-series estimate reaches the
// table's last row. Every selection that adjusts for dependence takes it
// from here.
NullPenalty penalty_under_dependence(int n, const CandidateRule& rule, int min_size, double alpha,
                                     const Dependence& dependence, const NullPenalty& independent,
                                     const Dependence& whole,
                                     const SubsetDependence* simulated = nullptr);

// Most change points the statistic looks at.
inline constexpr int null_statistic_changes = 9;

// T from the least total costs C_0, C_1, ... (total[k]; +infinity where no
// segmentation has k), divided by factor (1 where a table is read). The
// selection and the calibration both use this, so that "a change iff
// T > penalty" holds to the last bit.
inline double null_statistic(const std::vector<double>& total, double factor = 1.0) {
  double t = 0.0;
  const std::size_t last = std::min<std::size_t>(null_statistic_changes, total.size() - 1);
  for (std::size_t k = 1; k <= last; ++k)
    t = std::max(t, (total[0] - total[k]) / (static_cast<double>(k) * factor));
  return t;
}

}  // namespace vorbr::engine

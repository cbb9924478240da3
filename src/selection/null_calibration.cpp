#include "selection/null_calibration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "call/score_stretches.hpp"
#include "costs/boundaries.hpp"
#include "ranks/library_ranks.hpp"
#include "search/segmentation_path.hpp"
#include "selection/defaults.hpp"
#include "selection/null_ar1.hpp"
#include "selection/null_ar1_values.hpp"
#include "selection/null_permutation.hpp"
#include "selection/null_table.hpp"
#include "selection/penalty_path.hpp"
#include "selection/penalty_source.hpp"

namespace vorbr::engine {
namespace {

constexpr int kTails = sizeof kNullTails / sizeof kNullTails[0];
static_assert(kTails == 8, "rows hold one quantile per tail probability");

// Rows from here on carry the law used beyond the last row.
constexpr int kLawFrom = 100;
// Budget of a call-time simulation, in replicates x stretches x grid
// points: a grid point costs about 10 ns here, so about half a second on
// one thread. The budget, and so the replicates and the answer, never
// depend on the threads; more threads only finish sooner.
constexpr double kSimulationWork = 5e7;
// Under AR(1) noise: R series at each of up to kMostNodes nodes, within
// about a second on one thread (a grid point costs about 2 ns there).
constexpr double kDependentSimulationWork = 4e8;
constexpr int kDependentReplicates = 400;
constexpr double kNodeStep = 0.05;
constexpr int kFirstNodes = 4;
constexpr int kMostNodes = 20;

std::string format(const char* f, double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// One column set of n T for one n, with what it rests on.
struct Estimate {
  std::array<double, kTails> q{};
  int replicates = 0;  // the fewest of the rows used
  std::string how;     // "n = 100", "interpolated between n = 100 and 150", ...
};

// The rows of one rule and one min_size, by n.
std::vector<const NullTableRow*> family(std::span<const NullTableRow> table, NullTableRule rule,
                                        int min_size) {
  std::vector<const NullTableRow*> rows;
  for (const NullTableRow& r : table)
    if (r.rule == rule && r.min_size == min_size) rows.push_back(&r);
  std::sort(rows.begin(), rows.end(),
            [](const NullTableRow* a, const NullTableRow* b) { return a->n < b->n; });
  return rows;
}

// Least squares fit of y = a + b ln n + c ln ln n; empty when singular.
std::optional<std::array<double, 3>> fit_law(const std::vector<double>& n,
                                             const std::vector<double>& y) {
  double m[3][4] = {};
  for (std::size_t i = 0; i < n.size(); ++i) {
    const double f[3] = {1.0, std::log(n[i]), std::log(std::log(n[i]))};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += f[r] * f[c];
      m[r][3] += f[r] * y[i];
    }
  }
  for (int c = 0; c < 3; ++c) {  // Gauss-Jordan with partial pivoting
    int p = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    if (!(std::fabs(m[p][c]) > 1e-12)) return std::nullopt;
    for (int k = 0; k < 4; ++k) std::swap(m[c][k], m[p][k]);
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int k = 0; k < 4; ++k) m[r][k] -= f * m[c][k];
    }
  }
  return std::array<double, 3>{m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
}

// n T for one rule and min_size at n: a row, between two rows, or beyond
// the last on the fitted law (never below the last row: n T grows with n).
std::optional<Estimate> family_estimate(std::span<const NullTableRow> table, NullTableRule rule,
                                        int min_size, int n) {
  const auto rows = family(table, rule, min_size);
  if (rows.empty() || n < rows.front()->n) return std::nullopt;
  Estimate e;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const NullTableRow& r = *rows[i];
    if (r.n == n) {
      std::copy(r.q, r.q + kTails, e.q.begin());
      e.replicates = r.replicates;
      e.how = "n = " + std::to_string(n);
      return e;
    }
    if (i + 1 < rows.size() && r.n < n && n < rows[i + 1]->n) {
      const NullTableRow& s = *rows[i + 1];
      const double w = (std::log(n) - std::log(r.n)) / (std::log(s.n) - std::log(r.n));
      for (int j = 0; j < kTails; ++j) e.q[j] = r.q[j] + w * (s.q[j] - r.q[j]);
      e.replicates = std::min(r.replicates, s.replicates);
      e.how = "interpolated between n = " + std::to_string(r.n) + " and " + std::to_string(s.n);
      return e;
    }
  }
  std::vector<double> ns, ys;
  for (const NullTableRow* r : rows)
    if (r->n >= kLawFrom) ns.push_back(r->n);
  if (ns.size() < 4) return std::nullopt;
  const NullTableRow& last = *rows.back();
  int fewest = last.replicates;
  for (int j = 0; j < kTails; ++j) {
    ys.clear();
    for (const NullTableRow* r : rows)
      if (r->n >= kLawFrom) {
        ys.push_back(r->q[j]);
        fewest = std::min(fewest, r->replicates);
      }
    const auto law = fit_law(ns, ys);
    if (!law) return std::nullopt;
    const double ln = std::log(static_cast<double>(n));
    e.q[j] = std::max(last.q[j], (*law)[0] + (*law)[1] * ln + (*law)[2] * std::log(ln));
    if (j > 0) e.q[j] = std::max(e.q[j], e.q[j - 1]);  // keep the columns in order
  }
  e.replicates = fewest;
  e.how = "extrapolated beyond n = " + std::to_string(last.n) +
          " on a + b ln n + c ln ln n fitted from n = " + std::to_string(kLawFrom);
  return e;
}

// The family with the largest table min_size not above `min_size` that
// reaches n; `used` receives that table min_size.
std::optional<Estimate> best_family(std::span<const NullTableRow> table, NullTableRule rule,
                                    int min_size, int n, int& used) {
  int largest = 0;
  for (const NullTableRow& r : table)
    if (r.rule == rule) largest = std::max(largest, r.min_size);
  for (int s = std::min(min_size, largest); s >= 1; --s) {
    if (auto e = family_estimate(table, rule, s, n)) {
      used = s;
      return e;
    }
  }
  return std::nullopt;
}

// The (1 - alpha) quantile of n T from the columns: linear in ln(alpha)
// between tail probabilities, the end segments extended beyond them.
double column_quantile(const Estimate& e, double alpha, std::string& note) {
  const double la = std::log(alpha);
  int j = 0;
  if (alpha > kNullTails[0]) {
    j = 0;
    note = "; alpha above the table's 0.5: extrapolated on the exponential tail";
  } else if (alpha < kNullTails[kTails - 1]) {
    j = kTails - 2;
    note = "; alpha below the table's 0.001: extrapolated on the exponential tail";
  } else {
    while (j + 2 < kTails && alpha <= kNullTails[j + 1]) ++j;
  }
  const double l0 = std::log(kNullTails[j]), l1 = std::log(kNullTails[j + 1]);
  const double w = (l0 - la) / (l0 - l1);
  double q = e.q[j] + w * (e.q[j + 1] - e.q[j]);
  // Between two columns, never outside them (rounding would otherwise
  // break the order by an ulp where the columns are equal).
  if (w >= 0.0 && w <= 1.0)
    q = std::clamp(q, std::min(e.q[j], e.q[j + 1]), std::max(e.q[j], e.q[j + 1]));
  return std::max(0.0, q);
}

const char* rule_words(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::grid:
      return "the grid";
    case CandidateKind::list:
      return "the caller's list";
    default:
      return "";
  }
}

void check_arguments(int n, const CandidateRule& rule, int min_size, double alpha) {
  if (!(alpha > 0.0 && alpha < 1.0))
    throw std::invalid_argument("alpha = " + format("%g", alpha) + " is outside (0, 1)");
  if (n < 1) throw std::invalid_argument("n = " + std::to_string(n) + " is less than 1");
  if (min_size < 1)
    throw std::invalid_argument("min_size = " + std::to_string(min_size) + " is less than 1");
  if (rule.kind == CandidateKind::grid && rule.grid_step < 1)
    throw std::invalid_argument("grid_step = " + std::to_string(rule.grid_step) +
                                " is not positive");
}

// spread: the screen's positions are joined by others (CandidateRule::spread);
// the screen's rows do not hold for them, the table for all positions does.
NullPenalty from_table(std::span<const NullTableRow> table, int n, CandidateKind rule, int min_size,
                       double alpha, bool spread = false) {
  NullPenalty out;
  std::optional<Estimate> e;
  int used = 0;
  std::string what, caveat;

  auto all_family = [&] { return best_family(table, NullTableRule::all, min_size, n, used); };
  auto screen_family = [&](int& s) {
    // The screen is tabulated for the default min_size of long series only.
    return min_size >= defaults::min_size_cap
               ? best_family(table, NullTableRule::screen, min_size, n, s)
               : std::nullopt;
  };

  if (rule == CandidateKind::all) {
    e = all_family();
    what = "table for all candidates";
  } else if (rule == CandidateKind::screen || rule == CandidateKind::multiscale) {
    // multiscale: the screen's positions decide whether there is a change.
    if (!spread) e = screen_family(used);
    if (e) {
      what = "table for the screen";
    } else {
      // Below the screen's rows (or a min_size under its table's), or
      // joined by spread positions, the screen's positions are a subset of
      // all positions.
      e = all_family();
      what = "table for all candidates";
      caveat = "; conservative: bound from all candidates";
    }
  } else {
    // A grid or a list is a subset of all positions: the statistic over
    // it is never larger. Beyond the dense rows the screen's value (a lower
    // bound of the dense one) keeps the extrapolation honest.
    e = all_family();
    what = "table for all candidates";
    caveat = std::string("; conservative: bound from all candidates for ") + rule_words(rule);
    int s = 0;
    if (e && e->how.rfind("extrapolated", 0) == 0) {
      if (auto sc = screen_family(s)) {
        for (int j = 0; j < kTails; ++j) e->q[j] = std::max(e->q[j], sc->q[j]);
        e->replicates = std::min(e->replicates, sc->replicates);
        e->how += ", and at least the screen's value";
      }
    }
  }
  if (!e) {
    out.per_change = 0.0;
    out.monte_carlo_error = 0.0;
    out.source = penalty_source::no_table_row(n, min_size);
    return out;
  }
  if (used < min_size && caveat.empty())
    caveat = "; conservative: table for min_size " + std::to_string(used);
  std::string tail;
  const double q = column_quantile(*e, alpha, tail);
  out.per_change = q / n;
  out.monte_carlo_error = std::sqrt(alpha * (1.0 - alpha) / e->replicates);
  out.source = penalty_source::from_table(alpha, what, e->how, used, e->replicates,
                                          out.monte_carlo_error, tail + caveat);
  if (kNullTablePreliminary) out.source += penalty_source::preliminary_table();
  return out;
}

// ---- Call-time simulation for a grid or a list ----

// T of one change-free series: its ranks a permutation, its path built as
// the library's pipeline builds it (the same scoring, the same search).
double null_statistic_of(const int* rnk, int n, const Boundaries& bounds, int min_size, int kmax,
                         std::vector<double>& costs) {
  const auto side = static_cast<std::int64_t>(bounds.count()) - 1;
  costs.assign(static_cast<std::size_t>(side * side), 0.0);
  const CostSink sink{costs.data(), side, side};
  if (!score_stretches(rnk, n, bounds, sink, ScoringOptions{})) throw std::bad_alloc();
  forbid_short_stretches(bounds, min_size, sink);
  SegmentationPath path(bounds, sink, n, min_size, 1);
  path.search(kmax);
  return null_statistic(path.totals(), 1.0);
}

// The distinct positions of a grid or a list that split the series.
std::vector<int> splitting(int n, const std::vector<int>& cand) {
  std::vector<int> split;
  for (int c : cand)
    if (c - 1 > (split.empty() ? 0 : split.back() - 1) && c - 1 < n) split.push_back(c);
  return split;
}

// The positions of a grid (every grid_step-th) or of the caller's list.
std::vector<int> subset_positions(int n, const CandidateRule& rule, std::span<const int> list) {
  std::vector<int> cand;
  if (rule.kind == CandidateKind::grid) {
    for (long long p = static_cast<long long>(rule.grid_step) + 1; p <= n; p += rule.grid_step)
      cand.push_back(static_cast<int>(p));
  } else {
    cand.assign(list.begin(), list.end());
  }
  return cand;
}

// work(member) for members 0..team-1 of a team of `threads`; members that
// cannot start leave their share to the calling thread, so the answer never
// depends on how many ran.
template <class Work>
void on_team(int team, const Work& work) {
  std::vector<std::thread> members;
  try {
    for (int m = 1; m < team; ++m) members.emplace_back(work, m);
  } catch (...) {  // fewer threads than asked: the members started share the rest
  }
  const int started = static_cast<int>(members.size()) + 1;
  for (int m = started; m < team; ++m) work(m);
  work(0);
  for (auto& m : members) m.join();
}

// The replicate with `above` replicates above it: so that "T > value"
// exceeds on at most that many.
double with_above(std::vector<double> t, int above) {
  std::sort(t.begin(), t.end());
  return t[t.size() - static_cast<std::size_t>(above) - 1];
}

// Two standard errors fewer than alpha R above the penalty, so that a
// call's rate stays at most alpha with about 97.5% confidence.
double replicates_above(double alpha, int replicates) {
  return std::floor(alpha * replicates - 2.0 * std::sqrt(replicates * alpha * (1.0 - alpha)));
}

std::optional<NullPenalty> simulate(int n, CandidateKind rule, const std::vector<int>& cand,
                                    int min_size, double alpha, int threads) {
  threads = std::max(threads, 1);
  // The distinct positions that split the series, as boundaries.
  const std::vector<int> split = splitting(n, cand);
  const Boundaries bounds(n, static_cast<int>(split.size()), split.data());
  const std::size_t boundaries = split.size() + 2;
  const double stretches = 0.5 * static_cast<double>(boundaries) * (boundaries - 1);
  int replicates = 0;
  for (int r : {2000, 1000, 400})
    if (r * stretches * n <= kSimulationWork) {
      replicates = r;
      break;
    }
  // The quantile needs a tail of ten replicates or more.
  if (replicates == 0 || alpha * replicates < 10 || (1 - alpha) * replicates < 10)
    return std::nullopt;
  const int kmax = std::min(null_statistic_changes, static_cast<int>(split.size()));
  if (kmax < 1) return std::nullopt;

  std::vector<double> t(static_cast<std::size_t>(replicates));
  const int team = std::clamp(threads, 1, replicates);
  auto work = [&](int member) {
    std::vector<int> rnk(static_cast<std::size_t>(n) + 1);
    std::vector<double> costs;
    for (int i = member; i < replicates; i += team) {
      NullRandom random(null_seed(NullSeedFamily::call_time, n, min_size, i));
      const std::vector<int> p = random_permutation(n, random);
      std::copy(p.begin(), p.end(), rnk.begin() + 1);
      t[static_cast<std::size_t>(i)] =
          null_statistic_of(rnk.data(), n, bounds, min_size, kmax, costs);
    }
  };
  on_team(team, work);

  // Not the plain (1 - alpha) quantile, whose false-alarm rate is alpha
  // only on average over the draws (one call's rate lies within its Monte
  // Carlo error of alpha, either side), but the replicate with two standard
  // errors fewer above it, so that a call's rate stays at most alpha with
  // about 97.5% confidence.
  const double above = replicates_above(alpha, replicates);
  if (above < 1) return std::nullopt;
  NullPenalty out;
  out.per_change = with_above(std::move(t), static_cast<int>(above));
  out.monte_carlo_error = std::sqrt(alpha * (1.0 - alpha) / replicates);
  out.source = penalty_source::simulated(alpha, rule_words(rule), static_cast<int>(split.size()), n,
                                         min_size, replicates, out.monte_carlo_error);
  return out;
}

// ---- Call-time simulation for a grid or a list under AR(1) noise ----

// n T and the estimate the selection reads of one change-free AR(1)
// series, through the library's ranks, scoring and search on the call's
// positions.
struct Scratch {
  std::vector<int> rnk;
  std::vector<double> costs;
};

std::pair<double, double> dependent_replicate(int n, double rho, const Boundaries& bounds,
                                              int min_size, int kmax, double liberal,
                                              std::uint64_t seed, Scratch& s) {
  NullRandom random(seed);
  const std::vector<double> x = null_ar1_series(n, rho, random);
  s.rnk.resize(static_cast<std::size_t>(n) + 1);
  rank_with_random_ties(x.data(), n, s.rnk.data(), 1);
  const auto side = static_cast<std::int64_t>(bounds.count()) - 1;
  s.costs.assign(static_cast<std::size_t>(side * side), 0.0);
  const CostSink sink{s.costs.data(), side, side};
  if (!score_stretches(s.rnk.data(), n, bounds, sink, ScoringOptions{})) throw std::bad_alloc();
  forbid_short_stretches(bounds, min_size, sink);
  SegmentationPath path(bounds, sink, n, min_size, 1);
  path.search(kmax);
  std::vector<double> first = path.totals();
  const double t = null_statistic(first, 1.0);
  // The liberal segmentation, as the selection takes it.
  first.resize(std::min<std::size_t>(first.size(), null_statistic_changes + 1));
  const int k = PenaltyPath(first).pick(liberal);
  const std::vector<int> points = k > 0 ? path.change_points(k) : std::vector<int>{};
  const Dependence d = estimate_dependence(s.rnk.data(), n, points, 1);
  return {n * t, d.autocorrelation};
}

// The p quantile of v (the order statistic at p (size - 1)).
double quantile_of(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::floor(p * static_cast<double>(v.size() - 1)))];
}

double median_of(const std::vector<double>& v) { return quantile_of(v, 0.5); }

}  // namespace

std::optional<SubsetDependence> simulate_subset_dependence(int n, const CandidateRule& rule,
                                                           std::span<const int> list, int min_size,
                                                           double rho, int threads) {
  if (rule.kind != CandidateKind::grid && rule.kind != CandidateKind::list) return std::nullopt;
  check_arguments(n, rule, min_size, defaults::alpha);
  if (n < defaults::dependence_min_n) return std::nullopt;  // the estimate is 0 there
  const std::vector<int> split = splitting(n, subset_positions(n, rule, list));
  const int kmax = std::min(null_statistic_changes, static_cast<int>(split.size()));
  if (kmax < 1) return std::nullopt;
  const double boundaries = static_cast<double>(split.size()) + 2.0;
  const double series_work = 0.5 * boundaries * (boundaries - 1.0) * n;
  const int most_nodes = static_cast<int>(std::min<double>(
      kMostNodes, std::floor(kDependentSimulationWork / (kDependentReplicates * series_work))));
  if (most_nodes < kFirstNodes) return std::nullopt;

  SubsetDependence out;
  out.n = n;
  out.positions = static_cast<int>(split.size());
  out.min_size = min_size;
  out.kind = rule.kind;
  const Boundaries bounds(n, static_cast<int>(split.size()), split.data());
  const double liberal = liberal_penalty(n, rule, min_size);
  const int last_node =
      static_cast<int>(std::lround(defaults::largest_autocorrelation / kNodeStep));
  // Nodes j (rho = 0.05 j) made in order of need, each once.
  std::vector<int> made;
  auto make_node = [&](int j) {
    const double r = j * kNodeStep;
    std::vector<double> nt(kDependentReplicates), est(kDependentReplicates);
    const int team = std::clamp(threads, 1, kDependentReplicates);
    auto work = [&](int member) {
      Scratch scratch;
      for (int i = member; i < kDependentReplicates; i += team) {
        const auto [t, e] = dependent_replicate(
            n, r, bounds, min_size, kmax, liberal,
            null_seed(NullSeedFamily::call_time_ar1, n, min_size * 64 + j, i), scratch);
        nt[static_cast<std::size_t>(i)] = t;
        est[static_cast<std::size_t>(i)] = e;
      }
    };
    on_team(team, work);
    const auto at = std::lower_bound(made.begin(), made.end(), j) - made.begin();
    made.insert(made.begin() + at, j);
    out.rho.insert(out.rho.begin() + at, r);
    out.nt.insert(out.nt.begin() + at, std::move(nt));
    out.estimate.insert(out.estimate.begin() + at, std::move(est));
  };
  // The estimate reads below the coefficient: start a node below it.
  const int start =
      std::clamp(static_cast<int>(std::floor(rho / kNodeStep)) - 1, 0, last_node - kFirstNodes + 1);
  try {
    for (int j = start; j < start + kFirstNodes; ++j) make_node(j);
    // Every node whose series read rho_hat now and then is needed: the
    // lowest node's estimates must stay below it but for a tail, the
    // highest's above it, or the nodes reach the ends.
    for (;;) {
      const bool low = made.front() > 0 && quantile_of(out.estimate.front(), 0.975) > rho;
      const bool high = made.back() < last_node && quantile_of(out.estimate.back(), 0.025) < rho;
      if (!low && !high) break;
      if (static_cast<int>(made.size()) >= most_nodes) return std::nullopt;
      make_node(low ? made.front() - 1 : made.back() + 1);
    }
  } catch (const std::bad_alloc&) {  // no room to simulate: the bound stands
    return std::nullopt;
  }
  for (const auto& e : out.estimate) {
    double v = median_of(e);
    if (!out.axis.empty()) v = std::max(v, out.axis.back() + 0.001);
    out.axis.push_back(v);
  }
  return out;
}

std::optional<NullPenalty> subset_dependent_penalty(const SubsetDependence& simulated, double alpha,
                                                    double rho) {
  const std::size_t m = simulated.rho.size();
  if (m < 2 || !(alpha > 0.0 && alpha < 1.0)) return std::nullopt;
  const bool at_first = simulated.rho.front() == 0.0;
  const bool at_last = simulated.rho.back() >= defaults::largest_autocorrelation - 0.5 * kNodeStep;
  if ((rho < simulated.axis.front() && !at_first) || (rho > simulated.axis.back() && !at_last))
    return std::nullopt;
  const int replicates = static_cast<int>(simulated.nt.front().size());
  const double above = replicates_above(alpha, replicates);
  if (above < 1) return std::nullopt;
  std::vector<double> base(m);
  for (std::size_t j = 0; j < m; ++j) {
    base[j] = with_above(simulated.nt[j], static_cast<int>(above));
    if (j > 0) base[j] = std::max(base[j], base[j - 1]);
  }
  const NodeSeries family{simulated.nt, simulated.estimate};
  NodeValuesRule rule;
  rule.allowed = [&](std::size_t) { return static_cast<std::size_t>(above); };
  const std::optional<NodeValues> values =
      ar1_node_values(std::span(&family, 1), simulated.axis, base, rule);
  if (!values) return std::nullopt;
  NullPenalty out;
  out.per_change = read_on_axis(simulated.axis, values->values, rho) / simulated.n;
  out.monte_carlo_error = std::sqrt(alpha * (1.0 - alpha) / replicates);
  out.source = penalty_source::simulated_under_dependence(
      rho, alpha, rule_words(simulated.kind), simulated.positions, simulated.n, simulated.min_size,
      simulated.rho.front(), simulated.rho.back(), replicates, values->common,
      out.monte_carlo_error);
  return out;
}

namespace {

// ---- The table for the default selection, by n and rho ----

struct Node {
  std::array<double, kTails> q{};
  int replicates = 0;
  std::string rows;  // "table rows rho 0.6 and 0.65" or "table row rho 0.95"
};

std::string rho_text(double rho) { return format("%.3g", rho); }

// The rows of one n, by their place on the estimate's axis, read at the
// estimate rho (clamped to the first and last).
std::optional<Node> at_rho(const std::vector<const DependentTableRow*>& rows, double rho) {
  if (rows.empty()) return std::nullopt;
  Node out;
  std::size_t j = 0;
  while (j + 1 < rows.size() && rows[j + 1]->estimate <= rho) ++j;
  const DependentTableRow& below = *rows[j];
  if (rho <= rows.front()->estimate || j + 1 == rows.size() || rho == below.estimate) {
    const DependentTableRow& at = rho <= rows.front()->estimate ? *rows.front() : below;
    std::copy(at.q, at.q + kTails, out.q.begin());
    out.replicates = at.replicates;
    out.rows = "table row rho " + rho_text(at.rho);
    return out;
  }
  const DependentTableRow& above = *rows[j + 1];
  const double w = (rho - below.estimate) / (above.estimate - below.estimate);
  for (int k = 0; k < kTails; ++k) out.q[k] = below.q[k] + w * (above.q[k] - below.q[k]);
  out.replicates = std::min(below.replicates, above.replicates);
  out.rows = "table rows rho " + rho_text(below.rho) + " and " + rho_text(above.rho);
  return out;
}

std::optional<NullPenalty> dependent_from(std::span<const DependentTableRow> table, int n,
                                          CandidateKind kind, int min_size, double alpha,
                                          double rho) {
  // The rows were simulated for every position and for the screen, each
  // series read with the estimate the selection takes; other rules and
  // min_size take the factor.
  // multiscale: the screen's positions decide whether there is a change.
  if (kind != CandidateKind::all && kind != CandidateKind::screen &&
      kind != CandidateKind::multiscale)
    return std::nullopt;
  const NullTableRule rule =
      kind == CandidateKind::all ? NullTableRule::all : NullTableRule::screen;
  auto mine = [&](const DependentTableRow& r) {
    return r.rule == rule && r.min_size == min_size && r.replicates > 0;
  };
  std::vector<int> ns;
  for (const DependentTableRow& r : table)
    if (mine(r)) ns.push_back(r.n);
  std::sort(ns.begin(), ns.end());
  ns.erase(std::unique(ns.begin(), ns.end()), ns.end());
  if (rule == NullTableRule::screen && (ns.empty() || n < ns.front())) {
    // Below the screen's rows its positions are a subset of all positions.
    auto bound = dependent_from(table, n, CandidateKind::all, min_size, alpha, rho);
    if (bound) bound->source += penalty_source::bound_from_all_candidates();
    return bound;
  }
  if (ns.empty() || n < ns.front()) return std::nullopt;
  auto rows_at = [&](int m) {
    std::vector<const DependentTableRow*> rows;
    for (const DependentTableRow& r : table)
      if (mine(r) && r.n == m) rows.push_back(&r);
    std::sort(rows.begin(), rows.end(), [](const DependentTableRow* a, const DependentTableRow* b) {
      return a->estimate < b->estimate;
    });
    return at_rho(rows, rho);
  };
  std::size_t i = 0;
  while (i + 1 < ns.size() && ns[i + 1] <= n) ++i;
  std::optional<Node> node = rows_at(ns[i]);
  if (!node) return std::nullopt;
  std::string where = "n = " + std::to_string(ns[i]);
  if (ns[i] != n && i + 1 < ns.size()) {
    const std::optional<Node> next = rows_at(ns[i + 1]);
    if (!next) return std::nullopt;
    const double w = (std::log(n) - std::log(ns[i])) / (std::log(ns[i + 1]) - std::log(ns[i]));
    for (int j = 0; j < kTails; ++j) node->q[j] += w * (next->q[j] - node->q[j]);
    node->replicates = std::min(node->replicates, next->replicates);
    if (node->rows != next->rows)
      node->rows += " (" + next->rows + " at n = " + std::to_string(ns[i + 1]) + ")";
    where =
        "interpolated between n = " + std::to_string(ns[i]) + " and " + std::to_string(ns[i + 1]);
  } else if (ns[i] != n) {
    // Beyond the last row: the independent table's value at n times the
    // ratio of the two tables. That ratio is flat or rises slowly in n over
    // the rows (about 2.2 at rho 0.5, 6 at 0.8 and 20 to 24 at 0.95 from
    // n = 1000 on), so the larger of its values at the last two rows is
    // taken (the last has the fewest series) and a rise between them is
    // carried on in ln n, a fall is not.
    if (ns.size() < 2) return std::nullopt;
    const int last = ns.back(), before = ns[ns.size() - 2];
    const std::optional<Node> previous = rows_at(before);
    const auto here = family_estimate(kNullTable, rule, min_size, n);
    const auto at_last = family_estimate(kNullTable, rule, min_size, last);
    const auto at_before = family_estimate(kNullTable, rule, min_size, before);
    if (!previous || !here || !at_last || !at_before) return std::nullopt;
    const double spacings = (std::log(n) - std::log(last)) / (std::log(last) - std::log(before));
    for (int j = 0; j < kTails; ++j) {
      if (!(at_last->q[j] > 0.0 && at_before->q[j] > 0.0)) return std::nullopt;
      const double ratio = node->q[j] / at_last->q[j];
      const double ratio_before = previous->q[j] / at_before->q[j];
      const double rise = ratio - ratio_before;
      const double q =
          here->q[j] * (std::max(ratio, ratio_before) + std::max(0.0, rise) * spacings);
      node->q[j] = std::max(node->q[j], q);
      if (j > 0) node->q[j] = std::max(node->q[j], node->q[j - 1]);
    }
    node->replicates = std::min({node->replicates, previous->replicates, here->replicates});
    where = penalty_source::beyond_dependent_rows(before, last, here->how);
  }
  Estimate e;
  e.q = node->q;
  std::string tail;
  NullPenalty out;
  out.per_change = column_quantile(e, alpha, tail) / n;
  out.monte_carlo_error = std::sqrt(alpha * (1.0 - alpha) / node->replicates);
  out.source = penalty_source::from_dependent_table(
      rho, node->rows, where, alpha,
      rule == NullTableRule::all ? "table for all candidates" : "table for the screen", min_size,
      node->replicates, out.monte_carlo_error, tail);
  return out;
}

// A grid or a list under dependence: its positions are a subset of all
// positions, so on the same series its statistic is never larger, and
// every position's AR(1) rows bound it (read at the grid's own estimate,
// which the dependence bench checks holds them). Beyond those rows the
// ratio rule's value is kept at least the screen's AR(1) value (the
// screen's positions are a subset of all too), as the independent bound
// is kept at least the screen's.
std::optional<NullPenalty> subset_bound(std::span<const DependentTableRow> table, int n,
                                        CandidateKind kind, int min_size, double alpha,
                                        double rho) {
  std::optional<NullPenalty> bound =
      dependent_from(table, n, CandidateKind::all, min_size, alpha, rho);
  if (!bound) return std::nullopt;
  int last_all = 0;
  for (const DependentTableRow& r : table)
    if (r.rule == NullTableRule::all && r.min_size == min_size && r.replicates > 0)
      last_all = std::max(last_all, r.n);
  std::string notes;
  if (n > last_all) {
    const auto screen = dependent_from(table, n, CandidateKind::screen, min_size, alpha, rho);
    if (screen && screen->per_change > bound->per_change) {
      bound->per_change = screen->per_change;
      bound->monte_carlo_error = std::max(bound->monte_carlo_error, screen->monte_carlo_error);
      notes = penalty_source::at_least_screen_ar1();
    }
  }
  bound->source += penalty_source::bound_for_subset(rule_words(kind)) + notes;
  return bound;
}

}  // namespace

double liberal_penalty(std::span<const NullTableRow> table, int n, const CandidateRule& rule,
                       int min_size) {
  return from_table(table, n, rule.kind, min_size, defaults::alpha, rule.spread > 0).per_change;
}

double liberal_penalty(int n, const CandidateRule& rule, int min_size) {
  return liberal_penalty(kNullTable, n, rule, min_size);
}

std::optional<NullPenalty> dependent_penalty(int n, const CandidateRule& rule, int min_size,
                                             double alpha, double rho) {
  check_arguments(n, rule, min_size, alpha);
  if (rule.kind == CandidateKind::grid || rule.kind == CandidateKind::list)
    return subset_bound(kDependentTable, n, rule.kind, min_size, alpha, rho);
  // Spread positions: a subset of all positions, whose rows bound them.
  const CandidateKind kind = rule.spread > 0 ? CandidateKind::all : rule.kind;
  return dependent_from(kDependentTable, n, kind, min_size, alpha, rho);
}

NullPenalty penalty_under_dependence(int n, const CandidateRule& rule, int min_size, double alpha,
                                     const Dependence& dependence, const NullPenalty& independent,
                                     const Dependence& whole, const SubsetDependence* simulated) {
  NullPenalty out;
  auto table = dependent_penalty(n, rule, min_size, alpha, dependence.autocorrelation);
  const bool subset = rule.kind == CandidateKind::grid || rule.kind == CandidateKind::list;
  const double factored = independent.per_change * dependence.factor;
  std::optional<NullPenalty> own;
  if (subset && simulated != nullptr && simulated->n == n && simulated->min_size == min_size)
    own = subset_dependent_penalty(*simulated, alpha, dependence.autocorrelation);
  if (own) {
    // Both hold; the smaller keeps more power.
    out = table && table->per_change < own->per_change ? std::move(*table) : std::move(*own);
  } else if (table && subset && !(table->per_change <= factored)) {
    // A grid's estimate reads higher than every position's on the same
    // series (its liberal segmentation cannot cut where the wandering
    // turns), so the bound it reads is sound but, on sparse positions,
    // above the factor, which holds for fixed positions as n grows.
    out = independent;
    out.per_change = factored;
    out.source += penalty_source::dependence_factor_below_bound(
        dependence.factor, dependence.autocorrelation, table->per_change);
  } else if (table) {
    out = std::move(*table);
  } else {
    out = independent;
    out.per_change = independent.per_change * dependence.factor;
    out.source += penalty_source::dependence_factor_beyond_table(dependence.factor,
                                                                 dependence.autocorrelation);
  }
  // The whole series' estimate says whether it wanders: within segments a
  // random walk reads a little lower.
  if (whole.lag_one >= defaults::largest_autocorrelation)
    out.source += penalty_source::wanders(defaults::largest_autocorrelation);
  return out;
}

NullPenalty table_penalty(int n, const CandidateRule& rule, int min_size, double alpha) {
  check_arguments(n, rule, min_size, alpha);
  return from_table(kNullTable, n, rule.kind, min_size, alpha, rule.spread > 0);
}

NullPenalty calibrated_penalty(int n, const CandidateRule& rule, std::span<const int> list,
                               int min_size, double alpha, int threads) {
  check_arguments(n, rule, min_size, alpha);
  if (rule.kind == CandidateKind::grid || rule.kind == CandidateKind::list) {
    const std::vector<int> cand = subset_positions(n, rule, list);
    try {
      // Both are conservative; the smaller keeps more power.
      if (auto s = simulate(n, rule.kind, cand, min_size, alpha, threads)) {
        const NullPenalty bound = from_table(kNullTable, n, rule.kind, min_size, alpha);
        return s->per_change <= bound.per_change ? *s : bound;
      }
    } catch (const std::bad_alloc&) {  // no room to simulate: the table's bound stands
    }
  }
  return from_table(kNullTable, n, rule.kind, min_size, alpha, rule.spread > 0);
}

}  // namespace vorbr::engine

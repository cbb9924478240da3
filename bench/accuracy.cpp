// Accuracy of the default selection, printed as Markdown tables:
//  1. false alarms: how often the default finds a change in change-free
//     series of several distributions (independent, tied, serially
//     dependent), against its level alpha = 0.05;
//  2. changes: precision, recall, Hausdorff distance and covering metric
//     of the default beside the old selection (the module's own choice,
//     max 10 segments, on the candidates the command-line tool used to
//     take: every position up to 2000 observations, its screen above),
//     the same series for both;
//  3. two public series of R's datasets package, Nile and LakeHuron
//     (bench/data/*.csv);
//  4. false alarms on long change-free series (10^6 to 10^7), beside the
//     rounding error of the whole series' cost, which depends on n alone;
//  5. many changes in long series (10^5 to 10^7, up to 1000 changes): the
//     screen's positions alone beside the multiscale default, and the
//     every-position answer where it is affordable;
//  5b. few changes in long series: what the second stage adds, at the
//     screen's penalty (as before) beside the default;
//  5c. change-free long series, independent and AR(1): the screen at
//     alpha (the default's decision before the second way) beside the
//     default;
//  5d. (--only share, not in the full run) the screen's decision alone at
//     its share of alpha on thousands of change-free series of 10^6;
//  6. short series (500 to 5000): every position beside the multiscale
//     rule, the screen and the default, around the automatic rule's switch
//     and through its taper (1001 to 1999).
// Series run in parallel, one per thread, the library single-threaded on
// each, so the figures do not depend on the thread count; the long series
// run one at a time, the library on every thread (the answer does not
// depend on the thread count either).
//
// Usage: vorbr_accuracy [--threads N] [--quick]
//                       [--only null|changes|placement|data|long|few|many|alarms|share|short]
//                       [--short-sizes N,N,...]   (the short series' n)
//                       [--seed S]   (the change-free long series' seed set;
//                                     0 draws the series of the runs before it)
//                       [--screen-runs N]   (share: the screen's decision alone
//                                            on N change-free series of 10^6,
//                                            4000 unless given)
//                       [--max-n N]   (many, few: only the series of n <= N)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "candidates/screen.hpp"
#include "cost_formula.hpp"
#include "old_cli/screening.hpp"
#include "search/pruned_search.hpp"
#include "selection/multiscale_answer.hpp"
#include "selection/null_calibration.hpp"
#include "series.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using Rng = std::mt19937_64;

// Takes the top 53 bits of a draw and divides by 2^53. The added half keeps the result above 0
// (the least is 2^-54), so the logarithms taken of it stay finite.
double uniform(Rng& g) { return (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0; }
// Box-Muller with only the cosine half of the pair: two uniforms per value, and no spare value
// kept between calls, so the generator is the only state.
double normal(Rng& g) {
  return std::sqrt(-2 * std::log(uniform(g))) * std::cos(6.283185307179586 * uniform(g));
}
// Inverts the distribution function: u = 0.5 gives 0 and u = 0.75 gives tan(pi / 4) = 1, the upper
// quartile.
double cauchy(Rng& g) { return std::tan(3.141592653589793 * (uniform(g) - 0.5)); }
double poisson(Rng& g, double mean) {  // inversion
  const double u = uniform(g);
  // p is the probability of k and c that of at most k. With mean 2 and u = 0.3: c = 0.135 is below
  // u, then k = 1 brings c to 0.406, so the result is 1.
  double p = std::exp(-mean), c = p;
  int k = 0;
  // The bound on k ends the loop when rounding leaves the sum c just short of a u close to 1.
  while (u > c && k < 1000) {
    ++k;
    p *= mean / k;
    c += p;
  }
  return k;
}

// Runs f(i) for i = 0..count-1 on `threads` threads.
void parallel_for(int count, int threads, const std::function<void(int)>& f) {
  // Threads claim indices from this shared counter, so a slow item holds up one thread only. Which
  // thread runs which i is not fixed: f has to take its seed from i and write only to what belongs
  // to i. It must not throw, since an exception leaving a thread ends the program.
  std::atomic<int> next{0};
  std::vector<std::thread> team;
  for (int t = 0; t < std::max(1, threads); ++t)
    team.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < count;) f(i);
    });
  // Joining before the return keeps f, the counter and whatever f captured by reference alive as
  // long as a thread may use them.
  for (auto& t : team) t.join();
}

std::vector<int> default_changes(const std::vector<double>& x) {
  vorbr::Options o;
  o.threads = 1;
  const vorbr::Result r = vorbr::detect(x, o);
  // Any other outcome comes back as an empty list, so callers read "empty" as "no change
  // reported".
  return r.outcome == vorbr::Outcome::changes ? r.change_points : std::vector<int>{};
}

// The old selection: the module's choice with at most 10 segments, on the
// candidates the tool took (every position up to 2000 observations, its
// screen with min-size 5 above).
std::vector<int> old_changes(const std::vector<double>& x) {
  const std::vector<int> cand = x.size() <= 2000
                                    ? vorbr::candidates_all(x.size())
                                    : vorbr_bench::old_cli::screen_candidates(
                                          x, vorbr_bench::old_cli::plan_screen(x.size(), 5));
  const vorbr::Result r = vorbr::detect(x, cand, vorbr::Options::module(10, 1));
  return r.selected ? r.change_points : std::vector<int>{};
}

// ---- 1. False alarms ----

struct Noise {
  const char* name;
  // Called from several threads at once, so it may hold no state that changes; all randomness
  // comes from the generator passed in, and the seed alone fixes the series.
  std::function<std::vector<double>(Rng&, int n)> draw;
};

std::vector<double> iid(Rng& g, int n, const std::function<double(Rng&)>& one) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (double& v : x) v = one(g);
  return x;
}

// Each value is rho times the one before plus fresh noise. Needs |rho| <= 1, or the square root
// below is not a number.
std::vector<double> ar1(Rng& g, int n, double rho) {
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = normal(g);  // stationary start
  // Keeps the variance at 1 along the whole series: with rho = 0.8, s = 0.6 and 0.64 + 0.36 = 1.
  // Without it the series would drift away from the variance of its start.
  const double s = std::sqrt(1 - rho * rho);
  for (double& o : x) {
    // Stored before the update, so the first observation is the stationary start itself; the value
    // computed in the last pass is dropped.
    o = v;
    v = rho * v + s * normal(g);
  }
  return x;
}

// The position of an entry goes into the seeds of false_alarms, so inserting or reordering entries
// changes the figures of those that move.
const Noise noises[] = {
    {"normal", [](Rng& g, int n) { return iid(g, n, normal); }},
    {"exponential",
     [](Rng& g, int n) { return iid(g, n, [](Rng& r) { return -std::log(uniform(r)); }); }},
    {"Cauchy", [](Rng& g, int n) { return iid(g, n, cauchy); }},
    {"five tied levels",
     [](Rng& g, int n) {
       // Rounding makes the ties and the clamp folds the tails into the end levels: a normal draw
       // of 0.7 gives 2.7 and level 3, a draw of -3.2 gives -1.2 and level 0.
       return iid(g, n, [](Rng& r) { return std::clamp(std::round(2 + normal(r)), 0.0, 4.0); });
     }},
    {"Poisson 2", [](Rng& g, int n) { return iid(g, n, [](Rng& r) { return poisson(r, 2.0); }); }},
    {"AR(1) 0.5", [](Rng& g, int n) { return ar1(g, n, 0.5); }},
    {"AR(1) 0.8", [](Rng& g, int n) { return ar1(g, n, 0.8); }},
};

void false_alarms(int threads, bool quick) {
  const std::vector<int> lengths = quick ? std::vector<int>{10, 30, 100, 1000}
                                         : std::vector<int>{10, 30, 100, 1000, 10000, 100000};
  // Fewer runs for longer series, which cost more each; the second header row prints the error
  // that follows from the count.
  auto runs_for = [&](int n) {
    if (quick) return n <= 100 ? 200 : 50;
    return n <= 1000 ? 400 : n <= 10000 ? 200 : 40;
  };
  std::printf("### False alarms of the default selection (alpha = 0.05)\n\n");
  std::printf("Fraction of change-free series in which a change point is found; Monte Carlo\n");
  std::printf("error sqrt(0.05 * 0.95 / runs) shown per column.\n\n");
  std::printf("| noise |");
  for (int n : lengths) std::printf(" n = %d |", n);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < lengths.size(); ++i) std::printf("---:|");
  std::printf("\n| runs (error at 0.05) |");
  // 0.0475 is 0.05 * 0.95, the variance of one alarm at the nominal level: 400 runs give an error
  // of 0.011, 40 runs 0.034.
  for (int n : lengths) std::printf(" %d (%.3f) |", runs_for(n), std::sqrt(0.0475 / runs_for(n)));
  std::printf("\n");
  for (const Noise& noise : noises) {
    std::printf("| %s |", noise.name);
    for (int n : lengths) {
      const int runs = runs_for(n);
      // One int per run rather than std::vector<bool>, whose elements share words: threads writing
      // neighbouring flags would then race.
      std::vector<int> alarm(static_cast<std::size_t>(runs));
      parallel_for(runs, threads, [&](int r) {
        // The seed depends on length, noise and run number only, so a series is the same whichever
        // thread draws it.
        Rng g(0x5eed0000u + 7919u * static_cast<unsigned>(n) +
              104729u * static_cast<unsigned>(&noise - noises) + static_cast<unsigned>(r) * 31u);
        alarm[static_cast<std::size_t>(r)] = !default_changes(noise.draw(g, n)).empty();
      });
      int count = 0;
      for (int a : alarm) count += a;
      std::printf(" %.3f |", static_cast<double>(count) / runs);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// ---- 1b. False alarms on long series ----

// n times the difference between the library's cost of the whole series
// (every rank inside, so it depends on n alone) and the same formula in
// long double: how far the costs' rounding moves the calibration
// statistic n T.
double whole_cost_error(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  // Increasing, distinct values, so observation i has rank i, matching the order handed to the
  // reference formula below.
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i;
  vorbr::Options o;
  // Asking for exactly 0 changes with no candidates leaves one segment, whose cost is the first
  // entry of the path.
  o.selection = VORBR_SELECT_CHANGES;
  o.changes = 0;
  const vorbr::Result r = vorbr::detect(x, std::vector<int>{}, o);
  std::vector<int> order(static_cast<std::size_t>(n));  // rank r is observation r
  std::iota(order.begin(), order.end(), 1);
  const long double exact = vorbr_reference::formula_cost(order, 0, n);
  // The difference is taken in long double and narrowed only after the multiplication by n; the
  // two costs nearly cancel, and narrowing first would lose the digits being measured.
  return static_cast<double>(n * (static_cast<long double>(r.path[0].cost) - exact));
}

void long_false_alarms(int threads, bool quick) {
  const std::vector<int> lengths =
      quick ? std::vector<int>{1000000} : std::vector<int>{1000000, 3000000, 10000000};
  const int runs = quick ? 10 : 40;
  std::printf("### False alarms on long series (normal noise, alpha = 0.05)\n\n");
  std::printf("%d change-free series of each length: how many get a change point, the\n", runs);
  std::printf("penalty on the scale of the statistic n T, and how far the error of the\n");
  std::printf("library's cost of the whole series moves n T.\n\n");
  std::printf("| n | false alarms | n x penalty | n x error of the whole series' cost |\n");
  std::printf("|---:|---:|---:|---:|\n");
  for (int n : lengths) {
    int count = 0;
    double penalty = 0;
    for (int r = 0; r < runs; ++r) {
      // The lengths are multiples of 1000, so dividing keeps them distinct, and far enough apart
      // that the run number cannot make two seeds meet.
      Rng g(0x10a6u + 7919u * static_cast<unsigned>(n / 1000) + static_cast<unsigned>(r) * 31u);
      const std::vector<double> x = iid(g, n, normal);
      vorbr::Options o;
      o.threads = threads;
      const vorbr::Result fit = vorbr::detect(x, o);
      count += fit.outcome == vorbr::Outcome::changes;
      // The statistic T is divided by the dependence factor, so the penalty is too before the two
      // are compared. Each run overwrites the value; the row shows that of the last.
      penalty = n * fit.penalty / fit.dependence_factor;
    }
    std::printf("| %d | %d / %d | %.2f | %+.2g |\n", n, count, runs, penalty, whole_cost_error(n));
    std::fflush(stdout);
  }
  std::printf("\n");
}

// ---- 2. Changes ----

using Draw = std::function<double(Rng&, int k)>;  // segment k = 0, 1, ...

struct Scenario {
  const char* name;
  // Has to be at least 1: recall divides by the number of true changes, and the Hausdorff distance
  // reads the first of them.
  int changes;
  Draw draw;
};

// Segments alternate between two states by k % 2, so three changes give levels 0, 1.5, 0, 1.5. The
// position of an entry goes into the seeds, and screen_placement takes entry 3 by index, so new
// entries belong at the end.
const Scenario scenarios[] = {
    {"one mean shift (1 sd)", 1, [](Rng& g, int k) { return (k % 2 ? 1.0 : 0.0) + normal(g); }},
    {"one scale shift (sd 1 / 2)", 1,
     [](Rng& g, int k) { return (k % 2 ? 2.0 : 1.0) * normal(g); }},
    {"Cauchy noise, shift 2", 1, [](Rng& g, int k) { return (k % 2 ? 2.0 : 0.0) + cauchy(g); }},
    {"three mean shifts (1.5 sd)", 3,
     [](Rng& g, int k) { return (k % 2 ? 1.5 : 0.0) + normal(g); }},
};

struct Case {
  std::vector<double> x;
  // Ascending, counted from 1: each entry is the first observation of a new segment.
  std::vector<int> truth;
};

// `changes` change points, each segment at least n / (2 (changes + 1)) long.
Case make_case(const Scenario& s, int n, Rng& g) {
  Case c;
  const int parts = s.changes + 1;
  // Each part gets its least length and the random cuts share out the rest. With n = 100 and 3
  // changes, least = 12 and spare = 52; cuts 0.1, 0.5, 0.9 give change points 18, 51, 83, that is
  // segments of 17, 33, 32 and 18.
  const int least = n / (2 * parts), spare = n - parts * least;
  std::vector<double> cut;
  for (int i = 0; i < s.changes; ++i) cut.push_back(uniform(g));
  // Sorted so that consecutive change points lie at least `least` apart; in drawn order they could
  // run backwards.
  std::sort(cut.begin(), cut.end());
  for (int i = 0; i < s.changes; ++i)
    c.truth.push_back(1 + (i + 1) * least + static_cast<int>(cut[i] * spare));
  int k = 0;
  // i counts from 1 like the change points, and the step to the next segment comes before the
  // draw, so the observation at a change point already belongs to the new segment.
  for (int i = 1; i <= n; ++i) {
    while (k < s.changes && i >= c.truth[k]) ++k;
    c.x.push_back(s.draw(g, k));
  }
  return c;
}

struct Score {
  // Summed over the runs of a table cell, so precision and recall are ratios of totals, not means
  // of each run's ratio.
  int true_count = 0, found = 0, matched = 0;
  // One entry per run, for the median and the mean.
  std::vector<double> hausdorff, covering;
};

// Segments [start, end) of observations 1..n cut at the change points.
std::vector<std::pair<int, int>> segments(const std::vector<int>& cp, int n) {
  std::vector<std::pair<int, int>> s;
  int start = 1;
  for (int p : cp) {
    s.push_back({start, p});
    start = p;
  }
  // The end is exclusive and observations count from 1, hence n + 1. With no change points this is
  // the only segment, [1, n + 1).
  s.push_back({start, n + 1});
  return s;
}

// Covering of the true segmentation by the found one: the mean over
// observations of the best Jaccard overlap of its true segment.
double covering(const std::vector<int>& truth, const std::vector<int>& found, int n) {
  // Example with n = 100, true change 51, found 61: the first true segment overlaps best by 50 /
  // 60, the second by 40 / 50, so the result is (50 * 0.833 + 50 * 0.8) / 100 = 0.817.
  double total = 0;
  for (auto [a, b] : segments(truth, n)) {
    double best = 0;
    for (auto [c, d] : segments(found, n)) {
      const int inter = std::max(0, std::min(b, d) - std::max(a, c));
      // The span of both segments, which equals their union only if they overlap; if they don't,
      // inter is 0 and the ratio is 0 all the same.
      const int uni = std::max(b, d) - std::min(a, c);
      best = std::max(best, static_cast<double>(inter) / uni);
    }
    total += (b - a) * best;
  }
  return total / n;
}

void score(const std::vector<int>& truth, const std::vector<int>& found, int n, Score& s) {
  const int tol = std::max(5, n / 100);
  std::vector<bool> used(found.size(), false);
  for (int t : truth) {
    int best = -1;
    for (std::size_t i = 0; i < found.size(); ++i)
      if (!used[i] && std::abs(found[i] - t) <= tol &&
          (best < 0 || std::abs(found[i] - t) < std::abs(found[best] - t)))
        best = static_cast<int>(i);
    if (best >= 0) {
      used[best] = true;
      ++s.matched;
    }
  }
  s.true_count += static_cast<int>(truth.size());
  s.found += static_cast<int>(found.size());
  double h = n;  // one side empty: as far as the series is long
  if (!found.empty() && !truth.empty()) {
    auto far = [](const std::vector<int>& from, const std::vector<int>& to) {
      double worst = 0;
      for (int a : from) {
        int near = std::abs(a - to[0]);
        for (int b : to) near = std::min(near, std::abs(a - b));
        worst = std::max(worst, static_cast<double>(near));
      }
      return worst;
    };
    h = std::max(far(truth, found), far(found, truth));
  }
  s.hausdorff.push_back(h);
  s.covering.push_back(covering(truth, found, n));
}

// Takes a copy because it sorts. The list must not be empty: the even branch would read before its
// start.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / v.size();
}

void changes(int threads, bool quick) {
  const std::vector<int> lengths =
      quick ? std::vector<int>{100, 1000} : std::vector<int>{100, 1000, 10000};
  auto runs_for = [&](int n) {
    if (quick) return n <= 100 ? 100 : 20;
    return n <= 100 ? 200 : n <= 1000 ? 100 : 20;
  };
  std::printf("### Changes found: the old selection beside the default\n\n");
  std::printf("Tolerance max(5, n/100) for precision and recall (each true change matched at\n");
  std::printf("most once); Hausdorff distance median (n when nothing is found); covering\n");
  std::printf("metric mean. Old: the module's selection, max 10 segments, on the tool's\n");
  std::printf("former candidates. New: the library's defaults.\n\n");
  std::printf(
      "| change | n | runs | precision old / new | recall old / new | Hausdorff old / new "
      "| covering old / new |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Scenario& sc : scenarios) {
    for (int n : lengths) {
      const int runs = runs_for(n);
      // All series are drawn before the threads start, so both selections read the same ones.
      std::vector<Case> cases(static_cast<std::size_t>(runs));
      for (int r = 0; r < runs; ++r) {
        // Unsigned on purpose of the arithmetic: at n = 10000 the first product exceeds 32 bits,
        // and unsigned values wrap in a defined way.
        Rng g(1000003u * static_cast<unsigned>(n) + 7u * static_cast<unsigned>(&sc - scenarios) +
              65537u * static_cast<unsigned>(r));
        cases[static_cast<std::size_t>(r)] = make_case(sc, n, g);
      }
      std::vector<std::vector<int>> found_old(cases.size()), found_new(cases.size());
      // Two tasks per series: i / 2 is the series and i % 2 the selection, so i = 6 runs the old
      // one on series 3 and i = 7 the default. Each task writes its own slot.
      parallel_for(2 * runs, threads, [&](int i) {
        const Case& c = cases[static_cast<std::size_t>(i / 2)];
        if (i % 2)
          found_new[static_cast<std::size_t>(i / 2)] = default_changes(c.x);
        else
          found_old[static_cast<std::size_t>(i / 2)] = old_changes(c.x);
      });
      Score so, sn;
      for (std::size_t r = 0; r < cases.size(); ++r) {
        score(cases[r].truth, found_old[r], n, so);
        score(cases[r].truth, found_new[r], n, sn);
      }
      auto precision = [](const Score& s) {
        // With nothing found there is no false find, so precision counts as 1; recall shows the
        // miss.
        return s.found ? static_cast<double>(s.matched) / s.found : 1.0;
      };
      auto recall = [](const Score& s) { return static_cast<double>(s.matched) / s.true_count; };
      std::printf("| %s | %d | %d | %.2f / %.2f | %.2f / %.2f | %.0f / %.0f | %.2f / %.2f |\n",
                  sc.name, n, runs, precision(so), precision(sn), recall(so), recall(sn),
                  median(so.hausdorff), median(sn.hausdorff), mean(so.covering), mean(sn.covering));
      std::fflush(stdout);
    }
  }
  std::printf("\n");
}

// Where extra change points come from on long series: the same series and
// the same penalty, on the screen's positions alone and with the true
// change points added to them.
void screen_placement(int threads, bool quick) {
  const int n = 10000, runs = quick ? 10 : 40;
  const Scenario& sc = scenarios[3];  // three mean shifts
  std::vector<int> alone(static_cast<std::size_t>(runs)), added(alone.size());
  parallel_for(runs, threads, [&](int r) {
    Rng g(424242u + 65537u * static_cast<unsigned>(r));
    const Case c = make_case(sc, n, g);
    vorbr::Options o;
    o.threads = 1;
    const vorbr::Result screened = vorbr::detect(c.x, o);
    std::vector<int> list = screened.candidates;
    list.insert(list.end(), c.truth.begin(), c.truth.end());
    // A true change point may already be among the screen's positions. std::unique drops only
    // neighbouring repeats, so the sort has to come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    vorbr::Options same = o;
    // Penalty and minimum size are pinned to what the first fit reported, so the two fits differ
    // in their candidates and not in a recalibrated penalty.
    same.selection = VORBR_SELECT_PENALTY;
    same.penalty = screened.penalty;
    same.min_size = screened.min_size;
    const vorbr::Result with_truth = vorbr::detect(c.x, list, same);
    const auto extra = [&](const vorbr::Result& res) {
      const int found =
          res.outcome == vorbr::Outcome::changes ? static_cast<int>(res.change_points.size()) : 0;
      // Counts the surplus by number, not by position: 5 found against 3 true gives 2. A series
      // with too few gives 0, so it cannot offset the surplus of another.
      return std::max(0, found - sc.changes);
    };
    alone[static_cast<std::size_t>(r)] = extra(screened);
    added[static_cast<std::size_t>(r)] = extra(with_truth);
  });
  int a = 0, b = 0;
  for (int r = 0; r < runs; ++r) {
    a += alone[static_cast<std::size_t>(r)];
    b += added[static_cast<std::size_t>(r)];
  }
  std::printf("### Extra change points on long series: the screen's positions\n\n");
  std::printf(
      "%s, n = %d, %d series, the default's penalty in both: change points beyond the "
      "true %d found on the screen's positions: %d; on them with the true change points "
      "added: %d.\n\n",
      sc.name, n, runs, sc.changes, a, b);
}

// ---- Long series with many changes ----

// k change points of shift `shift` (levels alternating 0, shift, 0, ...),
// no segment shorter than 100: evenly spaced, or spread (each segment 100
// plus a random share of the rest).
Case many_case(int n, int k, double shift, bool spread, Rng& g) {
  Case c;
  const int least = std::min(100, n / (k + 1));
  if (spread) {
    std::vector<double> cut;
    for (int i = 0; i < k; ++i) cut.push_back(uniform(g));
    std::sort(cut.begin(), cut.end());
    const int rest = n - (k + 1) * least;
    for (int i = 0; i < k; ++i)
      c.truth.push_back(1 + (i + 1) * least + static_cast<int>(cut[i] * rest));
  } else {
    for (int i = 1; i <= k; ++i)
      c.truth.push_back(1 + static_cast<int>(static_cast<long long>(i) * n / (k + 1)));
  }
  c.x.resize(static_cast<std::size_t>(n));
  int seg = 0;
  for (int i = 1; i <= n; ++i) {
    while (seg < k && i >= c.truth[seg]) ++seg;
    c.x[static_cast<std::size_t>(i - 1)] = (seg % 2 ? shift : 0.0) + normal(g);
  }
  return c;
}

// Recall and precision within 5 positions (each found point matches one
// true point at most).
struct Hits {
  long long truth = 0, found = 0, matched = 0;
  double seconds = 0;
  int runs = 0, alarms = 0;
  bool capped = false;
  void add(const std::vector<int>& t, const vorbr::Result& r, double s) {
    const std::vector<int> f =
        r.outcome == vorbr::Outcome::changes ? r.change_points : std::vector<int>{};
    std::size_t j = 0;
    for (int p : t) {
      while (j < f.size() && f[j] < p - 5) ++j;
      if (j < f.size() && f[j] <= p + 5) {
        ++matched;
        ++j;
      }
    }
    truth += static_cast<long long>(t.size());
    found += static_cast<long long>(f.size());
    seconds += s;
    ++runs;
    alarms += !f.empty();
    capped = capped || r.cap_reached;
  }
  std::string text() const {
    char b[96];
    if (truth == 0)
      std::snprintf(b, sizeof b, "%d/%d alarms / %.2f s", alarms, runs, seconds / runs);
    else
      std::snprintf(b, sizeof b, "%.3f / %.3f / %.2f s%s", static_cast<double>(matched) / truth,
                    found ? static_cast<double>(matched) / found : 1.0, seconds / runs,
                    capped ? " (cap)" : "");
    return b;
  }
};

// The every-position answer: the least penalised cost with every position
// a candidate (the library's pruned search, exact), min_size 5.
vorbr::Result every_position(const std::vector<double>& x, double penalty, int threads) {
  const int n = static_cast<int>(x.size());
  std::vector<int> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
  std::vector<int> rnk(x.size() + 1);
  for (int k = 0; k < n; ++k) rnk[static_cast<std::size_t>(order[k]) + 1] = k + 1;
  std::vector<int> positions;
  for (int p = 5; p <= n - 5; ++p) positions.push_back(p);
  vorbr::engine::PrunedSearch search(rnk.data(), n, threads);
  const vorbr::engine::PenalisedAnswer a = search.search(positions, 5, penalty);
  vorbr::Result r;
  for (int c : a.cuts) r.change_points.push_back(c + 1);
  r.outcome = r.change_points.empty() ? vorbr::Outcome::no_change : vorbr::Outcome::changes;
  return r;
}

double timed(const std::vector<double>& x, const vorbr::Options& o, vorbr::Result& r) {
  const auto t0 = std::chrono::steady_clock::now();
  r = vorbr::detect(x, o);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The second stage as it was: the screen's answer (which decided there
// is a change) searched again among the positions of every scale at the
// screen's own penalty, weak positions dropped at half of it, cuts placed
// within 8, in one round (the default's later rounds re-measure the
// dependence, which on these independent series moves the penalty by
// parts in 10^5).
vorbr::Result screen_penalty_stage_two(const std::vector<double>& x, const vorbr::Result& screen,
                                       int threads) {
  if (screen.outcome != vorbr::Outcome::changes) return screen;
  namespace e = vorbr::engine;
  const int n = static_cast<int>(x.size()), m = screen.min_size;
  std::vector<int> order(x.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return x[a] < x[b]; });
  std::vector<int> rnk(x.size() + 1);
  for (int k = 0; k < n; ++k) rnk[static_cast<std::size_t>(order[k]) + 1] = k + 1;
  const e::EveryScaleScreen every =
      e::screen_every_scale(rnk.data(), n, m, threads, nullptr, x.data());
  std::vector<int> strong, positions;
  for (std::size_t i = 0; i < every.positions.size(); ++i)
    if (every.strength[i] >= 2.0) strong.push_back(every.positions[i]);
  std::merge(screen.candidates.begin(), screen.candidates.end(), every.positions.begin(),
             every.positions.end(), std::back_inserter(positions));
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (int& p : positions) --p;
  e::PrunedSearch search(rnk.data(), n, threads);
  const std::vector<double> gain = search.split_gains(positions, e::every_scale_finest_window(m));
  std::vector<int> kept;
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (gain[i] > 0.5 * screen.penalty ||
        std::binary_search(screen.candidates.begin(), screen.candidates.end(), positions[i] + 1) ||
        std::binary_search(strong.begin(), strong.end(), positions[i] + 1))
      kept.push_back(positions[i]);
  e::PenalisedAnswer a = search.search(kept, m, screen.penalty);
  search.refine(a, m, 8);
  vorbr::Result r;
  for (int c : a.cuts) r.change_points.push_back(c + 1);
  r.outcome = r.change_points.empty() ? vorbr::Outcome::no_change : vorbr::Outcome::changes;
  return r;
}

// Few changes in long series: what the second stage adds. Spurious: a
// change point more than 100 from every true one.
void few_changes(int threads, bool quick, int max_n) {
  std::vector<int> lengths{100000, 1000000};
  if (!quick) lengths.push_back(10000000);
  std::erase_if(lengths, [&](int n) { return n > max_n; });
  std::printf("### Few changes in long series: what the second stage adds\n\n");
  std::printf("Normal noise, k evenly spaced changes of the shift, levels alternating.\n");
  std::printf("Cells: recall | precision within 5 | spurious change points a series (more\n");
  std::printf("than 100 from every true one) | series with any spurious one. Old: the second\n");
  std::printf("stage at the screen's penalty (as before); new: the default, each change the\n");
  std::printf(
      "screen did not find confirmed; screen: the first stage alone. Alarms: change-free\n");
  std::printf("series\n");
  std::printf("with any change point (alpha = 0.05); the screen decides at 0.9 alpha, and\n");
  std::printf("where it sees no change the default's second way may find one at the rest.\n\n");
  std::printf(
      "| n | changes | shift | runs | screen | old: stage 2 at the screen's penalty | "
      "new: default |\n");
  std::printf("|---:|---:|---:|---:|---|---|---|\n");
  for (int n : lengths) {
    const int runs = n <= 100000 ? (quick ? 10 : 40) : n <= 1000000 ? (quick ? 3 : 8) : 2;
    for (int k : {0, 1, 2, 10}) {
      for (double shift : {0.5, 1.0}) {
        if (k == 0 && shift != 1.0) continue;
        const int reps = k == 0 ? 5 * runs : runs;
        // The "many" table's matching within 5, plus the change points far
        // from every true one.
        struct Tally {
          Hits hits;
          long long spurious = 0;
          int any = 0;
          void add(const std::vector<int>& t, const vorbr::Result& r) {
            hits.add(t, r, 0.0);
            const std::vector<int> f =
                r.outcome == vorbr::Outcome::changes ? r.change_points : std::vector<int>{};
            int extra = 0;
            for (int p : f) {
              bool near = false;
              for (int q : t) near = near || std::abs(p - q) <= 100;
              extra += !near;
            }
            spurious += extra;
            any += extra > 0;
          }
          std::string text(int runs) const {
            char b[96];
            if (hits.truth == 0)
              std::snprintf(b, sizeof b, "%d/%d alarms, %.2f a series", any, runs,
                            static_cast<double>(spurious) / runs);
            else
              std::snprintf(b, sizeof b, "%.3f / %.3f / %.2f / %d",
                            double(hits.matched) / hits.truth,
                            hits.found ? double(hits.matched) / hits.found : 1.0,
                            static_cast<double>(spurious) / runs, any);
            return b;
          }
        } screen_tally, old_tally, new_tally;
        for (int r = 0; r < reps; ++r) {
          Rng g(0xfe3u + 1000003u * static_cast<unsigned>(r) + 7u * static_cast<unsigned>(k) +
                static_cast<unsigned>(n / 1000) + static_cast<unsigned>(shift * 101));
          const Case c = many_case(n, k, shift, false, g);
          vorbr::Options o;
          o.threads = threads;
          vorbr::Options screen = o;
          screen.candidates = VORBR_CANDIDATES_SCREEN;
          const vorbr::Result s = vorbr::detect(c.x, screen);
          screen_tally.add(c.truth, s);
          old_tally.add(c.truth, screen_penalty_stage_two(c.x, s, threads));
          new_tally.add(c.truth, vorbr::detect(c.x, o));
        }
        std::printf("| %d | %d | %g | %d | %s | %s | %s |\n", n, k, k ? shift : 0.0, reps,
                    screen_tally.text(reps).c_str(), old_tally.text(reps).c_str(),
                    new_tally.text(reps).c_str());
        std::fflush(stdout);
      }
    }
  }
  std::printf("\n");
}

// Change-free long series: how many get a change point. Before the
// second way the default decided by the screen at alpha, so that call's
// alarms are the old default's; the new default decides by the screen at
// its share of alpha or by the second way at the rest. Each alarm of the
// default is put down to the stage that decided it: the screen at its
// share (the same call with the screen's positions at that alpha, whose
// answer the default keeps), else the second way. The rate is printed
// with its Monte Carlo error (of the rate measured) and alpha + 2 errors
// of alpha, the most a rate at alpha reaches but one time in 40.
void change_free_alarms(int threads, bool quick, unsigned seed) {
  struct Cell {
    int n;
    double rho;  // AR(1) noise; 0: independent
    int runs;
  };
  const std::vector<Cell> cells = quick ? std::vector<Cell>{{100000, 0.0, 100}, {100000, 0.8, 50}}
                                        : std::vector<Cell>{{100000, 0.0, 400},
                                                            {1000000, 0.0, 400},
                                                            {100000, 0.5, 200},
                                                            {100000, 0.8, 200},
                                                            {100000, 0.95, 50}};
  const double alpha = 0.05;
  std::printf("### Change-free long series: the old decision beside the default\n\n");
  std::printf("Series with any change point (alpha = %g), as a rate +- its Monte Carlo\n", alpha);
  std::printf("error. Old: the screen at alpha, which decided the default before; new:\n");
  std::printf("the default, its alarms by the stage that decided them (the screen at\n");
  std::printf("%g alpha, the every-scale second way at the rest). Limit: alpha plus two\n",
              vorbr::engine::screen_decision_alpha(1.0));
  std::printf("Monte Carlo errors of alpha. Seed set %u. Mean seconds a series on %d\n", seed,
              threads);
  std::printf("threads.\n\n");
  std::printf(
      "| n | noise | runs | limit | old: screen at alpha | new: default | decided by screen / "
      "second way | seconds old / new |\n");
  std::printf("|---:|---|---:|---:|---|---|---|---|\n");
  auto rate = [](int count, int runs) {
    const double p = static_cast<double>(count) / runs;
    char b[64];
    std::snprintf(b, sizeof b, "%d (%.4f +- %.4f)", count, p, std::sqrt(p * (1 - p) / runs));
    return std::string(b);
  };
  for (const Cell& c : cells) {
    int old_alarms = 0, new_alarms = 0, by_screen = 0, by_second = 0;
    double old_seconds = 0, new_seconds = 0;
    for (int r = 0; r < c.runs; ++r) {
      Rng g(0xa1a7u + 1000003u * static_cast<unsigned>(r) + static_cast<unsigned>(c.n / 1000) +
            static_cast<unsigned>(c.rho * 1000) + 7777777u * seed);
      const std::vector<double> x = c.rho > 0 ? ar1(g, c.n, c.rho) : iid(g, c.n, normal);
      vorbr::Options o;
      o.threads = threads;
      vorbr::Options old = o;
      old.candidates = VORBR_CANDIDATES_SCREEN;
      vorbr::Result a, b;
      old_seconds += timed(x, old, a);
      new_seconds += timed(x, o, b);
      old_alarms += a.outcome == vorbr::Outcome::changes;
      if (b.outcome != vorbr::Outcome::changes) continue;
      ++new_alarms;
      vorbr::Options share = old;
      share.alpha = vorbr::engine::screen_decision_alpha(alpha);
      vorbr::Result s;
      timed(x, share, s);
      (s.outcome == vorbr::Outcome::changes ? by_screen : by_second) += 1;
    }
    char noise[32];
    if (c.rho > 0)
      std::snprintf(noise, sizeof noise, "AR(1) %g", c.rho);
    else
      std::snprintf(noise, sizeof noise, "independent");
    std::printf("| %d | %s | %d | %.3f | %s | %s | %d / %d | %.2f / %.2f s |\n", c.n, noise, c.runs,
                alpha + 2 * std::sqrt(alpha * (1 - alpha) / c.runs),
                rate(old_alarms, c.runs).c_str(), rate(new_alarms, c.runs).c_str(), by_screen,
                by_second, old_seconds / c.runs, new_seconds / c.runs);
    std::fflush(stdout);
  }
  std::printf("\n");
}

// The screen's decision alone at its share of alpha, on enough
// change-free series of 10^6 to tell its rate from that share within a
// few thousandths (the default's alarms there are the screen's: see the
// alarms table): one series a thread.
void screen_share_alarms(int threads, unsigned seed, int runs) {
  const double alpha = 0.05;
  std::printf("### The screen's decision alone at its share of alpha\n\n");
  const int n = 1000000;
  const double share = vorbr::engine::screen_decision_alpha(alpha);
  std::vector<int> alarm(static_cast<std::size_t>(runs));
  const auto t0 = std::chrono::steady_clock::now();
  parallel_for(runs, threads, [&](int r) {
    Rng g(0x5c4ee7u + 1000003u * static_cast<unsigned>(r) + 7777777u * seed);
    vorbr::Options o;
    o.threads = 1;
    o.candidates = VORBR_CANDIDATES_SCREEN;
    o.alpha = share;
    alarm[static_cast<std::size_t>(r)] =
        vorbr::detect(iid(g, n, normal), o).outcome == vorbr::Outcome::changes;
  });
  const int count = std::accumulate(alarm.begin(), alarm.end(), 0);
  const double p = static_cast<double>(count) / runs;
  std::printf(
      "The screen alone at its share (%g), n = %d, %d independent series: %d alarms, %.4f +- "
      "%.4f, limit %.4f (%.0f s).\n\n",
      share, n, runs, count, p, std::sqrt(p * (1 - p) / runs),
      share + 2 * std::sqrt(share * (1 - share) / runs),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

void many_changes(int threads, bool quick, int max_n) {
  std::vector<int> lengths =
      quick ? std::vector<int>{100000} : std::vector<int>{100000, 1000000, 10000000};
  std::erase_if(lengths, [&](int n) { return n > max_n; });
  const int counts[] = {0, 1, 10, 100, 1000};
  std::printf("### Long series with many changes: the screen beside the multiscale default\n\n");
  std::printf("Normal noise, levels alternating 0 and the shift; segments of at least 100,\n");
  std::printf("evenly spaced or spread at random. Recall | precision within 5 positions |\n");
  std::printf("mean seconds a series on %d threads; old: the screen's positions\n", threads);
  std::printf("alone (the default before), new: the default. (cap): the positions' budget\n");
  std::printf("was reached in a run.\n\n");
  std::printf("Every position, same n: the exact least penalised cost over every position\n");
  std::printf("at the default's penalty (where segments are at most 200 long). Every\n");
  std::printf("position at 10^4: the same changes scaled to n = 10^4 (segments as long),\n");
  std::printf("at the all-positions table's penalty (where 10 to 100 changes result). Both\n");
  std::printf("on the first run of a cell only.\n\n");
  std::printf(
      "| n | changes | shift | layout | runs | old: screen | new: default | every position, "
      "same n | every position at 10^4 |\n");
  std::printf("|---:|---:|---:|---|---:|---|---|---|---|\n");
  for (int n : lengths) {
    const int runs = n <= 100000 ? (quick ? 2 : 4) : n <= 1000000 ? 2 : 1;
    for (int k : counts) {
      for (double shift : {1.0, 2.0}) {
        for (bool spread : {false, true}) {
          if (k == 0 && (shift == 2.0 || spread)) continue;
          if (k <= 1 && spread) continue;
          Hits old_hits, new_hits, same_hits, small_hits;
          const int small_k = static_cast<int>(static_cast<long long>(k) * 10000 / n);
          const bool same_n = k > 0 && n / (k + 1) <= 200, small = small_k >= 10;
          const int reps = k == 0 ? runs * 5 : runs;
          for (int r = 0; r < reps; ++r) {
            Rng g(0x5eedu + 1000003u * static_cast<unsigned>(r) + static_cast<unsigned>(k) * 7u +
                  static_cast<unsigned>(n / 1000) + (spread ? 17u : 0u) +
                  static_cast<unsigned>(shift * 101));
            const Case c = many_case(n, k, shift, spread, g);
            vorbr::Options o;
            o.threads = threads;
            vorbr::Options old = o;
            old.candidates = VORBR_CANDIDATES_SCREEN;
            vorbr::Result a, b;
            old_hits.add(c.truth, a, timed(c.x, old, a));
            new_hits.add(c.truth, b, timed(c.x, o, b));
            if (same_n && r == 0) {
              const auto t0 = std::chrono::steady_clock::now();
              const vorbr::Result e = every_position(c.x, b.penalty, threads);
              same_hits.add(
                  c.truth, e,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
            if (small && r == 0) {
              Rng h(0x5ca1eu + 7u * static_cast<unsigned>(r) + static_cast<unsigned>(k));
              const Case s = many_case(10000, small_k, shift, spread, h);
              vorbr::engine::CandidateRule all;
              all.kind = vorbr::engine::CandidateKind::all;
              const double penalty = vorbr::engine::table_penalty(10000, all, 5, 0.05).per_change;
              const auto t0 = std::chrono::steady_clock::now();
              const vorbr::Result e = every_position(s.x, penalty, threads);
              small_hits.add(
                  s.truth, e,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            }
          }
          std::printf("| %d | %d | %g | %s | %d | %s | %s | %s | %s |\n", n, k, k ? shift : 0.0,
                      k <= 1   ? "-"
                      : spread ? "spread"
                               : "even",
                      reps, old_hits.text().c_str(), new_hits.text().c_str(),
                      same_n ? same_hits.text().c_str() : "-",
                      small ? small_hits.text().c_str() : "-");
          std::fflush(stdout);
        }
      }
    }
  }
  std::printf("\n");
}

// ---- Short series: every position beside the screens ----

// Around the automatic rule's switch: the same series with every position,
// the multiscale rule, the screen and the automatic rule as candidates, the
// rest by default.
void short_series(int threads, bool quick, std::vector<int> lengths) {
  if (lengths.empty())
    lengths = quick ? std::vector<int>{500, 2000}
                    : std::vector<int>{500, 1000, 1001, 1250, 1500, 1750, 2000, 2500, 3000, 5000};
  const int rules[] = {VORBR_CANDIDATES_ALL, VORBR_CANDIDATES_MULTISCALE, VORBR_CANDIDATES_SCREEN,
                       VORBR_CANDIDATES_AUTO};
  constexpr int kRules = static_cast<int>(std::size(rules));
  std::printf(
      "### Short series: every position beside the multiscale rule, the screen and the "
      "default\n\n");
  std::printf("Tolerance max(5, n/100), as above; false alarms on change-free normal series;\n");
  std::printf(
      "seconds: mean a series on one thread. Cells: all / multiscale / screen / default.\n\n");
  std::printf("| change | n | runs | precision | recall | false alarms | seconds |\n");
  std::printf("|---|---:|---:|---|---|---|---|\n");
  for (int n : lengths) {
    // Every position costs about n^3: fewer runs where it is slow.
    const int runs = quick ? 8 : n <= 1500 ? 40 : n <= 2500 ? 16 : 8;
    // The change-free series first, then each scenario.
    for (int s = -1; s < static_cast<int>(std::size(scenarios)); ++s) {
      std::vector<Case> cases(static_cast<std::size_t>(runs));
      for (int r = 0; r < runs; ++r) {
        Rng g(2000003u * static_cast<unsigned>(n) + 11u * static_cast<unsigned>(s + 1) +
              65537u * static_cast<unsigned>(r));
        if (s < 0)
          cases[static_cast<std::size_t>(r)].x = iid(g, n, normal);
        else
          cases[static_cast<std::size_t>(r)] = make_case(scenarios[s], n, g);
      }
      std::vector<std::vector<int>> found(kRules * cases.size());
      std::vector<double> seconds(found.size());
      parallel_for(static_cast<int>(found.size()), threads, [&](int i) {
        vorbr::Options o;
        o.threads = 1;
        o.candidates = rules[i % kRules];
        vorbr::Result r;
        seconds[static_cast<std::size_t>(i)] =
            timed(cases[static_cast<std::size_t>(i / kRules)].x, o, r);
        if (r.outcome == vorbr::Outcome::changes)
          found[static_cast<std::size_t>(i)] = r.change_points;
      });
      std::string precision, recall, alarms, time;
      for (int rule = 0; rule < kRules; ++rule) {
        Score sc;
        int alarmed = 0;
        double total = 0;
        for (std::size_t r = 0; r < cases.size(); ++r) {
          score(cases[r].truth, found[kRules * r + rule], n, sc);
          alarmed += !found[kRules * r + rule].empty();
          total += seconds[kRules * r + rule];
        }
        char b[64];
        const char* sep = rule ? " / " : "";
        std::snprintf(b, sizeof b, "%s%.2f", sep, sc.found ? double(sc.matched) / sc.found : 1.0);
        precision += b;
        std::snprintf(b, sizeof b, "%s%.2f", sep,
                      sc.true_count ? double(sc.matched) / sc.true_count : 0.0);
        recall += b;
        std::snprintf(b, sizeof b, "%s%d", sep, alarmed);
        alarms += b;
        std::snprintf(b, sizeof b, "%s%.3f", sep, total / runs);
        time += b;
      }
      if (s < 0)
        std::printf("| none | %d | %d | - | - | %s | %s |\n", n, runs, alarms.c_str(),
                    time.c_str());
      else
        std::printf("| %s | %d | %d | %s | %s | - | %s |\n", scenarios[s].name, n, runs,
                    precision.c_str(), recall.c_str(), time.c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n");
}

// ---- 3. Public series ----

void public_series(const std::string& dir) {
  std::printf("### Public series (R datasets)\n\n");
  std::printf(
      "| series | n | default: change points (first year of each new segment) | "
      "penalty source | lag-one rank autocorrelation, factor | dependence none | "
      "old selection |\n");
  std::printf("|---|---:|---|---|---|---|---|\n");
  for (const char* name : {"nile", "lakehuron"}) {
    const vorbr_bench::TimeValueSeries s =
        vorbr_bench::read_time_value_csv(dir + "/" + name + ".csv");
    if (s.x.empty()) {
      std::printf("| %s | - | %s/%s.csv not found | | | |\n", name, dir.c_str(), name);
      continue;
    }
    vorbr::Options o;
    o.threads = 1;
    const vorbr::Result r = vorbr::detect(s.x, o);
    o.dependence = VORBR_DEPENDENCE_NONE;
    const vorbr::Result independent = vorbr::detect(s.x, o);
    auto years = [&](const vorbr::Result& res) {
      std::string out;
      if (res.outcome == vorbr::Outcome::changes)
        for (int p : res.change_points)
          out += (out.empty() ? "" : ", ") + std::to_string(static_cast<int>(s.t[p - 1]));
      return out.empty() ? std::string("no change point") : out;
    };
    std::string old;
    for (int p : old_changes(s.x))
      old += (old.empty() ? "" : ", ") + std::to_string(static_cast<int>(s.t[p - 1]));
    std::printf("| %s | %zu | %s | %s | %.2f, %.2f | %s | %s |\n", name, s.x.size(),
                years(r).c_str(), r.penalty_source.c_str(), r.autocorrelation, r.dependence_factor,
                years(independent).c_str(), old.empty() ? "no change point" : old.c_str());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  bool quick = false;
  std::string only;
  std::vector<int> short_sizes;
  unsigned seed = 1;
  int max_n = INT_MAX;
  int screen_runs = 0;  // --only share: 4000 unless given
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--quick"))
      quick = true;
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(argv[i], "--max-n") && i + 1 < argc)
      max_n = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--screen-runs") && i + 1 < argc)
      screen_runs = std::max(0, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--short-sizes") && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) {
        const int n = std::atoi(item.c_str());
        if (n < 10) {
          std::fprintf(stderr, "--short-sizes: %s is not a length of at least 10\n", item.c_str());
          return 2;
        }
        short_sizes.push_back(n);
      }
    } else {
      std::fprintf(
          stderr,
          "usage: vorbr_accuracy [--threads N] [--quick] [--only "
          "null|changes|placement|data|long|few|many|alarms|share|short] [--short-sizes N,N,...] "
          "[--seed S] [--screen-runs N] [--max-n N]\n");
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  std::printf("vorbr %s; %d threads, one series each%s.\n\n", vorbr_version(), threads,
              quick ? "; quick" : "");
  if (only.empty() || only == "null") false_alarms(threads, quick);
  if (only.empty() || only == "changes") changes(threads, quick);
  if (only.empty() || only == "changes" || only == "placement") screen_placement(threads, quick);
  if (only.empty() || only == "data") public_series(VORBR_BENCH_DATA);
  if (only.empty() || only == "long") long_false_alarms(threads, quick);
  // The many-changes table first: it holds the cells the defaults are
  // judged by, and the few-changes table beside it takes as long.
  if (only.empty() || only == "many") many_changes(threads, quick, max_n);
  if (only.empty() || only == "many" || only == "few") few_changes(threads, quick, max_n);
  if (only.empty() || only == "alarms") change_free_alarms(threads, quick, seed);
  if (only == "share") screen_share_alarms(threads, seed, screen_runs > 0 ? screen_runs : 4000);
  if (only.empty() || only == "short") short_series(threads, quick, short_sizes);
  std::printf("(%.0f s)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

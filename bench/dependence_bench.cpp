// Serial dependence, old beside new in one run, as Markdown tables:
//  1. the dependence estimate: bias and spread of the rank autocorrelation
//     the selection reads its table with (within the segments of its
//     liberal segmentation), beside the whole series', on AR(1) noise with
//     and without level shifts and outliers, and on MA(1) noise;
//  2. false alarms at alpha = 0.05 on change-free series: AR(1) with
//     normal, t(3) and exponential innovations, with 5% outliers, and
//     MA(1), new (the AR(1)
//     table read at the estimate) beside old (the previous default: the
//     independent table's statistic divided by (1 + rho) / (1 - rho),
//     rho from lag-one and lag-two rank differences of the whole series),
//     with the observations declared independent beside, for both;
//  3. power: changes found within 5 positions under AR(1) noise, new
//     beside old, with the false alarms of the same noise beside, and the
//     old at equal size (its penalty scaled to the new's false alarms);
//     2 and 3 also on long series (and the screen from n = 1000), new
//     beside the factor the AR(1) rows replace there (--only long: these
//     alone);
//  4. public series that ship with R and its Debian packages
//     (bench/data/*.csv, written by bench/data/export.R), each with what a
//     statistician expects of it, written down before the first run; the
//     monthly ones also with each month's mean removed, as a user would.
// The old selection is emulated here from its parts: its estimate (the
// trimmed means of squared rank differences, written out below) and its
// table's 0.05 column at the lengths used (copied below), on the path the
// library reports, rounds as it made them.
//
// Series run in parallel, one per thread, the library single-threaded on
// each, so the figures do not depend on the thread count.
//
// With --previous LIB, "old" is instead the default call of another build
// of the library (LIB: its libvorbr.so, say main before a table was made
// again), run on the same series in the same process: the previous table
// beside the new, same seeds, one run.
//
// Usage: vorbr_dependence_bench [--threads N] [--runs R]
//                               [--only estimate|null|memory|power|long|data]
//                               [--rows NAME,...]  (false-alarm rows by noise name,
//                                                  long series' too)
//                               [--previous LIB]
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ranks/library_ranks.hpp"
#include "selection/dependence.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "series.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using Rng = std::mt19937_64;

// Hands out the indexes 0 to count - 1 through one shared counter, so a thread that draws quick
// series simply takes more of them. Bodies run at the same time and in no fixed order: each must
// write only to slots that belong to its own index and seed its own generator from that index. A
// count of 0 runs no body.
void parallel_for(int count, int threads, const std::function<void(int)>& body) {
  std::atomic<int> next{0};
  std::vector<std::thread> team;
  for (int t = 0; t < std::max(1, threads); ++t)
    team.emplace_back([&] {
      // fetch_add returns the value before the increment, so no two threads get the same index.
      // Each thread stops at its first index at or past count, which leaves the counter above
      // count at the end.
      for (int i; (i = next.fetch_add(1)) < count;) body(i);
    });
  // The body and the counter are captured by reference, so the threads must be joined before this
  // frame ends; after the joins the caller may read the slots without locks.
  for (auto& t : team) t.join();
}

// ---- Noise ----

enum class Innovation { normal, t3, exponential };

// One centred draw. The normal and the exponential kind have variance 1, which the callers'
// marginal sd 1 / sqrt(1 - a * a) relies on; t(3) has variance 3 and is not rescaled.
double innovation(Rng& g, Innovation kind) {
  // Made anew on each call, so a second normal value that the distribution may hold back is
  // dropped with it, and the result depends on nothing but the state of g.
  std::normal_distribution<double> z;
  switch (kind) {
    case Innovation::t3: {
      std::chi_squared_distribution<double> chi(3.0);
      return z(g) / std::sqrt(chi(g) / 3.0);
    }
    case Innovation::exponential:
      // An exponential with rate 1 has mean 1; taking 1 off centres it, so the AR(1) built from it
      // has mean zero but stays skewed.
      return std::exponential_distribution<double>(1.0)(g) - 1.0;
    case Innovation::normal:
      break;
  }
  return z(g);
}

// AR(1) with coefficient a (burn-in 200), or MA(1) x_t = e_t + theta e_{t-1}.
std::vector<double> ar1(Rng& g, int n, double a, Innovation kind = Innovation::normal) {
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = 0;
  // The recursion starts from 0, not from the stationary law. After the 200 discarded steps the
  // start weighs a^200, about 3.5e-5 at a = 0.95, so the kept values have practically the
  // stationary variance from the first one on.
  for (int i = -200; i < n; ++i) {
    v = a * v + innovation(g, kind);
    if (i >= 0) x[static_cast<std::size_t>(i)] = v;
  }
  return x;
}

// Variance 1 + theta^2 and correlation theta / (1 + theta^2) at lag one, zero beyond: for theta =
// 0.8 that is 1.64 and 0.488.
std::vector<double> ma1(Rng& g, int n, double theta) {
  std::vector<double> x(static_cast<std::size_t>(n));
  // One innovation is drawn before the series begins, so that x[0] already has two terms and the
  // same variance as the rest.
  double last = innovation(g, Innovation::normal);
  for (double& xi : x) {
    const double e = innovation(g, Innovation::normal);
    xi = e + theta * last;
    last = e;
  }
  return x;
}

// Fractionally integrated noise, ARFIMA(0, d, 0), 0 < d < 0.5, exactly
// Gaussian by circulant embedding (Davies and Harte): the autocovariances
// g_k = g_{k-1} (k - 1 + d) / (k - d) laid on a circle of 2m >= 2n points,
// whose eigenvalues are nonnegative for these d; one FFT a series.
using Complex = std::complex<double>;

// In-place radix-2 transform with the minus sign in the exponent and no scaling; the callers put
// the 1 / (2m) into their weights. The length must be a power of two, since the halving below
// relies on it.
void fft(std::vector<Complex>& a) {
  const std::size_t m = a.size();
  // Puts the entries in bit-reversed order. j counts along with i but carries from the top bit
  // down: for m = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j exchanges each pair
  // once; without that test the second visit would undo the first.
  for (std::size_t i = 1, j = 0; i < m; ++i) {
    std::size_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Merges blocks of len / 2 into blocks of len, from pairs up to the whole array.
  for (std::size_t len = 2; len <= m; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    for (std::size_t i = 0; i < m; i += len)
      for (std::size_t k = 0; k < len / 2; ++k) {
        // The twiddle factor is computed afresh for each k instead of by repeated multiplication,
        // so rounding errors do not build up along a long block.
        const Complex w = std::polar(1.0, angle * static_cast<double>(k));
        // Both inputs are read into u and v first, because the two assignments below overwrite
        // them.
        const Complex u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
  }
}

// The constructor does the part that depends only on n and d, and draw() turns it into a series
// with one more transform. draw() changes no member, so threads may share one object as long as
// each brings its own generator.
class FractionalNoise {
 public:
  FractionalNoise(int n, double d) : n_(n) {
    // Rounds n up to a power of two for fft(): n = 300 gives m = 512 and a circle of 1024 points.
    std::size_t m = 1;
    while (m < static_cast<std::size_t>(n)) m <<= 1;
    std::vector<double> g(m + 1);
    // Starting at 1 makes the marginal variance 1. The recurrence then gives g[1] = d / (1 - d),
    // so 0.667 for d = 0.4, and later terms fall off slowly.
    g[0] = 1.0;
    for (std::size_t k = 1; k <= m; ++k)
      g[k] = g[k - 1] * (static_cast<double>(k) - 1 + d) / (static_cast<double>(k) - d);
    std::vector<Complex> c(2 * m);
    for (std::size_t k = 0; k <= m; ++k) c[k] = g[k];
    // The second half mirrors the first, so the circle is symmetric and its transform, the
    // eigenvalues, is real up to rounding. That is why only the real part is read below.
    for (std::size_t k = m + 1; k < 2 * m; ++k) c[k] = g[2 * m - k];
    fft(c);
    root_.resize(2 * m);
    // The clamp removes tiny negative values left by rounding, which would turn the root into NaN.
    // Dividing by 2m makes the squared weights add up to the circle's entry 0, that is to a
    // variance of 1.
    for (std::size_t k = 0; k < 2 * m; ++k)
      root_[k] = std::sqrt(std::max(0.0, c[k].real()) / static_cast<double>(2 * m));
  }
  std::vector<double> draw(Rng& g) const {
    const std::size_t big = root_.size(), m = big / 2;
    std::normal_distribution<double> z;
    std::vector<Complex> w(big);
    // Entries 0 and m are their own mirror images on the circle, so they must be real for the
    // transform to come out real; they take one normal draw each at full weight.
    w[0] = root_[0] * z(g);
    w[m] = root_[m] * z(g);
    for (std::size_t k = 1; k < m; ++k) {
      // Two separate initialisers fix the order of the two draws. As arguments of one call they
      // could be evaluated in either order, and the same seed could then give different series.
      const double re = z(g), im = z(g);
      // Real and imaginary part each have variance 1, so dividing by sqrt(2) gives the entry the
      // expected squared size root_[k]^2, the same as the real entries at 0 and m.
      w[k] = root_[k] * Complex(re, im) / std::sqrt(2.0);
      // The conjugate at the mirrored index makes the spectrum Hermitian, so the imaginary parts
      // cancel in the transform.
      w[big - k] = std::conj(w[k]);
    }
    fft(w);
    std::vector<double> x(static_cast<std::size_t>(n_));
    // Only the first n_ of the 2m points are kept. Their lags stay below m, where the circle holds
    // the wanted autocovariances; further round, the lags would wrap.
    for (int t = 0; t < n_; ++t)
      x[static_cast<std::size_t>(t)] = w[static_cast<std::size_t>(t)].real();
    return x;
  }

 private:
  int n_;
  // Square root of the eigenvalue over 2m for each frequency; its length, 2m, is the circle's size
  // that draw() works with.
  std::vector<double> root_;
};

// Each observation, with probability share, moved by size either way.
void add_outliers(Rng& g, std::vector<double>& x, double share, double size) {
  // One uniform decides whether an observation moves, and a second one is drawn for the sign only
  // if it does. With share 0 the first is never below the bound, so the series stays as it was.
  std::uniform_real_distribution<double> u(0, 1);
  for (double& xi : x)
    if (u(g) < share) xi += (u(g) < 0.5 ? -1 : 1) * size;
}

// ---- The previous build, when one is named ----

// Another build's C interface, loaded with its symbols kept to itself.
class PreviousBuild {
 public:
  explicit PreviousBuild(const char* path) : path_(path) {
    // RTLD_NOW resolves the functions at load, so an incomplete library fails here and not in the
    // middle of a table. RTLD_LOCAL keeps its names out of later lookups, since this program links
    // functions of the same names. The library stays loaded, as the stored pointers need.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) fail(dlerror());
    init_ = reinterpret_cast<decltype(init_)>(symbol(lib, "vorbr_options_init"));
    detect_ = reinterpret_cast<decltype(detect_)>(symbol(lib, "vorbr_detect"));
    free_ = reinterpret_cast<decltype(free_)>(symbol(lib, "vorbr_result_free"));
    count_ = reinterpret_cast<decltype(count_)>(symbol(lib, "vorbr_result_change_count"));
    points_ = reinterpret_cast<decltype(points_)>(symbol(lib, "vorbr_result_change_points"));
    version_ = reinterpret_cast<decltype(version_)>(symbol(lib, "vorbr_version"));
  }
  // Its default call's change points, one thread, as run() calls the new.
  std::vector<int> answer(const std::vector<double>& x, bool independent,
                          int candidates = VORBR_CANDIDATES_AUTO) const {
    // The struct is laid out by the header this program is built with, while the other build fills
    // and reads it, so the two must agree on that layout.
    vorbr_options o;
    // Defaults come from the other build's own initialiser and must be set before the fields
    // below, or they would overwrite them.
    init_(&o);
    o.threads = 1;
    o.candidates = candidates;
    if (independent) o.dependence = VORBR_DEPENDENCE_NONE;
    vorbr_result* r = nullptr;
    // No explicit candidate list is passed (null and 0), so the candidates field decides. The
    // error argument is null as well, so only the status is looked at.
    if (detect_(x.data(), x.size(), nullptr, 0, &o, &r, nullptr) != VORBR_OK)
      fail("a call of the previous build failed");
    const int* p = points_(r);
    // The points are copied out before the result is freed, because p comes from that result.
    std::vector<int> out(p, p + count_(r));
    free_(r);
    return out;
  }
  const char* path() const { return path_; }
  const char* version() const { return version_(); }

 private:
  // Ends the whole process with status 1, also when a worker thread calls it: a table with missing
  // answers would look like one with fewer alarms.
  [[noreturn]] static void fail(const char* what) {
    std::fprintf(stderr, "vorbr_dependence_bench: %s\n", what);
    std::exit(1);
  }
  // A missing function is fatal, so after the constructor the pointers can be called without
  // tests.
  static void* symbol(void* lib, const char* name) {
    void* f = dlsym(lib, name);
    if (f == nullptr) fail(dlerror());
    return f;
  }
  const char* path_;
  // The constructor casts each looked-up address to the type declared here, and no compiler checks
  // it against the library. A signature that differs from the loaded build's C interface would
  // show only as undefined behaviour at the call.
  void (*init_)(vorbr_options*) = nullptr;
  vorbr_status (*detect_)(const double*, size_t, const int*, size_t, const vorbr_options*,
                          vorbr_result**, vorbr_error*) = nullptr;
  void (*free_)(vorbr_result*) = nullptr;
  size_t (*count_)(const vorbr_result*) = nullptr;
  const int* (*points_)(const vorbr_result*) = nullptr;
  const char* (*version_)() = nullptr;
};

// Null means that the old answers are emulated. Set once in main() before the first worker thread
// starts and only read afterwards, so it needs no lock; it points into a local of main() that
// outlives the tables.
const PreviousBuild* g_previous = nullptr;

// ---- The old selection, from its parts ----

// Its estimate: rho = m2 / m1 - 1, m_j the mean of the squared lag-j rank
// differences within segments without their largest tenth, clamped to
// [0, 0.95]; below 30 observations 0.
double old_rho(const std::vector<int>& rnk, int n, const std::vector<int>& change_points) {
  // Ranks are 1-based (rnk[0] is not read), and change_points holds the first position of each new
  // segment in ascending order. An empty list treats the series as one segment.
  if (n < 30) return 0.0;
  double mean[2] = {0, 0};
  for (int lag = 1; lag <= 2; ++lag) {
    std::vector<double> squares;
    std::size_t next = 0;
    int start = 1;
    for (int t = 2; t <= n; ++t) {
      while (next < change_points.size() && change_points[next] <= t) start = change_points[next++];
      // start is the first position of the segment that t lies in, so pairs across a change are
      // left out; a level shift would otherwise inflate the differences. With a change at 5 and
      // lag 2, t = 5 and 6 are skipped and t = 7 pairs with 5.
      if (t - lag >= start) {
        const double d = rnk[t] - rnk[t - lag];
        squares.push_back(d * d);
      }
    }
    std::sort(squares.begin(), squares.end());
    // Drops the largest tenth, rounded up: of 99 squares 10 go and 89 stay. A single square is
    // dropped altogether, and an empty list stays empty; both give keep = 0 and end in the next
    // line.
    const std::size_t keep = squares.size() - (squares.size() * 10 + 99) / 100;
    if (keep == 0) return 0.0;
    double sum = 0;
    for (std::size_t i = 0; i < keep; ++i) sum += squares[i];
    mean[lag - 1] = sum / keep;
  }
  // Written as a negation so that NaN is caught together with 0; the division below needs a
  // positive denominator.
  if (!(mean[0] > 0)) return 0.0;
  // With autocorrelations rho and rho^2 at lags one and two, the ratio is (1 - rho^2) / (1 - rho)
  // = 1 + rho, so taking 1 off leaves rho. For 0.6 this is 0.64 / 0.4 - 1 = 0.6.
  return std::clamp(mean[1] / mean[0] - 1.0, 0.0, 0.95);
}

// Variance inflation of a mean under AR(1) noise: 1 at rho = 0, 3 at 0.5, and 39 at 0.95, the
// largest value old_rho() returns. rho must stay below 1.
double old_factor(double rho) { return (1 + rho) / (1 - rho); }

// Its table's 0.05 column (n T, every position up to 2000, the screen
// above), at the lengths used here; between them linear in ln n.
double old_table(int n) {
  // n must lie from 50 to 10000, as no entries bracket a length outside that range; a new length
  // in the tables below may need a new entry here. The map is built once, at the first call, which
  // the language makes thread-safe.
  static const std::map<int, double> column = {
      {50, 15.3724851}, {100, 17.8260788},  {200, 20.5500575}, {300, 22.5829555},
      {500, 24.056651}, {1000, 26.6301927}, {10000, 29.975534}};
  auto hi = column.lower_bound(n);
  if (hi->first == n) return hi->second;
  auto lo = std::prev(hi);
  // For n = 400, between 300 and 500, w = ln(4/3) / ln(5/3) = 0.563, which gives 22.583 + 0.563 *
  // 1.474 = 23.41.
  const double w =
      (std::log(n) - std::log(lo->first)) / (std::log(hi->first) - std::log(lo->first));
  return lo->second + w * (hi->second - lo->second);
}

// A detection together with the ranks of the same series, so that the old rule and the factor rule
// can be worked out from the new call's path without running the search again.
struct Call {
  vorbr::Result result;
  std::vector<int> ranks;  // [1..n]
};

// The detection runs on one thread because parallel_for() already keeps the cores busy with whole
// series. Both arguments after x change only the named option; the rest stays at the library's
// default.
Call run(const std::vector<double>& x, bool independent, int candidates = VORBR_CANDIDATES_AUTO) {
  vorbr::Options o;
  o.threads = 1;
  o.candidates = candidates;
  if (independent) o.dependence = VORBR_DEPENDENCE_NONE;
  Call c{vorbr::detect(x, o), std::vector<int>(x.size() + 1)};
  // The estimators need the ranks, so they are computed here with the library's own function. It
  // fills positions 1 to n, hence the extra element in the vector.
  vorbr::engine::rank_with_random_ties(x.data(), static_cast<int>(x.size()), c.ranks);
  return c;
}

// The path is indexed by the number of changes, and its costs in that order are what
// null_statistic() takes. factor_decision() applies the same function to the same costs, so old
// and factor decisions compare the same number with different bounds.
double statistic(const vorbr::Result& r) {
  std::vector<double> total;
  for (const auto& step : r.path) total.push_back(step.cost);
  return vorbr::engine::null_statistic(total);
}

// The old answer on the new call's path: decide with the whole series'
// factor, then pick with the factor measured within the answer's
// segments, at most three rounds; scale multiplies its penalty (1: as it
// was).
std::vector<int> old_answer(const Call& c, bool independent, double scale = 1.0) {
  const int n = static_cast<int>(c.ranks.size()) - 1;
  // The table holds n times the penalty, so it is divided by n here: for n = 400 and scale 1,
  // 23.41 / 400 = 0.0585 per change.
  const double beta = scale * old_table(n) / n;
  double factor = independent ? 1.0 : old_factor(old_rho(c.ranks, n, {}));
  // The gate: the series counts as changed only if the statistic, deflated by the whole series'
  // factor, is strictly above the penalty. The negated form also sends NaN to "no change".
  if (!(statistic(c.result) / factor > beta)) return {};
  std::vector<double> total;
  for (const auto& step : c.result.path) total.push_back(step.cost);
  // The path is built once from the costs; the rounds below only ask it for different penalties,
  // so no round repeats the search.
  const vorbr::engine::PenaltyPath path(total);
  std::vector<int> points;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      // Round 0 uses the whole series' factor. Further rounds make sense only if there are
      // segments to measure within and a factor that may change; declared independent, it stays 1.
      if (independent || points.empty()) break;
      factor = old_factor(old_rho(c.ranks, n, points));
    }
    const int k = path.pick(beta * factor);
    // pick() returns a number of changes that is also the index into the path, 0 standing for
    // none.
    std::vector<int> picked = k > 0 ? c.result.path[k].change_points : std::vector<int>{};
    // The same points as in the round before would give the same factor and the same pick again,
    // so the loop may stop early.
    const bool stands = round > 0 && picked == points;
    points = std::move(picked);
    if (stands) break;
  }
  return points;
}

// The scale of the old penalty above which the old answers "no change".
double old_level(const Call& c) {
  const int n = static_cast<int>(c.ranks.size()) - 1;
  // Solves the first test of old_answer() for its scale: the test passes just when this level is
  // above the scale. A level of 2 means that the series passes until the penalty is doubled.
  // power_table() uses this to match false alarms.
  return statistic(c.result) / old_factor(old_rho(c.ranks, n, {})) / (old_table(n) / n);
}

// The fallback the AR(1) rows replace where they reach (on main before
// them, every screen n below 3000 and above 10^5): the independent
// table's penalty times (1 + rho) / (1 - rho), rho the estimate the
// selection reads (within its liberal segmentation). Decides on the new
// call's path; a change is then placed by the library at that penalty
// (one round), so that its locations are refined as the default's are.
struct FactorAnswer {
  bool change = false;
  // Per change and already multiplied by the dependence factor. It is filled in when change is
  // false too, but factor_answer() uses it only after a change was decided.
  double penalty = 0.0;
};

// candidates must be the value that run() was given for c. The path's costs depend on the
// positions searched, and a penalty for another rule would not belong to them.
FactorAnswer factor_decision(const Call& c, int candidates) {
  const int n = static_cast<int>(c.ranks.size()) - 1;
  vorbr::engine::CandidateRule rule;
  // Resolves the automatic choice by the library's own limit, so this stays in step when the limit
  // moves. A value other than the screen is treated as automatic.
  rule.kind = candidates == VORBR_CANDIDATES_SCREEN ? vorbr::engine::CandidateKind::screen
              : static_cast<std::size_t>(n) <= vorbr_auto_all_limit()
                  ? vorbr::engine::CandidateKind::all
                  : vorbr::engine::CandidateKind::multiscale;
  std::vector<double> total;
  for (const auto& step : c.result.path) total.push_back(step.cost);
  std::vector<double> first = total;
  // Keeps at most ten entries, that is 0 to 9 changes. It is a prefix of the path, so the index
  // picked from it is valid in the full path too.
  first.resize(std::min<std::size_t>(first.size(), 10));
  const int kl = vorbr::engine::PenaltyPath(first).pick(
      vorbr::engine::liberal_penalty(n, rule, c.result.min_size));
  const std::vector<int> liberal =
      kl > 0 ? c.result.path[static_cast<std::size_t>(kl)].change_points : std::vector<int>{};
  // The ranks are compared within the liberal segments, so real level shifts do not pass for
  // dependence. Too many segments cost little here, while a missed one would raise the estimate.
  const double phi = vorbr::engine::estimate_dependence(c.ranks.data(), n, liberal).factor;
  FactorAnswer out;
  out.penalty = vorbr::engine::table_penalty(n, rule, c.result.min_size, 0.05).per_change * phi;
  // Decides on the full path's costs, not on the ten-entry prefix, which served only to find the
  // segments for the estimate.
  out.change = vorbr::engine::null_statistic(total) > out.penalty;
  return out;
}

// Runs a second detection at the fixed penalty, but only after a change was decided, so series
// without one cost nothing more.
std::vector<int> factor_answer(const std::vector<double>& x, const Call& c, int candidates) {
  const FactorAnswer d = factor_decision(c, candidates);
  if (!d.change) return {};
  vorbr::Options o;
  o.threads = 1;
  o.candidates = candidates;
  o.selection = VORBR_SELECT_PENALTY;
  o.penalty = d.penalty;
  return vorbr::detect(x, o).change_points;
}

// ---- 1. The estimate ----

void estimate_table(int threads, int runs) {
  std::printf("### The dependence estimate: mean (sd) of the rank autocorrelation\n\n");
  std::printf(
      "Read by the selection within the segments of its liberal segmentation (the independent\n"
      "penalty at 0.05, at most 9 changes): new, (P - M) / (P + M), P and M the means of the\n"
      "squared sums and differences of consecutive centred ranks without their largest tenth\n"
      "(a correlation from two robust scales, which outliers barely move), beside the plain\n"
      "lag-one rank autocorrelation it replaces (within the same segments), the new on the\n"
      "whole series, and the oldest (rank differences, whole series). %d series a cell; the\n"
      "rank autocorrelation of a Gaussian AR(1) with coefficient a is (6/pi) asin(a/2).\n\n",
      runs);
  // One kind of disturbance laid over the noise: a number of level shifts, a share of outliers, or
  // skewed innovations.
  struct Contamination {
    const char* name;
    int shifts;
    double outliers;
    bool exponential = false;  // exponential innovations in place of normal ones
  };
  const Contamination kinds[] = {{"none", 0, 0},
                                 {"1 shift", 1, 0},
                                 {"5 shifts", 5, 0},
                                 {"5% outliers", 0, 0.05},
                                 {"exp innovations", 0, 0, true}};
  std::printf(
      "| n | noise | contamination | rank autocorrelation | new, within | plain, within | "
      "new, whole series | oldest |\n");
  std::printf("|---:|---|---|---:|---:|---:|---:|---:|\n");
  for (int n : {30, 100, 1000, 10000, 100000}) {
    // The longest series get a fifth of the runs but at least 20: 100 runs become 20 there, while
    // shorter lengths keep 100.
    const int r = n >= 100000 ? std::max(20, runs / 5) : runs;
    for (double a : {0.0, 0.3, 0.6, 0.8, 0.9, 0.95, -1.0}) {  // -1: MA(1) 0.8
      for (const Contamination& k : kinds) {
        // The MA(1) noise, marked by a negative a, is run only undisturbed, so it adds one row per
        // length.
        if (a < 0 && (k.shifts + k.outliers > 0 || k.exponential)) continue;
        // In the order of the printed columns: new within segments, plain within segments, new on
        // the whole series, oldest. The vectors get their full length before the threads start, so
        // each run writes to its own element and nothing reallocates.
        std::vector<double> est[4];
        for (auto& e : est) e.assign(static_cast<std::size_t>(r), 0);
        parallel_for(r, threads, [&](int i) {
          // The seed is built from the length, the coefficient, the position in kinds and the run,
          // not from the thread, so any number of threads gives the same figures. Reordering kinds
          // changes the series. The offset &k - kinds works because k is a reference into the
          // array.
          Rng g(0xe57u * 1000003u + static_cast<unsigned>(n) * 7919u +
                static_cast<unsigned>(std::lround(a * 100 + 100)) * 104729u +
                static_cast<unsigned>(&k - kinds) * 15485863u + static_cast<unsigned>(i));
          std::vector<double> x =
              a < 0 ? ma1(g, n, 0.8)
                    : ar1(g, n, a, k.exponential ? Innovation::exponential : Innovation::normal);
          // The marginal sd, in which shifts and outliers are measured: sqrt(1 + 0.8^2) for the
          // MA(1), and 1.25 for an AR(1) with a = 0.6. It holds for both innovation kinds used
          // here, as both have variance 1.
          const double sd = a < 0 ? std::sqrt(1.64) : 1.0 / std::sqrt(1.0 - a * a);
          std::uniform_real_distribution<double> u(0, 1);
          for (int s = 0; s < k.shifts; ++s) {  // 1 to 3 sd, either way, anywhere
            const int at = static_cast<int>(u(g) * n);
            const double size = (1 + 2 * u(g)) * sd * (u(g) < 0.5 ? -1 : 1);
            // A shift lasts to the end of the series, so several of them add up and the level
            // walks rather than returning to its start.
            for (int t = at; t < n; ++t) x[static_cast<std::size_t>(t)] += size;
          }
          add_outliers(g, x, k.outliers, 5 * sd);
          const Call c = run(x, false);
          const int m = static_cast<int>(x.size());
          vorbr::engine::CandidateRule rule;
          rule.kind =
              n <= 2000 ? vorbr::engine::CandidateKind::all : vorbr::engine::CandidateKind::screen;
          // The decision's estimate, as the selection takes it.
          std::vector<double> total;
          for (const auto& step : c.result.path) total.push_back(step.cost);
          total.resize(std::min<std::size_t>(total.size(), 10));
          const int kl = vorbr::engine::PenaltyPath(total).pick(
              vorbr::engine::liberal_penalty(m, rule, c.result.min_size));
          const std::vector<int> liberal =
              kl > 0 ? c.result.path[static_cast<std::size_t>(kl)].change_points
                     : std::vector<int>{};
          // The unclamped value is recorded, since a clamp would hide the spread and the bias of
          // estimates near its bounds.
          est[0][static_cast<std::size_t>(i)] =
              vorbr::engine::estimate_dependence(c.ranks.data(), m, liberal).unclamped;
          est[1][static_cast<std::size_t>(i)] =
              vorbr::engine::lag_one_autocorrelation(c.ranks.data(), m, liberal);
          est[2][static_cast<std::size_t>(i)] =
              vorbr::engine::estimate_dependence(c.ranks.data(), m, {}).unclamped;
          est[3][static_cast<std::size_t>(i)] = old_rho(c.ranks, m, {});
        });
        // For a = 0.6 this is 1.910 * asin(0.3) = 0.5819, printed as 0.581 because the text is
        // cut, not rounded. The fixed 0.47 of the MA(1) follows from the same formula with twice
        // the sine argument's half taken from its correlation 0.488.
        const double truth = a < 0 ? std::nan("") : 6 / M_PI * std::asin(a / 2);
        std::printf("| %d | %s | %s | %s |", n,
                    a < 0 ? "MA(1) 0.8" : ("AR(1) " + std::to_string(a).substr(0, 4)).c_str(),
                    k.name, a < 0 ? "0.47 (lag one)" : std::to_string(truth).substr(0, 5).c_str());
        for (const auto& e : est) {
          double s = 0, s2 = 0;
          for (double v : e) {
            s += v;
            s2 += v * v;
          }
          // The sd is taken from the mean of squares; the max keeps a difference that rounding
          // made slightly negative from becoming NaN when the estimates hardly vary.
          const double mean = s / e.size();
          std::printf(" %.3f (%.3f) |", mean,
                      std::sqrt(std::max(0.0, s2 / e.size() - mean * mean)));
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  std::printf("\n");
}

// ---- 2. False alarms ----

struct Process {
  std::string name;
  // Called from several threads at once on the same object, so it must keep no state of its own;
  // the functions below capture only their parameters, by value.
  std::function<std::vector<double>(Rng&, int)> draw;
  bool independent = false;  // also run with the observations declared independent
};

// The position in this list goes into each row's seed in null_table(). Append new noises at the
// end: one inserted earlier would change the series of the rows after it.
std::vector<Process> null_processes() {
  std::vector<Process> out;
  const std::pair<Innovation, const char*> kinds[] = {
      {Innovation::normal, "normal"}, {Innovation::t3, "t(3)"}, {Innovation::exponential, "exp"}};
  for (const auto& [kind, name] : kinds)
    for (double a : {0.0, 0.3, 0.6, 0.8, 0.9})
      out.push_back({"AR(1) " + std::to_string(a).substr(0, 3) + " " + name,
                     [a, kind](Rng& g, int n) { return ar1(g, n, a, kind); }, a == 0.0});
  out.push_back({"MA(1) 0.8 normal", [](Rng& g, int n) { return ma1(g, n, 0.8); }});
  // 5% outliers of 5 marginal sd either way, as in the estimate's table.
  for (double a : {0.3, 0.6, 0.9})
    out.push_back(
        {"AR(1) " + std::to_string(a).substr(0, 3) + " normal, 5% outliers", [a](Rng& g, int n) {
           std::vector<double> x = ar1(g, n, a);
           // The outlier size is given in marginal sd, so it grows with the coefficient: 5.24 at a
           // = 0.3 and 11.5 at a = 0.9.
           add_outliers(g, x, 0.05, 5 / std::sqrt(1 - a * a));
           return x;
         }});
  return out;
}

// --rows A,B: only the false-alarm rows whose noise names contain one of
// them (each row keeps its seeds).
std::vector<std::string> g_rows;
// A plain substring test: "AR(1) 0.3" selects that coefficient with every innovation kind and with
// outliers. With no filter each row is wanted.
bool row_wanted(const std::string& name) {
  if (g_rows.empty()) return true;
  for (const std::string& part : g_rows)
    if (name.find(part) != std::string::npos) return true;
  return false;
}

void null_table(int threads, int runs) {
  const std::vector<int> lengths = {50, 100, 200, 300, 1000, 10000};
  // Standard error of a share whose true value is 0.05: with 400 runs 0.0109, which puts the
  // printed target at 0.072.
  const double error = std::sqrt(0.05 * 0.95 / runs);
  std::printf("### False alarms at alpha = 0.05, new / old\n\n");
  std::printf(
      "Share of %d change-free series a cell with a change point; Monte Carlo error %.3f, so\n"
      "the target is at most %.3f (alpha + 2 errors). Each cell: the default, new / old; then,\n"
      "for independent noise, with the observations declared independent, new / old.\n\n",
      runs, error, 0.05 + 2 * error);
  std::printf("| noise |");
  for (int n : lengths) std::printf(" n = %d default | independent |", n);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < lengths.size(); ++i) std::printf("---:|---:|");
  std::printf("\n");
  const auto processes = null_processes();
  for (const Process& p : processes) {
    if (!row_wanted(p.name)) continue;
    std::printf("| %s |", p.name.c_str());
    for (int n : lengths) {
      // Four flags per run: new, old, then both again with independence declared. They are ints on
      // purpose of sharing: a vector<bool> packs neighbours into one word, and threads writing
      // different runs would then race.
      std::vector<int> alarms(4 * static_cast<std::size_t>(runs));
      parallel_for(runs, threads, [&](int i) {
        // The row's part of the seed is its position in the full list, so skipping rows with
        // --rows leaves the others' series unchanged.
        Rng g(0xfa15eu + static_cast<unsigned>(n) * 7919u +
              static_cast<unsigned>(&p - processes.data()) * 104729u +
              static_cast<unsigned>(i) * 31u);
        const std::vector<double> x = p.draw(g, n);
        // The emulated old rule reads its answer off this same call, so new and old are compared
        // on the same series and the same path.
        const Call c = run(x, false);
        auto* a = &alarms[4 * static_cast<std::size_t>(i)];
        a[0] = !c.result.change_points.empty();
        a[1] = g_previous ? !g_previous->answer(x, false).empty() : !old_answer(c, false).empty();
        // For the other noises the flags 2 and 3 keep their initial 0, and the column is printed
        // blank rather than as a share of zero.
        if (p.independent) {
          const Call free = run(x, true);
          a[2] = !free.result.change_points.empty();
          a[3] =
              g_previous ? !g_previous->answer(x, true).empty() : !old_answer(free, true).empty();
        }
      });
      double share[4] = {0, 0, 0, 0};
      for (int i = 0; i < runs; ++i)
        for (int j = 0; j < 4; ++j) share[j] += alarms[4 * static_cast<std::size_t>(i) + j];
      std::printf(" %.3f / %.3f |", share[0] / runs, share[1] / runs);
      if (p.independent)
        std::printf(" %.3f / %.3f |", share[2] / runs, share[3] / runs);
      else
        std::printf(" |");
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// ---- 2b. Long memory ----

bool long_memory_noted(const vorbr::Result& r) {
  // Recognises the note by a piece of its wording in penalty_source. If the library changes that
  // sentence, this must change with it, or the note column silently drops to zero.
  return r.penalty_source.find("stay above what AR(1) noise") != std::string::npos;
}

void memory_table(int threads, int runs) {
  const std::vector<int> lengths = {300, 1000, 3000, 10000};
  const double error = std::sqrt(0.05 * 0.95 / runs);
  std::printf("### Long memory: false alarms at alpha = 0.05, new / old, and the note\n\n");
  std::printf(
      "Share of %d change-free series a cell with a change point (Monte Carlo error %.3f),\n"
      "the default new / old as above; then the share whose answer carries the long-memory\n"
      "note (the rank autocorrelations at far lags stay above the AR(1)'s at the estimate).\n"
      "ARFIMA(0, d, 0) is Gaussian fractionally integrated noise (circulant embedding); the\n"
      "AR(1) and MA(1) rows show how often the note comes where an AR(1) describes the\n"
      "dependence (or over-covers it).\n\n",
      runs, error);
  struct Row {
    std::string name;
    double d;  // > 0: ARFIMA; else an AR(1) coefficient -d, or MA(1) 0.8 at d = -1
    Innovation kind;
  };
  std::vector<Row> rows;
  for (double d : {0.1, 0.2, 0.3, 0.4})
    rows.push_back({"ARFIMA d = " + std::to_string(d).substr(0, 3), d, Innovation::normal});
  const std::pair<Innovation, const char*> kinds[] = {{Innovation::normal, "normal"},
                                                      {Innovation::t3, "t(3)"}};
  for (const auto& [kind, name] : kinds)
    for (double a : {0.0, 0.3, 0.6, 0.8, 0.9})
      rows.push_back({"AR(1) " + std::to_string(a).substr(0, 3) + " " + name, -a, kind});
  // -1 is free as a mark because the AR(1) rows store minus their coefficient, at most 0.9 in
  // size. It is compared exactly below, which is sound as the value is stored and not computed.
  rows.push_back({"MA(1) 0.8 normal", -1.0, Innovation::normal});
  std::printf("| noise |");
  for (int n : lengths) std::printf(" n = %d alarms | note |", n);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < lengths.size(); ++i) std::printf("---:|---:|");
  std::printf("\n");
  for (const Row& row : rows) {
    std::printf("| %s |", row.name.c_str());
    for (int n : lengths) {
      // Built once per cell, before the threads start, because the weights depend only on n and d.
      // The workers then share it through the const draw(). It stays empty for the AR(1) and MA(1)
      // rows.
      std::optional<FractionalNoise> fractional;
      if (row.d > 0) fractional.emplace(n, row.d);
      std::vector<int> seen(3 * static_cast<std::size_t>(runs));
      parallel_for(runs, threads, [&](int i) {
        Rng g(0x10e3u + static_cast<unsigned>(n) * 7919u +
              static_cast<unsigned>(&row - rows.data()) * 104729u + static_cast<unsigned>(i) * 31u);
        // The generator object is the first choice; without it, d tells the MA(1) mark from an
        // AR(1) coefficient, whose sign is turned back here.
        const std::vector<double> x = fractional      ? fractional->draw(g)
                                      : row.d == -1.0 ? ma1(g, n, 0.8)
                                                      : ar1(g, n, -row.d, row.kind);
        const Call c = run(x, false);
        int* a = &seen[3 * static_cast<std::size_t>(i)];
        a[0] = !c.result.change_points.empty();
        a[1] = !old_answer(c, false).empty();
        a[2] = long_memory_noted(c.result);
      });
      double share[3] = {0, 0, 0};
      for (int i = 0; i < runs; ++i)
        for (int j = 0; j < 3; ++j) share[j] += seen[3 * static_cast<std::size_t>(i) + j];
      std::printf(" %.3f / %.3f | %.3f |", share[0] / runs, share[1] / runs, share[2] / runs);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// Long series and the screen's short rows: the default (the AR(1) rows
// now reach these n) beside the factor it replaces there.
void long_null_table(int threads, int runs) {
  // Sets the decision of the default against factor_decision() on the same path. The columns
  // differ in their number of series, so each header prints its own target.
  struct Length {
    int n, candidates, runs;
    const char* rule;
  };
  // The longest column gets half the runs, at least 20. With 200 series the target is 0.05 + 2 *
  // 0.0154 = 0.081, against 0.072 with 400.
  const Length lengths[] = {{1000, VORBR_CANDIDATES_SCREEN, runs, "screen"},
                            {1500, VORBR_CANDIDATES_SCREEN, runs, "screen"},
                            {2500, VORBR_CANDIDATES_SCREEN, runs, "screen"},
                            {300000, VORBR_CANDIDATES_AUTO, runs, "default"},
                            {1000000, VORBR_CANDIDATES_AUTO, std::max(20, runs / 2), "default"}};
  std::printf("### False alarms at alpha = 0.05 on long series and the screen, new / factor\n\n");
  std::printf(
      "Share of change-free series with a change point: new (the AR(1) table, which now has\n"
      "rows here) / the factor it replaces (the independent penalty times (1 + rho) / (1 - rho)\n"
      "at the same estimate). The target is alpha + 2 Monte Carlo errors, printed per column.\n\n");
  std::printf("| noise |");
  for (const Length& l : lengths)
    std::printf(" %s n = %d (%d series, target %.3f) |", l.rule, l.n, l.runs,
                0.05 + 2 * std::sqrt(0.05 * 0.95 / l.runs));
  std::printf("\n|---|");
  for (std::size_t i = 0; i < std::size(lengths); ++i) std::printf("---:|");
  std::printf("\n");
  for (double a : {0.0, 0.3, 0.6, 0.8, 0.9}) {
    char name[32];
    // Spelled as the plain normal rows of null_table(), so one --rows filter selects the matching
    // rows of both tables.
    std::snprintf(name, sizeof name, "AR(1) %.1f normal", a);
    if (!row_wanted(name)) continue;
    std::printf("| %s |", name);
    for (const Length& l : lengths) {
      std::vector<int> alarms(2 * static_cast<std::size_t>(l.runs));
      parallel_for(l.runs, threads, [&](int i) {
        Rng g(0x10e9u + static_cast<unsigned>(l.n) * 7919u +
              static_cast<unsigned>(std::lround(a * 10)) * 104729u +
              static_cast<unsigned>(i) * 31u);
        const std::vector<double> x = ar1(g, l.n, a);
        const Call c = run(x, false, l.candidates);
        alarms[2 * static_cast<std::size_t>(i)] = !c.result.change_points.empty();
        // Only the decision is needed for a false alarm, so the second detection that
        // factor_answer() would make is avoided. The rule passed is the one the call above ran
        // with.
        alarms[2 * static_cast<std::size_t>(i) + 1] = factor_decision(c, l.candidates).change;
      });
      double share[2] = {0, 0};
      for (int i = 0; i < l.runs; ++i)
        for (int j = 0; j < 2; ++j) share[j] += alarms[2 * static_cast<std::size_t>(i) + j];
      std::printf(" %.3f / %.3f |", share[0] / l.runs, share[1] / l.runs);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("\n");
}

// Each run tests one noise series twice, first as drawn and then with the shift added, so power
// and false alarms come from the same noise.
void long_power_table(int threads, int runs) {
  std::printf("### Power on long series under AR(1) noise, new / factor\n\n");
  std::printf(
      "A level shift at n/2 found within 5 positions, new / the factor the AR(1) rows replace\n"
      "(as above), beside the false alarms of the same noise without the shift; 1 marginal sd,\n"
      "and a small shift, 4 / sqrt(n_eff) sd with n_eff = n (1 - a) / (1 + a).\n\n");
  std::printf(
      "| shift (sd) | AR(1) | n | series | found, new / factor | false alarms, new / factor |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (int n : {100000, 1000000})
    for (double a : {0.5, 0.8})
      for (bool small : {false, true}) {
        // With 400 runs this is 200 series at n = 100000 and 100 at a million, but at least 20.
        const int r = std::max(20, n >= 1000000 ? runs / 4 : runs / 2);
        // The small shift shrinks with the effective length, so it stays about equally hard to
        // find: for a = 0.5 and n = 100000 it is 4 * sqrt(3 / 100000) = 0.022 sd.
        const double size = small ? 4.0 * std::sqrt((1 + a) / ((1 - a) * n)) : 1.0;
        std::vector<double> found(2 * static_cast<std::size_t>(r)), alarm(found.size());
        parallel_for(r, threads, [&](int i) {
          Rng g(0x7a11u + static_cast<unsigned>(n) * 7919u +
                static_cast<unsigned>(std::lround(a * 10)) * 104729u + (small ? 15485863u : 0u) +
                static_cast<unsigned>(i));
          std::vector<double> x = ar1(g, n, a);
          // Must run before the shift is added below, as x is changed in place.
          const Call null = run(x, false);
          alarm[2 * static_cast<std::size_t>(i)] = !null.result.change_points.empty();
          alarm[2 * static_cast<std::size_t>(i) + 1] =
              factor_decision(null, VORBR_CANDIDATES_AUTO).change;
          const double sd = 1.0 / std::sqrt(1.0 - a * a);
          // The shift begins at the 0-based index n / 2, so the first observation of the new
          // segment is n / 2 + 1 in the library's 1-based positions, the value the check below
          // compares with.
          for (std::size_t t = x.size() / 2; t < x.size(); ++t) x[t] += size * sd;
          const Call c = run(x, false);
          const std::vector<int> answers[2] = {c.result.change_points,
                                               factor_answer(x, c, VORBR_CANDIDATES_AUTO)};
          for (int j = 0; j < 2; ++j)
            found[2 * static_cast<std::size_t>(i) + j] =
                std::any_of(answers[j].begin(), answers[j].end(),
                            [n](int p) { return std::abs(p - (n / 2 + 1)) <= 5; });
        });
        double f[2] = {0, 0}, al[2] = {0, 0};
        for (int i = 0; i < r; ++i)
          for (int j = 0; j < 2; ++j) {
            f[j] += found[2 * static_cast<std::size_t>(i) + j];
            al[j] += alarm[2 * static_cast<std::size_t>(i) + j];
          }
        std::printf("| %.3g | %.1f | %d | %d | %.3f / %.3f | %.3f / %.3f |\n", size, a, n, r,
                    f[0] / r, f[1] / r, al[0] / r, al[1] / r);
        std::fflush(stdout);
      }
  std::printf("\n");
}

// ---- 3. Power ----

void power_table(int threads, int runs) {
  std::printf("### Power under AR(1) noise, new / old\n\n");
  std::printf(
      "Share of %d series a cell in which each true change is found within 5 positions (for\n"
      "three changes: the share of the changes found), beside the false alarms of the same\n"
      "noise without the change; error at most %.3f. \"Old at the new's false alarms\": the old\n"
      "with its penalty scaled so that its false alarms on the same change-free series are\n"
      "the new's (power at equal size).\n\n",
      runs, std::sqrt(0.25 / runs));
  // One row of the table: the noise, the change laid over it and where a correct answer lies.
  // truth must match what add does, in 1-based positions.
  struct Cell {
    const char* change;
    double a;
    int n;
    std::function<void(std::vector<double>&, double)> add;  // sd: marginal sd of the noise
    std::vector<int> truth;                                 // first observations of new segments
  };
  auto shift = [](double size) {
    // size is captured by value, because the returned function is stored in a cell and outlives
    // this call.
    return [size](std::vector<double>& x, double sd) {
      for (std::size_t t = x.size() / 2; t < x.size(); ++t) x[t] += size * sd;
    };
  };
  std::vector<Cell> cells;
  for (double size : {1.0, 2.0})
    for (double a : {0.5, 0.8})
      for (int n : {200, 400})
        cells.push_back(
            {size == 1 ? "level shift 1 sd" : "level shift 2 sd", a, n, shift(size), {n / 2 + 1}});
  for (int n : {200, 400})
    cells.push_back({"spread 2x",
                     0.5,
                     n,
                     [](std::vector<double>& x, double) {
                       // The noise has mean zero, so doubling the second half changes its spread
                       // and leaves its level alone; the sd argument is not needed.
                       for (std::size_t t = x.size() / 2; t < x.size(); ++t) x[t] *= 2;
                     },
                     {n / 2 + 1}});
  for (int n : {200, 400})
    cells.push_back({"three shifts of 2 sd",
                     0.6,
                     n,
                     [](std::vector<double>& x, double sd) {
                       const std::size_t m = x.size();
                       // The level runs 0, 2, 0, 2 sd over the four quarters, which makes three
                       // changes: for n = 200 at 51, 101 and 151.
                       for (std::size_t t = 0; t < m; ++t)
                         x[t] += ((t >= m / 4 && t < m / 2) || t >= 3 * m / 4 ? 2 : 0) * sd;
                     },
                     {n / 4 + 1, n / 2 + 1, 3 * n / 4 + 1}});
  std::printf(
      "| change | AR(1) | n | found, new / old | false alarms, new / old | old at the new's false "
      "alarms: found |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const Cell& cell : cells) {
    std::vector<double> found(2 * static_cast<std::size_t>(runs)), alarm(found.size());
    std::vector<double> level(static_cast<std::size_t>(runs));
    // Keeps the calls on the changed series, so the second pass can ask the old rule again at
    // another scale without a new search.
    std::vector<Call> changed(static_cast<std::size_t>(runs));
    parallel_for(runs, threads, [&](int i) {
      Rng g(0x90e3u + static_cast<unsigned>(cell.n) * 7919u +
            static_cast<unsigned>(&cell - cells.data()) * 104729u + static_cast<unsigned>(i));
      std::vector<double> x = ar1(g, cell.n, cell.a);
      const Call null = run(x, false);
      alarm[2 * static_cast<std::size_t>(i)] = !null.result.change_points.empty();
      alarm[2 * static_cast<std::size_t>(i) + 1] =
          g_previous ? !g_previous->answer(x, false).empty() : !old_answer(null, false).empty();
      // Recorded on the change-free series, before the change is added: the levels decide which
      // scale gives the old rule the new one's false alarms.
      level[static_cast<std::size_t>(i)] = old_level(null);
      cell.add(x, 1.0 / std::sqrt(1.0 - cell.a * cell.a));
      Call& c = changed[static_cast<std::size_t>(i)];
      c = run(x, false);
      const std::vector<int> answers[2] = {
          c.result.change_points, g_previous ? g_previous->answer(x, false) : old_answer(c, false)};
      for (int j = 0; j < 2; ++j) {
        int hits = 0;
        for (int t : cell.truth)
          hits += std::any_of(answers[j].begin(), answers[j].end(),
                              [t](int p) { return std::abs(p - t) <= 5; });
        // A share and not a flag: two of three changes found count 0.667. The true changes lie at
        // least 50 apart, so one reported point cannot count for two of them.
        found[2 * static_cast<std::size_t>(i) + j] = static_cast<double>(hits) / cell.truth.size();
      }
    });
    double f[2] = {0, 0}, a[2] = {0, 0};
    for (int i = 0; i < runs; ++i)
      for (int j = 0; j < 2; ++j) {
        f[j] += found[2 * static_cast<std::size_t>(i) + j];
        a[j] += alarm[2 * static_cast<std::size_t>(i) + j];
      }
    // The old's scale at which as many change-free series alarm as the new's.
    std::sort(level.begin(), level.end(), std::greater<>());
    const auto alarms = static_cast<std::size_t>(std::lround(a[0]));
    // With levels in descending order, the entry at index alarms has exactly that many above it,
    // barring ties: with 20 alarms in 400 series the scale is the 21st largest level, and 20
    // series pass the old test. If every series alarmed there is no such entry, and a tiny
    // positive scale lets the old one alarm freely too.
    const double scale = alarms < level.size() ? std::max(level[alarms], 1e-9) : 1e-9;
    std::vector<double> equal(static_cast<std::size_t>(runs));
    // The second pass has to wait for the whole first one, since the scale depends on the alarms
    // and levels of all runs.
    parallel_for(runs, threads, [&](int i) {
      const std::vector<int> answer =
          old_answer(changed[static_cast<std::size_t>(i)], false, scale);
      int hits = 0;
      for (int t : cell.truth)
        hits +=
            std::any_of(answer.begin(), answer.end(), [t](int p) { return std::abs(p - t) <= 5; });
      equal[static_cast<std::size_t>(i)] = static_cast<double>(hits) / cell.truth.size();
    });
    double e = 0;
    for (double v : equal) e += v;
    // (The equal-size column is the emulated old's, whatever --previous says.)
    std::printf("| %s | %.1f | %d | %.3f / %.3f | %.3f / %.3f | %.3f |\n", cell.change, cell.a,
                cell.n, f[0] / runs, f[1] / runs, a[0] / runs, a[1] / runs, e / runs);
    std::fflush(stdout);
  }
  std::printf("\n");
}

// ---- 4. Public series ----

struct Public {
  // Base name of the CSV file in the data directory; two rows may read the same file and differ
  // only in period.
  const char* file;
  const char* name;
  // Printed as it stands into a Markdown cell, so it must not contain a vertical bar.
  const char* expected;
  int period = 0;  // > 0: each observation less the mean of its season, as a user would
};

const Public kPublic[] = {
    {"nile", "Nile, annual flow 1871-1970",
     "a drop in 1899, when the first Aswan dam was begun; no other"},
    {"lakehuron", "LakeHuron, annual level 1875-1972",
     "no abrupt change documented: a wandering, strongly autocorrelated level (usually fitted "
     "as AR(1) or AR(2) around a trend); no change, or changes read as its wandering"},
    {"ukdriverdeaths", "UKDriverDeaths, monthly 1969-1984",
     "the seat-belt law of 31 January 1983: a drop from February 1983; strong seasonality, "
     "which no AR(1) row describes; a drop around 1974 (fuel crisis) is often found too"},
    {"ukdriverdeaths", "UKDriverDeaths, monthly means removed",
     "February 1983, the seasonal dependence gone from the estimate", 12},
    {"seatbelts_drivers", "Seatbelts, drivers killed", "as UKDriverDeaths: February 1983"},
    {"seatbelts_drivers", "Seatbelts, drivers killed, monthly means removed",
     "as UKDriverDeaths with its monthly means removed", 12},
    {"seatbelts_front", "Seatbelts, front-seat passengers",
     "the law, February 1983, with a larger relative drop than drivers'"},
    {"realint", "RealInt, US real interest rate, quarterly 1961-1986",
     "the package's documented breaks in the mean, new segments from 1967 Q1, 1972 Q4 and "
     "1980 Q4, under marked autocorrelation"},
    {"grossarl_fraction", "Grossarl, share of illegitimate births 1700-1899",
     "shifts with the marriage rules of the 18th and 19th centuries: a few changes (the "
     "package's example finds several breaks)"},
    {"phillips_inflation", "PhillipsCurve, UK annual inflation 1857-1987",
     "written before the run: quiet prices to 1914; the swings of the two wars and after "
     "(1915-1921, around 1940); the high inflation of the 1970s (from about 1970); "
     "a level and spread change or two, under persistence"},
    {"usincexp_growth", "USIncExp, monthly growth of US consumer expenditure 1959-2001",
     "written before the run: the package's documented break is in a regression, not in "
     "this series' distribution; no change, or a calmer growth from the 1980s on"},
};

// A time as its series counts it: a year, a quarter or a month.
std::string label(const vorbr_bench::TimeValueSeries& s, int position) {
  // position is 1-based as the library reports it, while the times are stored from index 0.
  const double t = s.t[static_cast<std::size_t>(position - 1)];
  // The distance of the first two times tells the calendar: 1 for years, 0.25 for quarters, 0.083
  // for months. A single observation is read as yearly.
  const double step = s.t.size() > 1 ? s.t[1] - s.t[0] : 1.0;
  // The small addition keeps a January stored as 1982.9999999 from being floored into the year
  // before; its slightly negative remainder then rounds to month 0. So 1983.0833 gives 1983-02,
  // and 1972.75 gives 1972 Q4.
  const int year = static_cast<int>(std::floor(t + 1e-6));
  const double part = t - year;
  char text[32];
  if (step > 0.9)
    std::snprintf(text, sizeof text, "%d", year);
  else if (step > 0.2)
    std::snprintf(text, sizeof text, "%d Q%d", year, static_cast<int>(std::lround(part * 4)) + 1);
  else
    std::snprintf(text, sizeof text, "%d-%02d", year, static_cast<int>(std::lround(part * 12)) + 1);
  return text;
}

// Each observation less the mean of the observations of its season.
void deseason(std::vector<double>& x, int period) {
  // Seasons are counted from the first observation, so the series need not begin in January, but
  // it must have no gaps. period must be positive.
  std::vector<double> sum(static_cast<std::size_t>(period)), count(sum.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    sum[t % sum.size()] += x[t];
    ++count[t % sum.size()];
  }
  // A separate pass, because the means need the complete sums. A season without observations is
  // not divided by its zero count, as no t leads to it.
  for (std::size_t t = 0; t < x.size(); ++t) x[t] -= sum[t % sum.size()] / count[t % sum.size()];
}

void public_table(const std::string& dir) {
  std::printf("### Public series, new / old\n\n");
  std::printf(
      "The expectation was written before the first run. New: the default; old: the previous\n"
      "default, emulated; independent: the default with the observations declared\n"
      "independent.\n\n");
  std::printf(
      "| series | n | expected | new | penalty source (new) | old | independent |\n"
      "|---|---:|---|---|---|---|---|\n");
  for (const Public& p : kPublic) {
    vorbr_bench::TimeValueSeries s = vorbr_bench::read_time_value_csv(dir + "/" + p.file + ".csv");
    if (p.period > 0) deseason(s.x, p.period);
    // An empty series is reported as a row of its own, and the table goes on with the others.
    if (s.x.empty()) {
      std::printf("| %s | - | %s/%s.csv not found | | | | |\n", p.name, dir.c_str(), p.file);
      continue;
    }
    // Joins the points as calendar labels. It captures s by reference, so it belongs to this row's
    // series only.
    auto labels = [&](const std::vector<int>& points) {
      std::string out;
      for (int q : points) out += (out.empty() ? "" : ", ") + label(s, q);
      return out.empty() ? std::string("no change point") : out;
    };
    const Call c = run(s.x, false);
    const Call free = run(s.x, true);
    std::printf("| %s | %zu | %s | %s | %s | %s | %s |\n", p.name, s.x.size(), p.expected,
                labels(c.result.change_points).c_str(), c.result.penalty_source.c_str(),
                labels(g_previous ? g_previous->answer(s.x, false) : old_answer(c, false)).c_str(),
                labels(free.result.change_points).c_str());
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // hardware_concurrency() may return 0 when the number is unknown; the max turns that into one
  // thread. The default stops at 6, while --threads may ask for more.
  int threads = std::min(6, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  int runs = 400;
  std::string only;
  const char* previous = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option counts only with a value after it; as the last argument it falls through to the
    // usage text. atoi() gives 0 for text that is no number, which the bounds raise to 1 thread or
    // 20 runs.
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(20, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--previous") && i + 1 < argc)
      previous = argv[++i];
    else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      std::stringstream list(argv[++i]);
      // The list is split at commas and nothing is trimmed. An empty part, as in "A,,B", is
      // contained in every name and so selects all rows.
      for (std::string part; std::getline(list, part, ',');) g_rows.push_back(part);
    } else {
      std::fprintf(stderr,
                   "usage: vorbr_dependence_bench [--threads N] [--runs R] "
                   "[--only estimate|null|memory|power|long|data] [--rows NAME,...] "
                   "[--previous LIB]\n");
      return 2;
    }
  }
  // Held here so that the object lives until the last table is printed; g_previous points to it.
  std::optional<PreviousBuild> build;
  if (previous != nullptr) build.emplace(previous);
  g_previous = build ? &*build : nullptr;
  const auto start = std::chrono::steady_clock::now();
  std::printf("vorbr %s; %d threads, one series each; %d series a cell.\n", vorbr_version(),
              threads, runs);
  if (g_previous)
    std::printf(
        "Old: not the emulated previous default but the default call of the build at %s\n"
        "(vorbr %s), on the same series (but for the power table's equal-size column).\n",
        g_previous->path(), g_previous->version());
  std::printf("\n");
  // The long tables also answer to the name of the table they extend: "null" runs both false-alarm
  // tables, "power" both power tables, and "long" the two long ones alone. A name that matches
  // none prints just the header and the time.
  if (only.empty() || only == "null") null_table(threads, runs);
  if (only.empty() || only == "memory") memory_table(threads, runs);
  if (only.empty() || only == "null" || only == "long") long_null_table(threads, runs);
  if (only.empty() || only == "power") power_table(threads, runs);
  if (only.empty() || only == "power" || only == "long") long_power_table(threads, runs);
  if (only.empty() || only == "data") public_table(VORBR_BENCH_DATA);
  // The estimate table has the most cells, so it gets a quarter of the runs, at least 20: with the
  // default of 400 that is 100 series a cell.
  if (only.empty() || only == "estimate") estimate_table(threads, std::max(20, runs / 4));
  std::printf("(%.0f s)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

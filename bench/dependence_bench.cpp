// The serial-dependence factor at work: false alarms on change-free AR(1)
// series and detection of a level shift in AR(1) noise, with the per-change
// penalty calibrated here on iid series through the public interface alone
// (the library's own tables are not used, so the figures hold for any
// calibrated table). The selection is emulated step by step exactly as the
// library makes it: decide with the whole series' factor, then re-select
// with the factor measured within the segments of the answer.
//
// Usage: vorbr_dependence_bench [replicates]   (default 400)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "vorbr/vorbr.hpp"

namespace {

std::vector<double> ar1(int n, double phi, std::mt19937_64& rng) {
  std::normal_distribution<double> z;
  std::vector<double> x(n);
  double v = z(rng) / std::sqrt(1 - phi * phi);
  for (int i = 0; i < n; ++i) {
    v = phi * v + z(rng);
    x[i] = v;
  }
  return x;
}

// The statistic the penalty is calibrated on: max over K = 1..9 of
// (C_0 - C_K) / (K * factor), read from a call that selects nothing.
struct Null {
  double statistic;
  double factor;
};
Null null_statistic(const std::vector<double>& x) {
  vorbr::Options o;
  o.selection = VORBR_SELECT_PENALTY;
  o.penalty = 1e300;
  o.threads = 1;
  const vorbr::Result r = vorbr::detect(x, o);
  double t = 0;
  for (std::size_t k = 1; k < std::min<std::size_t>(10, r.path.size()); ++k)
    t = std::max(t, (r.path[0].cost - r.path[k].cost) / (k * r.dependence_factor));
  return {t, r.dependence_factor};
}

// The library's rounds with per-change penalty beta * factor.
std::vector<int> select(const std::vector<double>& x, double beta) {
  const Null first = null_statistic(x);
  if (!(first.statistic > beta)) return {};
  vorbr::Options o;
  o.selection = VORBR_SELECT_PENALTY;
  o.threads = 1;
  o.penalty = beta * first.factor;
  vorbr::Result r = vorbr::detect(x, o);
  for (int round = 1; round < 3 && !r.change_points.empty(); ++round) {
    o.penalty = beta * r.dependence_factor;  // measured within the answer's segments
    vorbr::Result again = vorbr::detect(x, o);
    const bool stands = again.change_points == r.change_points;
    r = std::move(again);
    if (stands) break;
  }
  return r.change_points;
}

double quantile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::ceil(p * v.size())) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 400;
  std::mt19937_64 rng(20261222);
  std::printf("false alarms at alpha = 0.05 (penalty calibrated on %d iid series per n)\n", reps);
  std::printf("%6s %8s %8s %8s %8s %8s %8s\n", "n", "beta", "iid", "ar 0.3", "ar 0.5", "ar 0.8",
              "ar 0.8*");
  for (int n : {100, 200, 400}) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) t.push_back(null_statistic(ar1(n, 0.0, rng)).statistic);
    const double beta = quantile(t, 0.95);
    std::printf("%6d %8.4f", n, beta);
    for (double phi : {0.0, 0.3, 0.5, 0.8}) {
      int alarms = 0;
      for (int i = 0; i < reps; ++i) alarms += null_statistic(ar1(n, phi, rng)).statistic > beta;
      std::printf(" %8.3f", static_cast<double>(alarms) / reps);
    }
    // Without the factor, for comparison.
    int alarms = 0;
    for (int i = 0; i < reps; ++i) {
      const std::vector<double> x = ar1(n, 0.8, rng);
      const Null s = null_statistic(x);
      alarms += s.statistic * s.factor > beta;
    }
    std::printf(" %8.3f\n", static_cast<double>(alarms) / reps);
  }
  std::printf("(ar 0.8*: the same series without the dependence factor)\n\n");

  // A shift of 2 marginal standard deviations at 201 of n = 400, AR(1) 0.5.
  {
    const int n = 400;
    const double a = 0.5;
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) t.push_back(null_statistic(ar1(n, 0.0, rng)).statistic);
    const double beta = quantile(t, 0.95);
    int found = 0, exactly_one = 0, none = 0;
    std::vector<double> errors;
    for (int i = 0; i < reps; ++i) {
      std::vector<double> x = ar1(n, a, rng);
      const double sd = 1 / std::sqrt(1 - a * a);
      for (int j = 200; j < n; ++j) x[j] += 2 * sd;
      const std::vector<int> cp = select(x, beta);
      none += cp.empty();
      exactly_one += cp.size() == 1;
      found += std::any_of(cp.begin(), cp.end(), [](int p) { return std::abs(p - 201) <= 5; });
      int nearest = n;
      for (int p : cp) nearest = std::min(nearest, std::abs(p - 201));
      if (!cp.empty()) errors.push_back(nearest);
    }
    std::printf(
        "level shift 2 sd at 201, n = 400, AR(1) 0.5: found within 5 in %.3f, "
        "exactly one change in %.3f, none in %.3f\n",
        static_cast<double>(found) / reps, static_cast<double>(exactly_one) / reps,
        static_cast<double>(none) / reps);
    if (!errors.empty())
      std::printf("distance from 201 to the nearest change point: median %.0f, 90%% %.0f\n",
                  quantile(errors, 0.5), quantile(errors, 0.9));
  }
}

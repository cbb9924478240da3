// False alarms and power of the calibrated selection on a caller's list of
// positions, the table's conservative bound (how a list was calibrated
// before) beside the call-time simulation a grid of the same positions
// gets (how it is now), in one run on the same series. Both with the
// dependence factor the library applies (the default) and with phi = 1
// (independent = TRUE). Change-free series are normal noise; the changed
// ones shift by 1 sd just after the middle.
//
// Usage: vorbr_list_calibration_bench [REPLICATES]   (default 2000)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "selection/null_calibration.hpp"
#include "vorbr/vorbr_c.h"

namespace {

using vorbr::engine::CandidateKind;
using vorbr::engine::CandidateRule;

// T over the path of a call that selects nothing, as the selection takes it.
double statistic(const std::vector<double>& x, const std::vector<int>& pos, bool adjust) {
  vorbr_options o;
  vorbr_options_init(&o);
  o.threads = 1;
  o.selection = VORBR_SELECT_PENALTY;
  o.penalty = 1e300;
  o.max_segments = vorbr::engine::null_statistic_changes + 1;
  if (!adjust) o.dependence = VORBR_DEPENDENCE_NONE;
  vorbr_result* r = nullptr;
  vorbr_error err{};
  if (vorbr_detect(x.data(), x.size(), pos.data(), pos.size(), &o, &r, &err) != VORBR_OK) {
    std::fprintf(stderr, "vorbr_detect: %s\n", err.message);
    std::exit(1);
  }
  std::vector<double> path(vorbr_result_path_length(r));
  for (std::size_t k = 0; k < path.size(); ++k) path[k] = vorbr_result_path_cost(r, k);
  const double phi = vorbr_result_dependence_factor(r);
  vorbr_result_free(r);
  return vorbr::engine::null_statistic(path, phi);
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (reps < 1) {
    std::fprintf(stderr, "usage: vorbr_list_calibration_bench [REPLICATES]\n");
    return 2;
  }
  std::printf("alpha = 0.05, min_size 5, %d series a cell (Monte Carlo error %.4f at 0.05)\n\n",
              reps, std::sqrt(0.05 * 0.95 / reps));
  std::printf(
      "| dependence | n | positions | calibration now | false alarms before / now | "
      "power before / now |\n|---|---:|---:|---|---:|---:|\n");
  for (bool adjust : {true, false}) {
    for (int n : {100, 200, 500}) {
      for (int step : {10, 25}) {
        std::vector<int> pos;
        for (int p = step + 1; p <= n; p += step) pos.push_back(p);
        const CandidateRule list{CandidateKind::list};
        const double before = vorbr::engine::table_penalty(n, list, 5, 0.05).per_change;
        const auto now = vorbr::engine::calibrated_penalty(n, list, pos, 5, 0.05, 1);
        std::mt19937_64 random(1234 + n * 7 + step);
        std::normal_distribution<double> z;
        int alarms_before = 0, alarms_now = 0, found_before = 0, found_now = 0;
        for (int i = 0; i < reps; ++i) {
          std::vector<double> x(n), y(n);
          for (int t = 0; t < n; ++t) {
            x[t] = z(random);
            y[t] = z(random) + (t >= n / 2 + 3 ? 1.0 : 0.0);
          }
          const double tx = statistic(x, pos, adjust), ty = statistic(y, pos, adjust);
          alarms_before += tx > before;
          alarms_now += tx > now.per_change;
          found_before += ty > before;
          found_now += ty > now.per_change;
        }
        const bool simulated = now.source.find("simulated") != std::string::npos;
        std::printf("| %s | %d | %zu | %s | %.3f / %.3f | %.3f / %.3f |\n",
                    adjust ? "factor" : "none", n, pos.size(), simulated ? "simulated" : "table",
                    double(alarms_before) / reps, double(alarms_now) / reps,
                    double(found_before) / reps, double(found_now) / reps);
      }
    }
  }
  return 0;
}

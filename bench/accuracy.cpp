// Accuracy of vorbr-detect's candidate modes on piecewise series with
// known change points. For each kind of change and each length it draws a
// few series, runs the detection as the tool does, and scores the change
// points found: precision and recall within a tolerance of max(5, n/100)
// positions (each true change matched at most once) and the Hausdorff
// distance between the found and the true sets (n when nothing is found).
// Prints one Markdown table per candidate mode.
//
// Usage: vorbr_accuracy [--threads N] [--quick]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "candidates.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using Rng = std::mt19937_64;

double uniform(Rng& g) { return (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0; }
double normal(Rng& g) {
  return std::sqrt(-2 * std::log(uniform(g))) * std::cos(6.283185307179586 * uniform(g));
}

// One draw from segment `k` (0, 1, 2, ...) of a scenario.
using Draw = std::function<double(Rng&, int k)>;

struct Scenario {
  const char* name;
  Draw draw;
};

const Scenario scenarios[] = {
    {"mean (shift 1.5 sd)", [](Rng& g, int k) { return (k % 2 ? 1.5 : 0.0) + normal(g); }},
    {"scale (sd 1 / 3)", [](Rng& g, int k) { return (k % 2 ? 3.0 : 1.0) * normal(g); }},
    {"shape (normal / two humps, same mean and sd)",
     [](Rng& g, int k) {
       if (k % 2 == 0) return normal(g);
       const double h = 0.9539392014169456;  // sqrt(0.91): humps at +-h with sd 0.3, variance 1
       return (uniform(g) < 0.5 ? -h : h) + 0.3 * normal(g);
     }},
    {"heavy tails (Cauchy, shift 2)",
     [](Rng& g, int k) {
       return (k % 2 ? 2.0 : 0.0) + std::tan(3.141592653589793 * (uniform(g) - 0.5));
     }},
    {"heavy ties (5 levels, shift 1.5)",
     [](Rng& g, int k) {
       return std::clamp(std::round((k % 2 ? 2.5 : 1.0) + normal(g)), 0.0, 4.0);
     }},
};

struct Case {
  std::vector<double> x;
  std::vector<int> truth;
};

// Three changes, each segment at least n/8 long.
Case make_case(const Scenario& s, std::size_t n, Rng& g) {
  Case c;
  const std::size_t least = n / 8, spare = n - 4 * least;
  std::vector<double> cut{uniform(g), uniform(g), uniform(g)};
  std::sort(cut.begin(), cut.end());
  for (int i = 0; i < 3; ++i)
    c.truth.push_back(
        static_cast<int>(1 + (i + 1) * least + static_cast<std::size_t>(cut[i] * spare)));
  int k = 0;
  for (std::size_t i = 1; i <= n; ++i) {
    while (k < 3 && static_cast<int>(i) >= c.truth[k]) ++k;
    c.x.push_back(s.draw(g, k));
  }
  return c;
}

struct Score {
  int true_count = 0, found = 0, matched = 0;
  std::vector<double> hausdorff, seconds;
};

void score(const std::vector<int>& truth, const std::vector<int>& found, std::size_t n, Score& s) {
  const int tol = static_cast<int>(std::max<std::size_t>(5, n / 100));
  std::vector<bool> used(found.size(), false);
  for (int t : truth) {
    int best = -1;
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!used[i] && std::abs(found[i] - t) <= tol &&
          (best < 0 || std::abs(found[i] - t) < std::abs(found[best] - t))) {
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      used[best] = true;
      ++s.matched;
    }
  }
  s.true_count += static_cast<int>(truth.size());
  s.found += static_cast<int>(found.size());
  double h = static_cast<double>(n);
  if (!found.empty()) {
    h = 0;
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
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

struct Mode {
  const char* name;
  std::size_t largest_n;
  std::function<vorbr::cli::CandidateSpec(std::size_t n)> spec;
};

}  // namespace

int main(int argc, char** argv) {
  int threads = 0;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--quick"))
      quick = true;
    else {
      std::fprintf(stderr, "usage: vorbr_accuracy [--threads N] [--quick]\n");
      return 2;
    }
  }
  const std::vector<std::size_t> lengths = quick
                                               ? std::vector<std::size_t>{200, 1000}
                                               : std::vector<std::size_t>{200, 1000, 10000, 100000};
  auto runs_for = [&](std::size_t n) {
    return n <= 200 ? 20 : n <= 1000 ? 10 : n <= 10000 ? 4 : 2;
  };
  const Mode modes[] = {
      {"all", vorbr::cli::every_position_limit,
       [](std::size_t) { return vorbr::cli::parse_candidate_spec("all"); }},
      {"grid:STEP, STEP = max(2, n/300)", SIZE_MAX,
       [](std::size_t n) {
         return vorbr::cli::parse_candidate_spec("grid:" +
                                                 std::to_string(std::max<std::size_t>(2, n / 300)));
       }},
      {"screen (min-size 5)", SIZE_MAX,
       [](std::size_t) { return vorbr::cli::parse_candidate_spec("screen"); }},
  };

  std::printf(
      "Tolerance max(5, n/100); three changes per series; max segments 10; threads %d (0 = "
      "all).\n\n",
      threads);
  for (const Mode& mode : modes) {
    std::printf("Candidates: %s\n\n", mode.name);
    std::printf(
        "| change | n | runs | precision | recall | Hausdorff (median) | seconds (median) |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Scenario& sc : scenarios) {
      for (std::size_t n : lengths) {
        if (n > mode.largest_n) continue;
        Score s;
        Rng g(1000003u * n + static_cast<unsigned>(&sc - scenarios));  // same series for every mode
        for (int r = 0; r < runs_for(n); ++r) {
          const Case c = make_case(sc, n, g);
          const auto start = std::chrono::steady_clock::now();
          const auto cand = vorbr::cli::make_candidates(mode.spec(n), c.x, 5);
          const vorbr::Result res =
              vorbr::detect(c.x, cand.positions, vorbr::Options::module(10, threads));
          s.seconds.push_back(
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
          score(c.truth, res.selected ? res.change_points : std::vector<int>{}, n, s);
        }
        const double precision = s.found ? static_cast<double>(s.matched) / s.found : 0.0;
        const double recall = static_cast<double>(s.matched) / s.true_count;
        std::printf("| %s | %zu | %d | %.2f | %.2f | %.0f | %.3f |\n", sc.name, n, runs_for(n),
                    precision, recall, median(s.hausdorff), median(s.seconds));
        std::fflush(stdout);
      }
    }
    std::printf("\n");
  }
  return 0;
}

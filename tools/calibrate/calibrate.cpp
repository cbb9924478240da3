// Makes the table the default selection is calibrated on
// (src/selection/null_table.inc). For each cell (candidate rule, n, min_size)
// it draws R random permutations of 1..n, the ranks of change-free data,
// runs the library on each, and records n T, where
//   T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / (K phi),
// C_K the least total cost with K change points and phi the dependence
// factor the library reports. The table holds the upper quantiles of n T
// (which grows like log n) at fixed tail probabilities.
//
// Every replicate has its own seed, derived from the cell and its index,
// and the library runs single-threaded on it, so the table does not depend
// on the thread count or on the order the work is done in.
//
// Usage: vorbr_calibrate [--threads N] [--scale F] [--max-n N] [--out FILE]
//                        [--only all|screen --keep TABLE]
//   --scale F multiplies every cell's R (F < 1 for a quick look).
//   --only RULE makes the rows of one rule again and copies the others,
//   with the lines that say how they were made, from TABLE.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "selection/null_calibration.hpp"
#include "selection/null_permutation.hpp"
#include "vorbr/vorbr_c.h"

namespace {

using vorbr::engine::NullRandom;

constexpr double kTails[] = {0.5, 0.2, 0.1, 0.05, 0.02, 0.01, 0.005, 0.001};
constexpr int kTailCount = sizeof kTails / sizeof kTails[0];
constexpr int kMaxChanges = vorbr::engine::null_statistic_changes;

struct Cell {
  int rule;  // VORBR_CANDIDATES_ALL or VORBR_CANDIDATES_SCREEN (as the library takes it)
  int n;
  int min_size;
  int replicates;
};

// Replicates by cost: the dense rule scores about n^3 / 6 grid terms per
// series (n = 2000: about a second on one core).
int replicates_all(int n) {
  if (n <= 200) return 4000;
  if (n <= 500) return 2000;
  if (n <= 1000) return 1000;
  return 600;
}

std::vector<Cell> table_cells(int max_n) {
  std::vector<Cell> cells;
  auto add = [&](int rule, int n, int min_size, int r) {
    if (n <= max_n && n >= 2 * min_size) cells.push_back({rule, n, min_size, r});
  };
  const int dense[] = {40, 50, 70, 100, 150, 200, 300, 500, 700, 1000, 1500, 2000};
  // Every position, the library's min_size: every n up to 30, then log-spaced.
  for (int n = 2; n <= 30; ++n) add(VORBR_CANDIDATES_ALL, n, vorbr_default_min_size(n), 4000);
  for (int n : dense) add(VORBR_CANDIDATES_ALL, n, vorbr_default_min_size(n), replicates_all(n));
  // Smaller min_size than the default (the default is 5 from n = 10 on).
  for (int m = 1; m <= 4; ++m) {
    for (int n = 2 * m; n <= 30; ++n)
      if (m < vorbr_default_min_size(n)) add(VORBR_CANDIDATES_ALL, n, m, 4000);
    for (int n : dense)
      add(VORBR_CANDIDATES_ALL, n, m, n <= 500 ? replicates_all(n) : replicates_all(n) / 2);
  }
  // The screen, which the library uses above vorbr_auto_all_limit().
  const int screened[] = {3000,   5000,    10000,   20000,   50000,    100000,
                          200000, 500000, 1000000, 2000000, 5000000, 10000000};
  for (int n : screened) {
    const int r = n <= 10000 ? 1000 : n <= 20000 ? 600 : n <= 50000 ? 400 : 300;
    add(VORBR_CANDIDATES_SCREEN, n, vorbr_default_min_size(n), r);
  }
  return cells;
}

struct Replicate {
  double nt = 0.0;  // n T
};

// The seeds of a cell come from the engine's own numbering of the table's
// families, not from the library's enum.
vorbr::engine::NullSeedFamily seed_family(int rule) {
  return rule == VORBR_CANDIDATES_ALL ? vorbr::engine::NullSeedFamily::table_all
                                      : vorbr::engine::NullSeedFamily::table_screen;
}

Replicate run_one(const Cell& cell, int index) {
  NullRandom random(vorbr::engine::null_seed(seed_family(cell.rule), cell.n, cell.min_size, index));
  const std::vector<int> perm = vorbr::engine::random_permutation(cell.n, random);
  const std::vector<double> x(perm.begin(), perm.end());
  vorbr_options o;
  vorbr_options_init(&o);
  o.threads = 1;
  o.candidates = cell.rule;
  o.min_size = cell.min_size;
  o.selection = VORBR_SELECT_PENALTY;
  o.penalty = 1e300;
  o.max_segments = kMaxChanges + 1;
  vorbr_result* r = nullptr;
  vorbr_error err{};
  if (vorbr_detect(x.data(), x.size(), nullptr, 0, &o, &r, &err) != VORBR_OK) {
    std::fprintf(stderr, "vorbr_calibrate: n = %d: %s\n", cell.n, err.message);
    std::exit(1);
  }
  Replicate out;
  std::vector<double> path(vorbr_result_path_length(r));
  for (std::size_t k = 0; k < path.size(); ++k) path[k] = vorbr_result_path_cost(r, k);
  if (path.empty()) {
    std::fprintf(stderr, "vorbr_calibrate: n = %d: the library reports no path\n", cell.n);
    std::exit(1);
  }
  const double phi = vorbr_result_dependence_factor(r);
  out.nt = cell.n * vorbr::engine::null_statistic(path, phi);
  vorbr_result_free(r);
  return out;
}

// The (1 - a) quantile as the inverse of the empirical distribution: the
// least value v with at most a fraction a of the replicates above it, so
// that "T > v" has false-alarm rate at most a on the sample (what matters
// where T takes few values, at small n).
double upper_quantile(std::vector<double> v, double a) {
  std::sort(v.begin(), v.end());
  const auto count = static_cast<double>(v.size());
  auto j = static_cast<std::size_t>(std::ceil((1.0 - a) * count - 1e-9));
  j = std::clamp<std::size_t>(j, 1, v.size());
  return v[j - 1];
}

const char* rule_name(int rule) { return rule == VORBR_CANDIDATES_ALL ? "all" : "screen"; }

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  double scale = 1.0;
  int max_n = std::numeric_limits<int>::max();
  std::string out_path = "null_table.inc";
  std::string command = "vorbr_calibrate";
  std::string only, keep_path;
  for (int i = 1; i < argc; ++i) {
    command += std::string(" ") + argv[i];
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = std::max(1, std::atoi(argv[++i]));
      command += std::string(" ") + argv[i];
    } else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      scale = std::atof(argv[++i]);
      command += std::string(" ") + argv[i];
    } else if (!std::strcmp(argv[i], "--max-n") && i + 1 < argc) {
      max_n = std::atoi(argv[++i]);
      command += std::string(" ") + argv[i];
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
      command += std::string(" ") + argv[i];
    } else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) {
      keep_path = argv[++i];
      command += std::string(" ") + argv[i];
    } else if (!std::strcmp(argv[i], "--out") && i + 1 < argc) {
      out_path = argv[++i];
      command += std::string(" ") + argv[i];
    } else {
      std::fprintf(stderr,
                   "usage: vorbr_calibrate [--threads N] [--scale F] [--max-n N] [--out FILE] "
                   "[--only all|screen --keep TABLE]\n");
      return 2;
    }
  }
  if (!(scale > 0)) {
    std::fprintf(stderr, "vorbr_calibrate: --scale must be positive\n");
    return 2;
  }
  if (!only.empty() && ((only != "all" && only != "screen") || keep_path.empty())) {
    std::fprintf(stderr, "vorbr_calibrate: --only takes all or screen, with --keep TABLE\n");
    return 2;
  }
  // Rows of the other rule, and how they were made, from the kept table.
  std::vector<std::string> kept_rows, kept_origin;
  bool kept_preliminary = false;
  if (!only.empty()) {
    std::ifstream in(keep_path);
    if (!in) {
      std::fprintf(stderr, "vorbr_calibrate: cannot read %s\n", keep_path.c_str());
      return 1;
    }
    const std::string mine = std::string("{NullTableRule::") + only + ",";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("    {NullTableRule::", 0) == 0) {
        if (line.find(mine) == std::string::npos) kept_rows.push_back(line);
      } else if (line.find("kNullTablePreliminary = true") != std::string::npos) {
        kept_preliminary = true;
      } else if (line.rfind("//   vorbr_calibrate", 0) == 0 || line.rfind("// (library", 0) == 0 ||
                 line.rfind("//   (", 0) == 0) {
        kept_origin.push_back(line);
      }
    }
  }
  std::vector<Cell> cells;
  for (const Cell& c : table_cells(max_n))
    if (only.empty() || only == rule_name(c.rule)) cells.push_back(c);
  for (Cell& c : cells)
    c.replicates = std::max(20, static_cast<int>(std::lround(c.replicates * scale)));

  // One task per series, the costliest first so the threads finish together.
  struct Task {
    int cell, index;
    double work;
  };
  std::vector<Task> tasks;
  double total_work = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const double n = cells[c].n;
    const double work = cells[c].rule == VORBR_CANDIDATES_ALL ? n * n * n : n * 200.0 * 200.0 * 6;
    for (int i = 0; i < cells[c].replicates; ++i) {
      tasks.push_back({static_cast<int>(c), i, work});
      total_work += work;
    }
  }
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.work > b.work; });
  std::vector<std::vector<double>> values(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c)
    values[c].resize(static_cast<std::size_t>(cells[c].replicates));

  std::atomic<std::size_t> next{0};
  std::mutex report;
  double done_work = 0;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> team;
  for (int t = 0; t < threads; ++t) {
    team.emplace_back([&] {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= tasks.size()) return;
        const Task& task = tasks[i];
        const Replicate r = run_one(cells[static_cast<std::size_t>(task.cell)], task.index);
        values[static_cast<std::size_t>(task.cell)][static_cast<std::size_t>(task.index)] = r.nt;
        std::lock_guard<std::mutex> lock(report);
        const double before = done_work / total_work;
        done_work += task.work;
        if (std::floor(before * 20) != std::floor(done_work / total_work * 20))
          std::fprintf(
              stderr, "\r%3.0f%% (%.0f s)", done_work / total_work * 100,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
    });
  }
  for (auto& t : team) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\rdone in %.0f s on %d threads\n", seconds, threads);

  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "vorbr_calibrate: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // A kept table made before the library reported its path stays marked.
  const bool stub = kept_preliminary;
  std::fprintf(out, "// Generated by tools/calibrate/calibrate.cpp; do not edit. Made with\n");
  std::fprintf(out, "//   %s\n", command.c_str());
  std::fprintf(out, "// (library %s, %.0f s on %d threads).\n", vorbr_version(), seconds, threads);
  if (!only.empty()) {
    std::fprintf(out,
                 "// That made the rows for rule %s; the others are kept from\n// %s, made with\n",
                 only.c_str(), keep_path.c_str());
    for (const std::string& line : kept_origin) std::fprintf(out, "%s\n", line.c_str());
  }
  if (stub)
    std::fprintf(out,
                 "// PRELIMINARY: rows kept from a table made before the library reported\n"
                 "// its path (C_K from its cost matrix, phi = 1). Make them again.\n");
  std::fprintf(out,
               "//\n"
               "// Each row: candidate rule, n, min_size, R replicates (random permutations\n"
               "// of 1..n, seeded from the cell), and the upper quantiles of n T at the\n"
               "// tail probabilities of kNullTails, where\n"
               "//   T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / (K phi).\n"
               "// The Monte Carlo error of the false-alarm rate at level a is\n"
               "// sqrt(a (1 - a) / R): at a = 0.05, 0.0034 for R = 4000, 0.0049 for\n"
               "// R = 2000, 0.0069 for R = 1000, 0.0089 for R = 600, 0.0126 for R = 300.\n");
  std::fprintf(out, "// clang-format off\n");
  std::fprintf(out, "constexpr bool kNullTablePreliminary = %s;\n", stub ? "true" : "false");
  std::fprintf(out, "constexpr double kNullTails[] = {");
  for (int j = 0; j < kTailCount; ++j) std::fprintf(out, "%s%g", j ? ", " : "", kTails[j]);
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr NullTableRow kNullTable[] = {\n");
  if (only == "screen")
    for (const std::string& line : kept_rows) std::fprintf(out, "%s\n", line.c_str());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    std::fprintf(out, "    {NullTableRule::%s, %d, %d, %d, {", rule_name(cell.rule), cell.n,
                 cell.min_size, cell.replicates);
    for (int j = 0; j < kTailCount; ++j)
      std::fprintf(out, "%s%.9g", j ? ", " : "", upper_quantile(values[c], kTails[j]));
    std::fprintf(out, "}},\n");
  }
  if (only == "all")
    for (const std::string& line : kept_rows) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "};\n");
  std::fprintf(out, "// clang-format on\n");
  std::fclose(out);
  std::fprintf(stderr, "wrote %zu rows to %s\n", cells.size(), out_path.c_str());
  return 0;
}

// Makes the tables the calibrated selection reads (src/selection/null_table.inc).
//
// The independent table: for each cell (candidate rule, n, min_size) it
// draws R random permutations of 1..n, the ranks of change-free
// independent data, runs the library on each with the observations
// declared independent, and records n T, where
//   T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / K,
// C_K the least total cost with K change points. The table holds the
// upper quantiles of n T (which grows like log n) at fixed tail
// probabilities.
//
// The dependent table: for each cell (rule, n, default min_size) and each
// node rho, R change-free AR(1) series with Gaussian innovations (a
// Gaussian copula: the cost sees ranks only), each run at the liberal
// penalty the selection takes its dependence estimate at, with at most 10
// segments, so the library reports T's path and the estimate rho_hat the
// selection would read the table with. Each node is placed on the
// estimate's axis at the median rho_hat of its series (so the estimate's
// bias is read away), and for each tail a its value is the quantile of
// n T at its rho times the least common factor s >= 1 such that
// T > c(rho_hat) / n, c interpolated linearly between the nodes on that
// axis, on at most a share a of the series of every node.
//
// Every replicate has its own seed, derived from the cell and its index,
// and the library runs single-threaded on it, so the tables do not depend
// on the thread count or on the order the work is done in.
//
// Usage: vorbr_calibrate [--threads N] [--scale F] [--max-n N] [--out FILE]
//                        [--only all|screen --keep TABLE]
//   --scale F multiplies every cell's R (F < 1 for a quick look).
//   --only RULE makes the rows of one rule again and copies the others,
//   with the lines that say how they were made, from TABLE.
#include <algorithm>
#include <array>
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

#include "selection/defaults.hpp"
#include "selection/null_calibration.hpp"
#include "selection/null_permutation.hpp"
#include "selection/null_table.hpp"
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
  double rho = -1.0;  // >= 0: an AR(1) cell of the dependent table
  int node = 0;       // its index among the nodes
};

// Nodes of the dependent table: steps of 0.05 from 0 to the largest
// autocorrelation the estimate reports.
std::vector<double> rho_nodes() {
  std::vector<double> nodes;
  for (int i = 0; i <= 19; ++i) nodes.push_back(i * 0.05);
  return nodes;
}

// n of the dependent table's rows: every position from the estimate's
// first n to 1000, and the screen above the automatic rule's limit.
std::vector<Cell> dependent_cells(int max_n) {
  std::vector<Cell> cells;
  const auto nodes = rho_nodes();
  auto add = [&](int rule, int n, int r) {
    if (n > max_n) return;
    for (std::size_t j = 0; j < nodes.size(); ++j)
      cells.push_back({rule, n, vorbr_default_min_size(n), r, nodes[j], static_cast<int>(j)});
  };
  for (int n : {30, 50, 100, 200, 300, 500, 1000}) add(VORBR_CANDIDATES_ALL, n, 1000);
  for (int n : {3000, 10000, 100000}) add(VORBR_CANDIDATES_SCREEN, n, 1000);
  return cells;
}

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
  const int screened[] = {3000,   5000,   10000,   20000,   50000,   100000,
                          200000, 500000, 1000000, 2000000, 5000000, 10000000};
  for (int n : screened) {
    const int r = n <= 10000 ? 1000 : n <= 20000 ? 600 : n <= 50000 ? 400 : 300;
    add(VORBR_CANDIDATES_SCREEN, n, vorbr_default_min_size(n), r);
  }
  return cells;
}

// A standard normal variate by the polar method: only IEEE arithmetic,
// sqrt and log, so the series are the same with any compiler.
double normal(NullRandom& random) {
  for (;;) {
    const double u = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double v = 2.0 * (static_cast<double>(random.next() >> 11) * 0x1.0p-53) - 1.0;
    const double s = u * u + v * v;
    if (s > 0.0 && s < 1.0) return u * std::sqrt(-2.0 * std::log(s) / s);
  }
}

// A change-free AR(1) series started in its stationary law.
std::vector<double> ar1_series(int n, double rho, NullRandom& random) {
  std::vector<double> x(static_cast<std::size_t>(n));
  double v = normal(random) / std::sqrt(1.0 - rho * rho);
  for (double& xi : x) {
    xi = v;
    v = rho * v + normal(random);
  }
  return x;
}

// The seeds of a cell come from the engine's own numbering of the table's
// families, not from the library's enum.
vorbr::engine::NullSeedFamily seed_family(const Cell& cell) {
  using vorbr::engine::NullSeedFamily;
  if (cell.rho >= 0)
    return cell.rule == VORBR_CANDIDATES_ALL ? NullSeedFamily::table_ar1_all
                                             : NullSeedFamily::table_ar1_screen;
  return cell.rule == VORBR_CANDIDATES_ALL ? NullSeedFamily::table_all
                                           : NullSeedFamily::table_screen;
}

struct Replicate {
  double nt = 0.0;   // n T
  double rho = 0.0;  // the estimate the selection reads the table with
};

// liberal: the per-change penalty of the dependence estimate's
// segmentation (dependent cells only).
Replicate run_one(const Cell& cell, int index, double liberal) {
  std::vector<double> x;
  if (cell.rho < 0) {
    NullRandom random(vorbr::engine::null_seed(seed_family(cell), cell.n, cell.min_size, index));
    const std::vector<int> perm = vorbr::engine::random_permutation(cell.n, random);
    x.assign(perm.begin(), perm.end());
  } else {
    // The node's index beside min_size, in the same field of the seed.
    NullRandom random(
        vorbr::engine::null_seed(seed_family(cell), cell.n, cell.min_size * 64 + cell.node, index));
    x = ar1_series(cell.n, cell.rho, random);
  }
  vorbr_options o;
  vorbr_options_init(&o);
  o.threads = 1;
  o.candidates = cell.rule;
  o.min_size = cell.min_size;
  o.selection = VORBR_SELECT_PENALTY;
  o.penalty = cell.rho < 0 ? 1e300 : liberal;
  o.dependence = cell.rho < 0 ? VORBR_DEPENDENCE_NONE : VORBR_DEPENDENCE_ADJUST;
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
  out.nt = cell.n * vorbr::engine::null_statistic(path);
  out.rho = vorbr_result_autocorrelation(r);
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

vorbr::engine::CandidateRule engine_rule(int rule) {
  vorbr::engine::CandidateRule r;
  r.kind = rule == VORBR_CANDIDATES_ALL ? vorbr::engine::CandidateKind::all
                                        : vorbr::engine::CandidateKind::screen;
  return r;
}

const char* rule_name(int rule) { return rule == VORBR_CANDIDATES_ALL ? "all" : "screen"; }

// Where the nodes sit on the estimate's axis: the median rho_hat of each
// node's series, made to rise strictly (rows[j]: node j's replicates).
std::vector<double> estimate_axis(const std::vector<std::vector<Replicate>>& rows) {
  std::vector<double> axis;
  for (const auto& row : rows) {
    std::vector<double> rho;
    for (const Replicate& r : row) rho.push_back(r.rho);
    double v = upper_quantile(rho, 0.5);
    if (!axis.empty()) v = std::max(v, axis.back() + 0.001);
    axis.push_back(v);
  }
  return axis;
}

// The dependent table's values for one tail a at the nodes of one cell:
// the quantile of n T at each node's true rho (made to rise with rho),
// all scaled by the least common factor s >= 1 under which the series of
// every node exceed the values, read at their rho_hat on the estimate's
// axis, at most a share a of the time.
std::vector<double> dependent_values(const std::vector<std::vector<Replicate>>& rows,
                                     const std::vector<double>& axis, double a) {
  const std::size_t m = rows.size();
  std::vector<double> base(m);
  for (std::size_t j = 0; j < m; ++j) {
    std::vector<double> nt;
    for (const Replicate& r : rows[j]) nt.push_back(r.nt);
    base[j] = upper_quantile(nt, a);
    if (j > 0) base[j] = std::max(base[j], base[j - 1]);
  }
  std::vector<double> c = base;
  auto read = [&](double rho) {  // as the library interpolates
    if (rho <= axis.front()) return c.front();
    if (rho >= axis.back()) return c.back();
    std::size_t j = 0;
    while (j + 2 < m && rho >= axis[j + 1]) ++j;
    const double w = (rho - axis[j]) / (axis[j + 1] - axis[j]);
    return c[j] + w * (c[j + 1] - c[j]);
  };
  auto within = [&](std::size_t j) {
    std::size_t count = 0;
    for (const Replicate& r : rows[j]) count += r.nt > read(r.rho);
    return count <=
           static_cast<std::size_t>(std::floor(a * static_cast<double>(rows[j].size()) + 1e-9));
  };
  auto all_within = [&] {
    for (std::size_t j = 0; j < m; ++j)
      if (!within(j)) return false;
    return true;
  };
  // The least factor f >= 1 with ok() once every value is from * f.
  auto least_factor = [&](const std::vector<double>& from, const auto& ok) {
    auto scale_to = [&](double f) {
      for (std::size_t j = 0; j < m; ++j) c[j] = from[j] * f;
    };
    scale_to(1.0);
    if (ok()) return 1.0;
    double lo = 1.0, hi = 2.0;
    scale_to(hi);
    while (!ok()) {
      lo = hi;
      scale_to(hi *= 2);
    }
    for (int step = 0; step < 50; ++step) {
      const double mid = 0.5 * (lo + hi);
      scale_to(mid);
      (ok() ? hi : lo) = mid;
    }
    return hi;
  };
  // Each node's own factor, then each value scaled by the largest factor
  // of the nodes within two steps (whose series read it most), then one
  // common factor for what is left.
  std::vector<double> own(m), scaled(m);
  for (std::size_t j = 0; j < m; ++j) own[j] = least_factor(base, [&] { return within(j); });
  for (std::size_t k = 0; k < m; ++k) {
    double f = 1.0;
    for (std::size_t j = k >= 2 ? k - 2 : 0; j < std::min(m, k + 3); ++j) f = std::max(f, own[j]);
    scaled[k] = base[k] * f;
    if (k > 0) scaled[k] = std::max(scaled[k], scaled[k - 1]);
  }
  const double common = least_factor(scaled, all_within);
  for (std::size_t j = 0; j < m; ++j) c[j] = scaled[j] * common;
  if (std::getenv("VORBR_CALIBRATE_TRACE") != nullptr) {
    std::fprintf(stderr, "a = %g: common %.3f, own", a, common);
    for (double f : own) std::fprintf(stderr, " %.2f", f);
    std::fprintf(stderr, "\n");
  }
  return c;
}

// A value as the table prints it, read back as the compiler reads it.
double printed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return std::strtod(text, nullptr);
}

// A row line of the independent table read back (rows kept by --only).
bool parse_row(const std::string& line, vorbr::engine::NullTableRow& row) {
  char rule[16] = {};
  double* q = row.q;
  const int got = std::sscanf(
      line.c_str(),
      " {NullTableRule::%15[a-z], %d, %d, %d, {%lf, %lf, %lf, %lf, %lf, %lf, %lf, %lf}}", rule,
      &row.n, &row.min_size, &row.replicates, q, q + 1, q + 2, q + 3, q + 4, q + 5, q + 6, q + 7);
  row.rule = std::strcmp(rule, "all") == 0 ? vorbr::engine::NullTableRule::all
                                           : vorbr::engine::NullTableRule::screen;
  return got == 12;
}

// Runs the tasks of cells on the team, costliest first, into values.
double run_tasks(const std::vector<Cell>& cells, const std::vector<double>& liberal, int threads,
                 std::vector<std::vector<Replicate>>& values, const char* what) {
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
  values.assign(cells.size(), {});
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
        const auto c = static_cast<std::size_t>(task.cell);
        const Replicate r = run_one(cells[c], task.index, liberal[c]);
        values[c][static_cast<std::size_t>(task.index)] = r;
        std::lock_guard<std::mutex> lock(report);
        const double before = done_work / total_work;
        done_work += task.work;
        if (std::floor(before * 20) != std::floor(done_work / total_work * 20))
          std::fprintf(
              stderr, "\r%s: %3.0f%% (%.0f s)", what, done_work / total_work * 100,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
    });
  }
  for (auto& t : team) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "\r%s: done in %.0f s on %d threads\n", what, seconds, threads);
  return seconds;
}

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
  std::vector<std::string> kept_rows, kept_dependent, kept_origin;
  std::vector<vorbr::engine::NullTableRow> rows;  // the independent table, as printed
  bool kept_preliminary = false;
  if (!only.empty()) {
    std::ifstream in(keep_path);
    if (!in) {
      std::fprintf(stderr, "vorbr_calibrate: cannot read %s\n", keep_path.c_str());
      return 1;
    }
    const std::string mine = std::string("{NullTableRule::") + only + ",";
    bool dependent = false;
    for (std::string line; std::getline(in, line);) {
      if (line.find("DependentTableRow kDependentTable") != std::string::npos) dependent = true;
      if (line.rfind("    {NullTableRule::", 0) == 0) {
        if (line.find(mine) != std::string::npos) continue;
        if (dependent) {
          kept_dependent.push_back(line);
        } else {
          kept_rows.push_back(line);
          vorbr::engine::NullTableRow row{};
          if (!parse_row(line, row)) {
            std::fprintf(stderr, "vorbr_calibrate: cannot read the row %s\n", line.c_str());
            return 1;
          }
          rows.push_back(row);
        }
      } else if (line.find("kNullTablePreliminary = true") != std::string::npos) {
        kept_preliminary = true;
      } else if (line.rfind("//   vorbr_calibrate", 0) == 0 || line.rfind("// (library", 0) == 0 ||
                 line.rfind("//   (", 0) == 0) {
        kept_origin.push_back(line);
      }
    }
  }
  auto chosen = [&](const Cell& c) { return only.empty() || only == rule_name(c.rule); };
  std::vector<Cell> cells, dependent;
  for (const Cell& c : table_cells(max_n))
    if (chosen(c)) cells.push_back(c);
  for (const Cell& c : dependent_cells(max_n))
    if (chosen(c)) dependent.push_back(c);
  for (std::vector<Cell>* set : {&cells, &dependent})
    for (Cell& c : *set)
      c.replicates = std::max(20, static_cast<int>(std::lround(c.replicates * scale)));

  std::vector<std::vector<Replicate>> values, dependent_values_of;
  const double seconds_independent =
      run_tasks(cells, std::vector<double>(cells.size(), 0.0), threads, values, "independent");
  // The independent rows as the library will read them, for the liberal
  // penalty of the dependent cells.
  std::vector<std::array<double, kTailCount>> quantiles(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c) {
    std::vector<double> nt;
    for (const Replicate& r : values[c]) nt.push_back(r.nt);
    vorbr::engine::NullTableRow row{};
    row.rule = cells[c].rule == VORBR_CANDIDATES_ALL ? vorbr::engine::NullTableRule::all
                                                     : vorbr::engine::NullTableRule::screen;
    row.n = cells[c].n;
    row.min_size = cells[c].min_size;
    row.replicates = cells[c].replicates;
    for (int j = 0; j < kTailCount; ++j) {
      quantiles[c][j] = upper_quantile(nt, kTails[j]);
      row.q[j] = printed(quantiles[c][j]);
    }
    rows.push_back(row);
  }
  std::vector<double> liberal(dependent.size());
  for (std::size_t c = 0; c < dependent.size(); ++c)
    liberal[c] = vorbr::engine::liberal_penalty(
        rows, dependent[c].n, engine_rule(dependent[c].rule), dependent[c].min_size);
  const double seconds_dependent =
      dependent.empty() ? 0.0
                        : run_tasks(dependent, liberal, threads, dependent_values_of, "dependent");
  const double seconds = seconds_independent + seconds_dependent;
  std::fprintf(stderr, "done in %.0f s on %d threads\n", seconds, threads);

  // The dependent values, cell by cell (rule, n): the nodes together.
  const std::size_t nodes = rho_nodes().size();
  std::vector<std::array<double, kTailCount>> dependent_rows(dependent.size());
  std::vector<double> axis_of(dependent.size());
  for (std::size_t first = 0; first < dependent.size(); first += nodes) {
    std::vector<std::vector<Replicate>> family(dependent_values_of.begin() + first,
                                               dependent_values_of.begin() + first + nodes);
    const std::vector<double> axis = estimate_axis(family);
    for (std::size_t k = 0; k < nodes; ++k) axis_of[first + k] = printed(axis[k]);
    for (int j = 0; j < kTailCount; ++j) {
      const std::vector<double> c = dependent_values(family, axis, kTails[j]);
      for (std::size_t k = 0; k < nodes; ++k) dependent_rows[first + k][j] = c[k];
    }
    // Columns in order: a smaller tail never has a smaller value.
    for (std::size_t k = 0; k < nodes; ++k)
      for (int j = 1; j < kTailCount; ++j)
        dependent_rows[first + k][j] =
            std::max(dependent_rows[first + k][j], dependent_rows[first + k][j - 1]);
  }

  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "vorbr_calibrate: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // A kept table made before the library reported its path stays marked.
  const bool stub = kept_preliminary;
  std::fprintf(out, "// Generated by tools/calibrate/calibrate.cpp; do not edit. Made with\n");
  std::fprintf(out, "//   %s\n", command.c_str());
  std::fprintf(out, "// (library %s, %.0f s on %d threads: %.0f s independent, %.0f s AR(1)).\n",
               vorbr_version(), seconds, threads, seconds_independent, seconds_dependent);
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
               "// kNullTable, each row: candidate rule, n, min_size, R replicates (random\n"
               "// permutations of 1..n, seeded from the cell), and the upper quantiles of\n"
               "// n T at the tail probabilities of kNullTails, where\n"
               "//   T = max over K = 1..min(9, Kmax) of (C_0 - C_K) / K.\n"
               "// kDependentTable, each row: rule, n, min_size, rho, the median estimate\n"
               "// of the rank autocorrelation on R change-free AR(1) series with that\n"
               "// coefficient (the node's place on the estimate's axis), R, and at each\n"
               "// tail n times the penalty that the series of every node exceed at most\n"
               "// that often when it is read at their estimate, linearly between nodes.\n"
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
      std::fprintf(out, "%s%.9g", j ? ", " : "", quantiles[c][j]);
    std::fprintf(out, "}},\n");
  }
  if (only == "all")
    for (const std::string& line : kept_rows) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr DependentTableRow kDependentTable[] = {\n");
  if (only == "screen")
    for (const std::string& line : kept_dependent) std::fprintf(out, "%s\n", line.c_str());
  for (std::size_t c = 0; c < dependent.size(); ++c) {
    const Cell& cell = dependent[c];
    std::fprintf(out, "    {NullTableRule::%s, %d, %d, %.2f, %.9g, %d, {", rule_name(cell.rule),
                 cell.n, cell.min_size, cell.rho, axis_of[c], cell.replicates);
    for (int j = 0; j < kTailCount; ++j)
      std::fprintf(out, "%s%.9g", j ? ", " : "", dependent_rows[c][j]);
    std::fprintf(out, "}},\n");
  }
  if (only == "all")
    for (const std::string& line : kept_dependent) std::fprintf(out, "%s\n", line.c_str());
  if (dependent.empty() && kept_dependent.empty())
    std::fprintf(out, "    {NullTableRule::all, 0, 0, 0.0, 0.0, 0, {}},  // none\n");
  std::fprintf(out, "};\n");
  std::fprintf(out, "// clang-format on\n");
  std::fclose(out);
  std::fprintf(stderr, "wrote %zu + %zu rows to %s\n", cells.size(), dependent.size(),
               out_path.c_str());
  return 0;
}

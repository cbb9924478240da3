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
//                        [--only all|screen] [--part independent|ar1]
//                        [--n N1,N2,...] [--keep TABLE] [--cache DIR [--verify K]]
//   --scale F multiplies every cell's R (F < 1 for a quick look).
//   --only RULE, --part TABLE and --n LIST make again only the rows of
//   that rule, of that table (the permutations' or the AR(1) one) and at
//   those n (together: the rows that meet all three), and copy the others,
//   with the lines that say how they were made, from TABLE. The AR(1)
//   rows are read with the estimator, so after a change to it
//   `--part ar1 --keep src/selection/null_table.inc` makes them again.
//   --cache DIR keeps each AR(1) run's n T and change points in DIR and
//   reads those it holds instead of running them, so that a remake after
//   a change to the estimator takes minutes, and an interrupted one goes
//   on where it stopped. The table is the same with or without it.
//   --verify K runs the first K cached replicates of every cell again and
//   stops if any differs (a cache made by another library).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ranks/library_ranks.hpp"
#include "selection/defaults.hpp"
#include "selection/dependence.hpp"
#include "selection/null_ar1.hpp"
#include "selection/null_ar1_values.hpp"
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
  int node = 0;       // its node's seed index
  vorbr::engine::Innovations family = vorbr::engine::Innovations::normal;  // AR(1) cells
};

using vorbr::engine::Innovations;

const char* family_name(Innovations f) {
  return f == Innovations::normal ? "normal" : f == Innovations::exponential ? "exponential" : "t3";
}

// "normal,exponential" as families, in that order; empty on a bad list.
std::vector<Innovations> parse_families(const std::string& text) {
  std::vector<Innovations> out;
  std::istringstream words(text);
  for (std::string word; std::getline(words, word, ',');) {
    Innovations f{};
    if (word == "normal")
      f = Innovations::normal;
    else if (word == "exponential")
      f = Innovations::exponential;
    else if (word == "t3")
      f = Innovations::student_t3;
    else
      return {};
    if (std::find(out.begin(), out.end(), f) != out.end()) return {};
    out.push_back(f);
  }
  return out;
}

// Nodes of the dependent table: steps of 0.05 from 0 to the largest
// autocorrelation the estimate reports, and half steps from 0.85, where
// the quantile climbs fastest. Each node keeps its own seed index (the
// 0.05 steps 0..19, the half steps 24 and 25: the step check's half nodes
// take 20..22), so adding a node leaves the others' series as they were.
struct Node {
  double rho;
  int seed_index;
};
std::vector<Node> rho_nodes() {
  std::vector<Node> nodes;
  for (int i = 0; i <= 19; ++i) {
    nodes.push_back({i * 0.05, i});
    if (i == 17) nodes.push_back({0.875, 24});
    if (i == 18) nodes.push_back({0.925, 25});
  }
  return nodes;
}

// n of the dependent table's rows: every position from the estimate's
// first n to 1000, and the screen from 1000 (where the automatic rule may
// switch to it) to 10^5. Beyond, the selection carries the ratio of the
// two tables at the last rows on (a row at 3e5 read a ratio at or below
// 10^5's at every node, so that rule is the more cautious, and it saves a
// tenth of the run).
std::vector<Cell> dependent_cells(int max_n) {
  std::vector<Cell> cells;
  const auto nodes = rho_nodes();
  auto add = [&](int rule, int n, int r) {
    if (n > max_n) return;
    for (const Node& node : nodes)
      cells.push_back({rule, n, vorbr_default_min_size(n), r, node.rho, node.seed_index});
  };
  for (int n : {30, 50, 100, 200, 300, 500, 1000}) add(VORBR_CANDIDATES_ALL, n, 1000);
  for (int n : {1000, 1500, 2000, 2500, 3000, 10000, 100000}) add(VORBR_CANDIDATES_SCREEN, n, 1000);
  return cells;
}

// A family other than normal only has to hold under the values the
// normal family's quantiles give (scaled), so it takes fewer series where
// they cost most per row: 400 a node on the screen below 10^4 (n = 1000
// to 3000, about a second a series at 3000), else as many as the normal.
int family_replicates(const Cell& cell) {
  if (cell.family == Innovations::normal) return cell.replicates;
  if (cell.rule == VORBR_CANDIDATES_SCREEN && cell.n < 10000) return std::min(cell.replicates, 400);
  return cell.replicates;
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
  const int screened[] = {1000,  1500,   2000,   2500,   3000,    5000,    10000,   20000,
                          50000, 100000, 200000, 500000, 1000000, 2000000, 5000000, 10000000};
  for (int n : screened) {
    const int r = n <= 10000 ? 1000 : n <= 20000 ? 600 : n <= 50000 ? 400 : 300;
    add(VORBR_CANDIDATES_SCREEN, n, vorbr_default_min_size(n), r);
  }
  return cells;
}

// The seeds of a cell come from the engine's own numbering of the table's
// families, not from the library's enum.
vorbr::engine::NullSeedFamily seed_family(const Cell& cell) {
  using vorbr::engine::NullSeedFamily;
  const bool all = cell.rule == VORBR_CANDIDATES_ALL;
  if (cell.rho >= 0 && cell.family == Innovations::exponential)
    return all ? NullSeedFamily::table_ar1_exponential_all
               : NullSeedFamily::table_ar1_exponential_screen;
  if (cell.rho >= 0 && cell.family == Innovations::student_t3)
    return all ? NullSeedFamily::table_ar1_t3_all : NullSeedFamily::table_ar1_t3_screen;
  if (cell.rho >= 0) return all ? NullSeedFamily::table_ar1_all : NullSeedFamily::table_ar1_screen;
  return cell.rule == VORBR_CANDIDATES_ALL ? NullSeedFamily::table_all
                                           : NullSeedFamily::table_screen;
}

struct Replicate {
  double nt = 0.0;   // n T
  double rho = 0.0;  // the estimate the selection reads the table with
  // The library's own estimate, for the runs made now (NaN: read from
  // the cache), to check the tool's estimate against it.
  double library_rho = std::numeric_limits<double>::quiet_NaN();
  std::vector<int> change_points;  // of the liberal segmentation (dependent cells)
};

// A replicate's series, made again from its seed.
std::vector<double> cell_series(const Cell& cell, int index) {
  std::vector<double> x;
  if (cell.rho < 0) {
    NullRandom random(vorbr::engine::null_seed(seed_family(cell), cell.n, cell.min_size, index));
    const std::vector<int> perm = vorbr::engine::random_permutation(cell.n, random);
    x.assign(perm.begin(), perm.end());
  } else {
    // The node's index beside min_size, in the same field of the seed.
    NullRandom random(
        vorbr::engine::null_seed(seed_family(cell), cell.n, cell.min_size * 64 + cell.node, index));
    x = vorbr::engine::null_ar1_series(cell.n, cell.rho, random, cell.family);
  }
  return x;
}

// The dependence estimate of a dependent replicate, within its liberal
// segmentation, as the library takes it: the series made again from its
// seed and ranked as the library ranks it. So n T and the change points
// (which the estimator does not touch) are all a cache needs to hold.
double tool_estimate(const Cell& cell, int index, const std::vector<int>& change_points) {
  const std::vector<double> x = cell_series(cell, index);
  std::vector<int> rnk(x.size() + 1);
  vorbr::engine::rank_with_random_ties(x.data(), cell.n, rnk, 1);
  return vorbr::engine::estimate_dependence(rnk.data(), cell.n, change_points).autocorrelation;
}

// liberal: the per-change penalty of the dependence estimate's
// segmentation (dependent cells only).
Replicate run_one(const Cell& cell, int index, double liberal) {
  const std::vector<double> x = cell_series(cell, index);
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
  out.library_rho = out.rho;
  if (cell.rho >= 0) {
    const int* cp = vorbr_result_change_points(r);
    out.change_points.assign(cp, cp + vorbr_result_change_count(r));
  }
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
// the quantile of n T at each node's true rho in the first family (made
// to rise with rho), scaled as ar1_node_values scales them, so that at
// most a share a of every family's series of every node exceed them,
// read at their rho_hat on the estimate's axis.
std::vector<double> dependent_values(
    const std::vector<std::vector<std::vector<Replicate>>>& by_family,
    const std::vector<double>& axis, double a) {
  const std::vector<std::vector<Replicate>>& rows = by_family.front();
  const std::size_t m = rows.size();
  std::vector<double> base(m);
  for (std::size_t j = 0; j < m; ++j) {
    std::vector<double> nt;
    for (const Replicate& r : rows[j]) nt.push_back(r.nt);
    base[j] = upper_quantile(nt, a);
    if (j > 0) base[j] = std::max(base[j], base[j - 1]);
  }
  std::vector<vorbr::engine::NodeSeries> families(by_family.size());
  for (std::size_t f = 0; f < by_family.size(); ++f)
    for (const auto& node : by_family[f]) {
      families[f].nt.emplace_back();
      families[f].estimate.emplace_back();
      for (const Replicate& r : node) {
        families[f].nt.back().push_back(r.nt);
        families[f].estimate.back().push_back(r.rho);
      }
    }
  vorbr::engine::NodeValuesRule rule;
  rule.allowed = [a](std::size_t series) {
    return static_cast<std::size_t>(std::floor(a * static_cast<double>(series) + 1e-9));
  };
  // The nodes within two steps read a value most.
  rule.neighbourhood = 2;
  const auto values = vorbr::engine::ar1_node_values(families, axis, base, rule);
  if (!values) {
    std::fprintf(stderr, "vorbr_calibrate: no factor up to 1e6 keeps the nodes at a = %g\n", a);
    std::exit(1);
  }
  if (std::getenv("VORBR_CALIBRATE_TRACE") != nullptr) {
    std::fprintf(stderr, "a = %g: common %.3f, own", a, values->common);
    for (double f : values->own) std::fprintf(stderr, " %.2f", f);
    std::fprintf(stderr, "\n");
  }
  return values->values;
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

// A directory of the dependent replicates already run: a file a cell and
// a line a replicate, "index liberal nT k cp_1 .. cp_k" with the doubles
// in hex so that they read back to the bit, appended as each run ends.
// An interrupted remake goes on where it stopped, and a new estimator
// needs no run at all: the series is made again from its seed and the
// estimate taken within the cached change points. A line whose liberal
// penalty is not the cell's (the independent table changed) is not used.
class ReplicateCache {
 public:
  explicit ReplicateCache(std::string dir) : dir_(std::move(dir)) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) {
      std::fprintf(stderr, "vorbr_calibrate: cannot make %s: %s\n", dir_.c_str(),
                   ec.message().c_str());
      std::exit(1);
    }
  }
  ReplicateCache(const ReplicateCache&) = delete;
  ReplicateCache& operator=(const ReplicateCache&) = delete;
  ~ReplicateCache() {
    for (auto& [key, file] : open_) std::fclose(file);
  }

  // Fills the replicates of cell the file holds; have[i] marks them.
  std::size_t load(const Cell& cell, double liberal, std::vector<Replicate>& values,
                   std::vector<char>& have) const {
    std::ifstream in(path(cell));
    std::size_t found = 0;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      int index = -1, k = -1;
      std::string lib_text, nt_text;
      if (!(fields >> index >> lib_text >> nt_text >> k) || index < 0 ||
          index >= static_cast<int>(values.size()) || k < 0 || k > kMaxChanges)
        continue;
      if (std::strtod(lib_text.c_str(), nullptr) != liberal) continue;
      Replicate r;
      r.nt = std::strtod(nt_text.c_str(), nullptr);
      bool whole = true;
      for (int j = 0; j < k; ++j) {
        int cp = 0;
        if (!(fields >> cp) || cp < 2 || cp > cell.n) whole = false;
        r.change_points.push_back(cp);
      }
      std::string rest;
      if (!whole || (fields >> rest)) continue;  // a line cut short or garbled
      if (!have[index]) ++found;
      have[index] = 1;
      values[index] = std::move(r);
    }
    return found;
  }

  // Call with the team's lock held.
  void append(const Cell& cell, int index, double liberal, const Replicate& r) {
    const std::string p = path(cell);
    std::FILE*& file = open_[p];
    if (file == nullptr && (file = std::fopen(p.c_str(), "a")) == nullptr) {
      std::fprintf(stderr, "vorbr_calibrate: cannot write %s\n", p.c_str());
      std::exit(1);
    }
    std::fprintf(file, "%d %a %a %zu", index, liberal, r.nt, r.change_points.size());
    for (int cp : r.change_points) std::fprintf(file, " %d", cp);
    std::fprintf(file, "\n");
    std::fflush(file);
  }

  // The runs' time, kept beside the replicates so a table made from the
  // cache can say what its series cost.
  void add_time(double seconds, int threads, std::size_t runs) const {
    std::FILE* file = std::fopen((dir_ + "/runs.txt").c_str(), "a");
    if (file == nullptr) return;
    std::fprintf(file, "%.3f %d %zu\n", seconds, threads, runs);
    std::fclose(file);
  }
  double seconds_spent() const {
    std::ifstream in(dir_ + "/runs.txt");
    double total = 0, seconds = 0;
    int threads = 0;
    std::size_t runs = 0;
    while (in >> seconds >> threads >> runs) total += seconds;
    return total;
  }

 private:
  std::string path(const Cell& cell) const {
    // The normal family's files keep the names they had before there
    // were others.
    char name[128];
    std::snprintf(name, sizeof name, "/ar1%s%s-%s-n%d-m%d-rho%.3f-seed%d.txt",
                  cell.family == Innovations::normal ? "" : "-",
                  cell.family == Innovations::normal ? "" : family_name(cell.family),
                  cell.rule == VORBR_CANDIDATES_ALL ? "all" : "screen", cell.n, cell.min_size,
                  cell.rho, cell.node);
    return dir_ + name;
  }
  std::string dir_;
  std::map<std::string, std::FILE*> open_;
};

// Runs the tasks of cells on the team, costliest first, into values.
// With a cache, the replicates it holds are read, not run, and those run
// are added to it.
double run_tasks(const std::vector<Cell>& cells, const std::vector<double>& liberal, int threads,
                 std::vector<std::vector<Replicate>>& values, const char* what,
                 ReplicateCache* cache = nullptr, int verify = 0) {
  struct Task {
    int cell, index;
    double work;
    bool check = false;  // a cached replicate run again, to compare
  };
  values.assign(cells.size(), {});
  std::vector<std::vector<char>> have(cells.size());
  std::size_t cached = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    values[c].resize(static_cast<std::size_t>(cells[c].replicates));
    have[c].assign(values[c].size(), 0);
    if (cache != nullptr) cached += cache->load(cells[c], liberal[c], values[c], have[c]);
  }
  std::vector<Task> tasks;
  double total_work = 0;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const double n = cells[c].n;
    const double work = cells[c].rule == VORBR_CANDIDATES_ALL ? n * n * n : n * 200.0 * 200.0 * 6;
    int checks = 0;
    for (int i = 0; i < cells[c].replicates; ++i) {
      const bool check = have[c][static_cast<std::size_t>(i)];
      if (check && checks >= verify) continue;
      checks += check;
      tasks.push_back({static_cast<int>(c), i, work, check});
      total_work += work;
    }
  }
  std::size_t checked = 0, differ = 0;
  if (cache != nullptr)
    std::fprintf(stderr, "%s: %zu replicates from the cache, %zu to run\n", what, cached,
                 tasks.size());
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.work > b.work; });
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
        std::lock_guard<std::mutex> lock(report);
        Replicate& slot = values[c][static_cast<std::size_t>(task.index)];
        if (task.check) {
          ++checked;
          if (!(slot.nt == r.nt && slot.change_points == r.change_points)) {
            ++differ;
            std::fprintf(stderr, "\nvorbr_calibrate: cached n = %d rho = %.3f #%d differs\n",
                         cells[c].n, cells[c].rho, task.index);
          }
          slot.library_rho = r.library_rho;  // to check the tool's estimate against
        } else {
          if (cache != nullptr) cache->append(cells[c], task.index, liberal[c], r);
          slot = r;
        }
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
  if (verify > 0) {
    std::fprintf(stderr, "%s: %zu cached replicates run again, %zu differ\n", what, checked,
                 differ);
    if (differ > 0) {
      std::fprintf(stderr, "vorbr_calibrate: the cache is not this library's: remove it\n");
      std::exit(1);
    }
  }
  if (cache != nullptr && tasks.size() > checked)
    cache->add_time(seconds, threads, tasks.size() - checked);
  return seconds;
}

// Every dependent replicate's estimate, taken by the tool within its
// liberal change points (the cached replicates have none else). Where the
// library ran now its own estimate must be the same to the bit: else the
// table would not be read with the estimate it was made with.
void estimate_all(const std::vector<Cell>& cells, std::vector<std::vector<Replicate>>& values,
                  int threads) {
  std::vector<std::pair<std::size_t, std::size_t>> jobs;
  for (std::size_t c = 0; c < cells.size(); ++c)
    for (std::size_t i = 0; i < values[c].size(); ++i) jobs.emplace_back(c, i);
  std::atomic<std::size_t> next{0}, differ{0}, checked{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> team;
  for (int t = 0; t < threads; ++t)
    team.emplace_back([&] {
      for (std::size_t j; (j = next.fetch_add(1)) < jobs.size();) {
        const auto [c, i] = jobs[j];
        Replicate& r = values[c][i];
        r.rho = tool_estimate(cells[c], static_cast<int>(i), r.change_points);
        if (!std::isnan(r.library_rho)) {
          ++checked;
          if (r.library_rho != r.rho) ++differ;
        }
      }
    });
  for (auto& t : team) t.join();
  std::fprintf(stderr, "estimates: %zu in %.0f s; of the %zu the library made now, %zu differ\n",
               jobs.size(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
               checked.load(), differ.load());
  if (differ > 0) {
    std::fprintf(stderr, "vorbr_calibrate: the tool's estimate is not the library's\n");
    std::exit(1);
  }
}

// A row line's key: which table, rule, n, min_size and (AR(1)) rho, as
// the tool prints them, so that a kept row and a remade one meet.
std::string row_key(bool dependent, int rule, int n, int min_size, double rho) {
  char text[96];
  std::snprintf(text, sizeof text, "%d %s %d %d %.3f", dependent ? 1 : 0, rule_name(rule), n,
                min_size, dependent ? rho : 0.0);
  return text;
}

// The key of a row line of either table, or "" when it is not a row.
std::string line_key(const std::string& line, bool dependent) {
  char rule[16] = {};
  int n = 0, min_size = 0;
  double rho = 0.0;
  const int want = dependent ? 4 : 3;
  const int got = dependent ? std::sscanf(line.c_str(), " {NullTableRule::%15[a-z], %d, %d, %lf",
                                          rule, &n, &min_size, &rho)
                            : std::sscanf(line.c_str(), " {NullTableRule::%15[a-z], %d, %d", rule,
                                          &n, &min_size);
  if (got != want || n == 0) return "";
  return row_key(dependent,
                 std::strcmp(rule, "all") == 0 ? VORBR_CANDIDATES_ALL : VORBR_CANDIDATES_SCREEN, n,
                 min_size, rho);
}

// "1000,1500,2000" as numbers; empty on a bad list.
std::vector<int> parse_list(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p || v < 2 || v > std::numeric_limits<int>::max()) return {};
    out.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return out;
}

// The check of the rho step: half-step nodes between table nodes at the
// given n, each against the table's two neighbours. For each half node it
// prints the 0.95 quantile of n T on its own series beside the neighbours'
// quantiles interpolated linearly at its median estimate (as the library
// interpolates), with the quantile's Monte Carlo error (half the spread of
// the order statistics one binomial standard error either side), and the
// false-alarm rate of its series read with the shipped table at their own
// estimate, with that rate's Monte Carlo error. The table nodes are drawn
// from the table's own seeds, the half nodes from seeds of their own.
int step_check(const std::vector<int>& ns, int threads, double scale) {
  const double a = 0.05;
  const double halves[] = {0.625, 0.825, 0.925};
  std::vector<Cell> cells;
  for (int n : ns) {
    const int rule = n <= vorbr::engine::defaults::auto_all_limit ? VORBR_CANDIDATES_ALL
                                                                  : VORBR_CANDIDATES_SCREEN;
    for (std::size_t h = 0; h < std::size(halves); ++h) {
      const int below = static_cast<int>(std::lround((halves[h] - 0.025) / 0.05));
      const int r = std::max(20, static_cast<int>(std::lround(1000 * scale)));
      const int m = vorbr_default_min_size(n);
      cells.push_back({rule, n, m, r, below * 0.05, below});
      cells.push_back({rule, n, m, r, halves[h], 20 + static_cast<int>(h)});
      cells.push_back({rule, n, m, r, (below + 1) * 0.05, below + 1});
    }
  }
  std::vector<double> liberal(cells.size());
  for (std::size_t c = 0; c < cells.size(); ++c)
    liberal[c] =
        vorbr::engine::liberal_penalty(cells[c].n, engine_rule(cells[c].rule), cells[c].min_size);
  std::vector<std::vector<Replicate>> values;
  const double seconds = run_tasks(cells, liberal, threads, values, "rho step check");
  auto column = [](const std::vector<Replicate>& v, bool nt) {
    std::vector<double> out;
    for (const Replicate& r : v) out.push_back(nt ? r.nt : r.rho);
    std::sort(out.begin(), out.end());
    return out;
  };
  std::printf("rho step check at a = %g (%.0f s on %d threads)\n", a, seconds, threads);
  std::printf("%-7s %8s %6s %6s %9s %9s %8s %8s %8s %8s\n", "rule", "n", "rho", "R", "q own",
              "q interp", "diff", "q MCerr", "FA table", "FA MCerr");
  for (std::size_t c = 0; c < cells.size(); c += 3) {
    const auto lo_nt = column(values[c], true), mid_nt = column(values[c + 1], true),
               hi_nt = column(values[c + 2], true);
    const double lo_est = upper_quantile(column(values[c], false), 0.5);
    const double mid_est = upper_quantile(column(values[c + 1], false), 0.5);
    const double hi_est = upper_quantile(column(values[c + 2], false), 0.5);
    const double w = hi_est > lo_est ? (mid_est - lo_est) / (hi_est - lo_est) : 0.5;
    const double q_lo = upper_quantile(lo_nt, a), q_hi = upper_quantile(hi_nt, a);
    const double q_mid = upper_quantile(mid_nt, a);
    const double q_interp = q_lo + w * (q_hi - q_lo);
    const double r = static_cast<double>(mid_nt.size());
    const double half = std::sqrt(r * a * (1 - a));
    auto at = [&](double rank) {
      return mid_nt[std::clamp<std::size_t>(static_cast<std::size_t>(std::lround(rank)), 0,
                                            mid_nt.size() - 1)];
    };
    const double q_error = 0.5 * (at((1 - a) * r + half) - at((1 - a) * r - half));
    std::size_t alarms = 0;
    const Cell& cell = cells[c + 1];
    for (const Replicate& rep : values[c + 1]) {
      const auto p = vorbr::engine::dependent_penalty(cell.n, engine_rule(cell.rule), cell.min_size,
                                                      a, rep.rho);
      const double per_change = p ? p->per_change : std::numeric_limits<double>::infinity();
      alarms += rep.nt > per_change * cell.n;
    }
    std::printf("%-7s %8d %6.3f %6d %9.3f %9.3f %8.3f %8.3f %8.4f %8.4f\n", rule_name(cell.rule),
                cell.n, cell.rho, cell.replicates, q_mid, q_interp, q_mid - q_interp, q_error,
                static_cast<double>(alarms) / r, std::sqrt(a * (1 - a) / r));
  }
  return 0;
}

// A comment line of the header, wrapped at spaces within 80 columns,
// continued with "//     ".
void write_command(std::FILE* out, const std::string& line) {
  std::string rest = line;
  while (rest.size() > 80) {
    const std::size_t cut = rest.rfind(' ', 80);
    if (cut == std::string::npos || cut <= 7) break;
    std::fprintf(out, "%s\n", rest.substr(0, cut).c_str());
    rest = "//     " + rest.substr(cut + 1);
  }
  std::fprintf(out, "%s\n", rest.c_str());
}

// The passes that made a kept table's independent rows, oldest first,
// from its header's logical lines: its own command (and "(library ...)"
// line), then, for a partial pass, "That made ... rows; ... made with"
// and the history of the table it kept rows from, already in this form
// ("and N of them again with" before each later pass). Commands lose the
// files they read and wrote (scratch files, most of them).
std::vector<std::string> independent_history(const std::vector<std::string>& origin) {
  auto without_files = [](const std::string& command) {
    std::istringstream words(command.substr(5));  // after "//   "
    std::string out = "//  ", word;
    while (words >> word) {
      if (word == "--keep" || word == "--out") {
        words >> word;
        continue;
      }
      out += " " + word;
    }
    return out;
  };
  if (origin.empty() || origin.front().rfind("//   vorbr_calibrate", 0) != 0) return origin;
  std::vector<std::string> own{without_files(origin.front())};
  std::size_t k = 1;
  if (k < origin.size() && origin[k].rfind("// (library", 0) == 0) own.push_back(origin[k++]);
  if (k == origin.size() || origin[k].rfind("// That made", 0) != 0) return own;  // a whole table
  // A partial pass: "That made I + D rows" made I independent rows,
  // "That made D AR(1) rows" none.
  int made = 0;
  const bool independent_made = origin[k].find(" AR(1) rows;") == std::string::npos &&
                                std::sscanf(origin[k].c_str(), "// That made %d +", &made) == 1 &&
                                made > 0;
  std::vector<std::string> lines(origin.begin() + static_cast<std::ptrdiff_t>(k + 1), origin.end());
  if (independent_made) {
    lines.push_back("// and " + std::to_string(made) + " of them again with");
    lines.insert(lines.end(), own.begin(), own.end());
  }
  return lines;
}

const char* kUsage =
    "usage: vorbr_calibrate [--threads N] [--scale F] [--max-n N] [--out FILE]\n"
    "                       [--only all|screen] [--part independent|ar1] [--n N1,N2,...]\n"
    "                       [--keep TABLE] [--cache DIR [--verify K]]\n"
    "       vorbr_calibrate --step-check N1,N2 [--threads N] [--scale F]\n";

}  // namespace

int main(int argc, char** argv) {
  int threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  double scale = 1.0;
  int max_n = std::numeric_limits<int>::max();
  std::string out_path = "null_table.inc";
  std::string command = "vorbr_calibrate";
  std::string only, part, keep_path, cache_dir;
  std::vector<Innovations> families{Innovations::normal};
  int verify = 0;
  std::vector<int> only_n, step_n;
  for (int i = 1; i < argc; ++i) {
    const int at = i;
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--threads") && has_value) {
      threads = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--scale") && has_value) {
      scale = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--max-n") && has_value) {
      max_n = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && has_value) {
      only = argv[++i];
    } else if (!std::strcmp(argv[i], "--part") && has_value) {
      part = argv[++i];
    } else if (!std::strcmp(argv[i], "--n") && has_value) {
      only_n = parse_list(argv[++i]);
      if (only_n.empty()) {
        std::fprintf(stderr, "vorbr_calibrate: --n takes a list such as 1000,1500\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--step-check") && has_value) {
      step_n = parse_list(argv[++i]);
      if (step_n.empty()) {
        std::fprintf(stderr, "vorbr_calibrate: --step-check takes a list such as 300,10000\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--families") && has_value) {
      families = parse_families(argv[++i]);
      if (families.empty()) {
        std::fprintf(stderr,
                     "vorbr_calibrate: --families takes a list of normal, exponential, t3\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--verify") && has_value) {
      verify = std::max(0, std::atoi(argv[++i]));
      continue;  // a check of the cache, not in the header's command
    } else if (!std::strcmp(argv[i], "--cache") && has_value) {
      cache_dir = argv[++i];
      continue;  // the cache changes how long, not what: not in the header's command
    } else if (!std::strcmp(argv[i], "--keep") && has_value) {
      keep_path = argv[++i];
    } else if (!std::strcmp(argv[i], "--out") && has_value) {
      out_path = argv[++i];
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
    for (int k = at; k <= i; ++k) command += std::string(" ") + argv[k];
  }
  if (!(scale > 0)) {
    std::fprintf(stderr, "vorbr_calibrate: --scale must be positive\n");
    return 2;
  }
  if (!step_n.empty()) return step_check(step_n, threads, scale);
  if (!only.empty() && only != "all" && only != "screen") {
    std::fprintf(stderr, "vorbr_calibrate: --only takes all or screen\n");
    return 2;
  }
  if (!part.empty() && part != "independent" && part != "ar1") {
    std::fprintf(stderr, "vorbr_calibrate: --part takes independent or ar1\n");
    return 2;
  }
  const bool partial = !only.empty() || !part.empty() || !only_n.empty();
  if (partial && keep_path.empty()) {
    std::fprintf(stderr,
                 "vorbr_calibrate: --only, --part and --n remake some rows: name the "
                 "table that holds the others with --keep TABLE\n");
    return 2;
  }
  auto chosen = [&](const Cell& c, bool is_dependent) {
    if (!only.empty() && only != rule_name(c.rule)) return false;
    if (!part.empty() && (part == "ar1") != is_dependent) return false;
    return only_n.empty() || std::find(only_n.begin(), only_n.end(), c.n) != only_n.end();
  };
  std::vector<Cell> cells, dependent;
  for (const Cell& c : table_cells(max_n))
    if (chosen(c, false)) cells.push_back(c);
  // The AR(1) cells once for each family, the first family's first: it
  // places the nodes and gives the rows their replicate counts.
  for (Innovations family : families)
    for (Cell c : dependent_cells(max_n))
      if (chosen(c, true)) {
        c.family = family;
        c.replicates = family_replicates(c);
        dependent.push_back(c);
      }
  const std::size_t primary = dependent.size() / families.size();
  for (std::vector<Cell>* set : {&cells, &dependent})
    for (Cell& c : *set)
      c.replicates = std::max(20, static_cast<int>(std::lround(c.replicates * scale)));
  std::vector<std::string> made_keys;
  for (const Cell& c : cells) made_keys.push_back(row_key(false, c.rule, c.n, c.min_size, 0));
  for (std::size_t c = 0; c < primary; ++c)
    made_keys.push_back(
        row_key(true, dependent[c].rule, dependent[c].n, dependent[c].min_size, dependent[c].rho));
  auto remade = [&](const std::string& key) {
    return std::find(made_keys.begin(), made_keys.end(), key) != made_keys.end();
  };

  // The rows not made again, and how they were made, from the kept table.
  std::vector<std::pair<std::string, std::string>> kept_rows, kept_dependent;  // key, line
  std::vector<std::string> kept_origin;
  std::vector<vorbr::engine::NullTableRow> rows;  // the independent table, as printed
  bool kept_preliminary = false;
  if (partial) {
    std::ifstream in(keep_path);
    if (!in) {
      std::fprintf(stderr, "vorbr_calibrate: cannot read %s\n", keep_path.c_str());
      return 1;
    }
    bool in_dependent = false;
    for (std::string line; std::getline(in, line);) {
      if (line.find("DependentTableRow kDependentTable") != std::string::npos) in_dependent = true;
      if (line.rfind("    {NullTableRule::", 0) == 0) {
        const std::string key = line_key(line, in_dependent);
        if (key.empty() || remade(key)) continue;
        if (in_dependent) {
          kept_dependent.emplace_back(key, line);
        } else {
          kept_rows.emplace_back(key, line);
          vorbr::engine::NullTableRow row{};
          if (!parse_row(line, row)) {
            std::fprintf(stderr, "vorbr_calibrate: cannot read the row %s\n", line.c_str());
            return 1;
          }
          rows.push_back(row);
        }
      } else if (line.find("kNullTablePreliminary = true") != std::string::npos) {
        kept_preliminary = true;
      } else if (!kept_origin.empty() &&
                 (line.rfind("//     ", 0) == 0 ||
                  (line.rfind("//   ", 0) == 0 && kept_origin.back().ends_with("kept from")))) {
        kept_origin.back() += " " + line.substr(line.find_first_not_of("/ "));  // wrapped
      } else if (line.rfind("//   vorbr_calibrate", 0) == 0 || line.rfind("// (library", 0) == 0 ||
                 line.rfind("//   (", 0) == 0 || line.rfind("// That made", 0) == 0 ||
                 line.rfind("// and ", 0) == 0 || line.rfind("// others are kept", 0) == 0) {
        kept_origin.push_back(line);
      }
    }
  }

  std::vector<std::vector<Replicate>> values, dependent_values_of;
  const double seconds_independent = cells.empty()
                                         ? 0.0
                                         : run_tasks(cells, std::vector<double>(cells.size(), 0.0),
                                                     threads, values, "independent");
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
  std::optional<ReplicateCache> cache;
  if (!cache_dir.empty()) cache.emplace(cache_dir);
  const double seconds_dependent = dependent.empty()
                                       ? 0.0
                                       : run_tasks(dependent, liberal, threads, dependent_values_of,
                                                   "dependent", cache ? &*cache : nullptr, verify);
  estimate_all(dependent, dependent_values_of, threads);
  const double seconds = seconds_independent + seconds_dependent;
  std::fprintf(stderr, "done in %.0f s on %d threads\n", seconds, threads);

  // The dependent values, cell by cell (rule, n): the nodes together.
  const std::size_t nodes = rho_nodes().size();
  std::vector<std::array<double, kTailCount>> dependent_rows(primary);
  std::vector<double> axis_of(primary);
  for (std::size_t first = 0; first < primary; first += nodes) {
    std::vector<std::vector<std::vector<Replicate>>> family;
    for (std::size_t f = 0; f < families.size(); ++f) {
      const auto from =
          dependent_values_of.begin() + static_cast<std::ptrdiff_t>(f * primary + first);
      family.emplace_back(from, from + static_cast<std::ptrdiff_t>(nodes));
    }
    const std::vector<double> axis = estimate_axis(family.front());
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

  // Every row line by key: made now, else kept.
  std::vector<std::pair<std::string, std::string>> made_rows, made_dependent;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const Cell& cell = cells[c];
    std::string line = "    {NullTableRule::" + std::string(rule_name(cell.rule)) + ", " +
                       std::to_string(cell.n) + ", " + std::to_string(cell.min_size) + ", " +
                       std::to_string(cell.replicates) + ", {";
    char value[32];
    for (int j = 0; j < kTailCount; ++j) {
      std::snprintf(value, sizeof value, "%s%.9g", j ? ", " : "", quantiles[c][j]);
      line += value;
    }
    made_rows.emplace_back(made_keys[c], line + "}},");
  }
  for (std::size_t c = 0; c < primary; ++c) {
    const Cell& cell = dependent[c];
    char text[128];
    // Two decimals for the 0.05 steps, three for the half steps.
    const bool half = std::abs(cell.rho * 20 - std::round(cell.rho * 20)) > 1e-9;
    std::snprintf(text, sizeof text, "    {NullTableRule::%s, %d, %d, %.*f, %.9g, %d, {",
                  rule_name(cell.rule), cell.n, cell.min_size, half ? 3 : 2, cell.rho, axis_of[c],
                  cell.replicates);
    std::string line = text;
    for (int j = 0; j < kTailCount; ++j) {
      std::snprintf(text, sizeof text, "%s%.9g", j ? ", " : "", dependent_rows[c][j]);
      line += text;
    }
    made_dependent.emplace_back(made_keys[cells.size() + c], line + "}},");
  }
  // In the order the cells are listed; kept rows the lists no longer hold
  // go last, said on standard error.
  auto ordered = [&](const std::vector<Cell>& order, bool is_dependent,
                     const std::vector<std::pair<std::string, std::string>>& made,
                     const std::vector<std::pair<std::string, std::string>>& kept) {
    std::vector<std::string> lines, used;
    auto find = [](const std::vector<std::pair<std::string, std::string>>& set,
                   const std::string& key) -> const std::string* {
      for (const auto& [k, line] : set)
        if (k == key) return &line;
      return nullptr;
    };
    for (const Cell& c : order) {
      const std::string key = row_key(is_dependent, c.rule, c.n, c.min_size, c.rho);
      if (std::find(used.begin(), used.end(), key) != used.end()) continue;
      const std::string* line = find(made, key);
      if (line == nullptr) line = find(kept, key);
      if (line == nullptr) continue;
      lines.push_back(*line);
      used.push_back(key);
    }
    // An AR(1) row no cell lists is dropped: it was read with whatever
    // estimator was current when it was made, which may not be today's.
    for (const auto& [key, line] : kept)
      if (std::find(used.begin(), used.end(), key) == used.end()) {
        std::fprintf(stderr, "vorbr_calibrate: %s a row no cell lists: %s\n",
                     is_dependent ? "dropped" : "kept", line.c_str());
        if (!is_dependent) lines.push_back(line);
      }
    return lines;
  };
  const std::vector<std::string> independent_lines =
      ordered(table_cells(std::numeric_limits<int>::max()), false, made_rows, kept_rows);
  const std::vector<std::string> dependent_lines = ordered(
      dependent_cells(std::numeric_limits<int>::max()), true, made_dependent, kept_dependent);
  // The Monte Carlo errors of the rows' replicate counts.
  std::vector<int> counts;
  auto count_of = [&](const std::string& line, bool is_dependent) {
    int n = 0, m = 0, r = 0;
    double rho = 0, est = 0;
    char rule[16];
    if (is_dependent ? std::sscanf(line.c_str(), " {NullTableRule::%15[a-z], %d, %d, %lf, %lf, %d",
                                   rule, &n, &m, &rho, &est, &r) == 6
                     : std::sscanf(line.c_str(), " {NullTableRule::%15[a-z], %d, %d, %d", rule, &n,
                                   &m, &r) == 4)
      if (r > 0 && std::find(counts.begin(), counts.end(), r) == counts.end()) counts.push_back(r);
  };
  for (const std::string& line : independent_lines) count_of(line, false);
  for (const std::string& line : dependent_lines) count_of(line, true);
  std::sort(counts.rbegin(), counts.rend());

  std::FILE* out = std::fopen(out_path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "vorbr_calibrate: cannot write %s\n", out_path.c_str());
    return 1;
  }
  // A kept table made before the library reported its path stays marked.
  const bool stub = kept_preliminary;
  std::fprintf(out, "// Generated by tools/calibrate/calibrate.cpp; do not edit. Made with\n");
  write_command(out, "//   " + command);
  std::fprintf(out, "// (library %s, %.0f s on %d threads: %.0f s independent, %.0f s AR(1)).\n",
               vorbr_version(), seconds, threads, seconds_independent, seconds_dependent);
  if (cache && !dependent.empty())
    std::fprintf(out,
                 "// (The AR(1) runs were kept in a cache of n T and change points, the\n"
                 "// estimate taken again from each series' seed; they took %.0f s in all.)\n",
                 cache->seconds_spent());
  if (partial && part == "ar1" && dependent_lines.size() == primary) {
    // Every AR(1) row made now: of the kept table's history only the
    // passes that made independent rows still say how a row was made.
    write_command(out, "// That made " + std::to_string(primary) +
                           " AR(1) rows; the independent rows are kept from " + keep_path +
                           ", made with");
    for (const std::string& line : independent_history(kept_origin)) write_command(out, line);
  } else if (partial) {
    write_command(out, "// That made " + std::to_string(cells.size()) + " + " +
                           std::to_string(primary) + " rows; the others are kept from " +
                           keep_path + ", made with");
    for (const std::string& line : kept_origin) write_command(out, line);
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
               "// sqrt(a (1 - a) / R); at a = 0.05, for the R of these rows:\n");
  for (std::size_t k = 0; k < counts.size(); k += 3) {
    std::fprintf(out, "//  ");
    for (std::size_t j = k; j < std::min(counts.size(), k + 3); ++j)
      std::fprintf(out, " %.4f for R = %d%s", std::sqrt(0.05 * 0.95 / counts[j]), counts[j],
                   j + 1 < counts.size() ? "," : ".");
    std::fprintf(out, "\n");
  }
  if (families.size() > 1 || families.front() != Innovations::normal) {
    std::string names;
    for (std::size_t f = 0; f < families.size(); ++f)
      names += std::string(f == 0                     ? ""
                           : f + 1 == families.size() ? " and "
                                                      : ", ") +
               family_name(families[f]);
    // Plain comment lines: a later pass reads "//     " lines as a
    // command's continuation.
    std::fprintf(out, "// The AR(1) rows hold for series with %s innovations\n", names.c_str());
    std::fprintf(out,
                 "// (exponential ones centred, e - 1; t3: Student's t, 3 degrees of freedom),\n"
                 "// each family drawn from seeds of its own. The %s series place each\n"
                 "// node on the estimate's axis and give its quantiles and R; the common\n"
                 "// factor keeps every family's series of every node within the share. The\n"
                 "// other families take as many series a node, but 400 on the screen below\n"
                 "// n = 10000.\n",
                 family_name(families.front()));
  }
  std::fprintf(out, "// clang-format off\n");
  std::fprintf(out, "constexpr bool kNullTablePreliminary = %s;\n", stub ? "true" : "false");
  std::fprintf(out, "constexpr double kNullTails[] = {");
  for (int j = 0; j < kTailCount; ++j) std::fprintf(out, "%s%g", j ? ", " : "", kTails[j]);
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr NullTableRow kNullTable[] = {\n");
  for (const std::string& line : independent_lines) std::fprintf(out, "%s\n", line.c_str());
  std::fprintf(out, "};\n");
  std::fprintf(out, "constexpr DependentTableRow kDependentTable[] = {\n");
  for (const std::string& line : dependent_lines) std::fprintf(out, "%s\n", line.c_str());
  if (dependent_lines.empty())
    std::fprintf(out, "    {NullTableRule::all, 0, 0, 0.0, 0.0, 0, {}},  // none\n");
  std::fprintf(out, "};\n");
  std::fprintf(out, "// clang-format on\n");
  std::fclose(out);
  std::fprintf(stderr, "wrote %zu + %zu rows to %s (%zu + %zu made now)\n",
               independent_lines.size(), dependent_lines.size(), out_path.c_str(), cells.size(),
               primary);
  return 0;
}

// Grids and caller's lists under serial dependence, old beside new in one
// run on the same series, as Markdown tables:
//  - estimate: the rank autocorrelation a grid's selection reads its
//    penalty at (within the liberal segmentation of the grid's own path)
//    beside the one every position's selection reads, on the same AR(1)
//    series: the bound from every position's AR(1) rows holds for the
//    grid only if the grid's estimate is not lower;
//  - null: false alarms at alpha = 0.05 on change-free AR(1) series;
//  - power: a level shift of 1 and 2 marginal sd at the candidate nearest
//    n/2, found within 5 positions, with the same noise's false alarms
//    beside.
// New is the library's default answer (its penalty simulated at call time
// on AR(1) noise where affordable, else the smaller of the bound from every
// position's AR(1) rows and the factor; the table says which the cell's
// series took). Old is the factor it replaced for
// grids and lists: the independent penalty (the grid's own, simulated at
// call time where affordable, else the table's bound) times
// (1 + rho) / (1 - rho), rho the same estimate, emulated on the path the
// new call reports, rounds as the selection makes them.
//
// Rules: grid:25, grid:100 and a list of 50 positions (seeded, the same
// for every series of one n); n = 500, 2000, 10^4; AR(1) rho 0, 0.5, 0.8,
// 0.9 with Gaussian innovations.
//
// Series run in parallel, one per thread, the library single-threaded on
// each, so the figures do not depend on the thread count.
//
// Usage: vorbr_grid_dependence_bench [--threads N] [--runs R]
//                                    [--only estimate|null|power]
//                                    [--lengths N1,N2,...] [--rules 25,100,list]
//                                    [--rhos R1,R2,...]
//   R change-free series a cell (default 400), R / 2 a power cell;
//   --lengths, --rules and --rhos choose among the cells (a grid by its
//   step).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ranks/library_ranks.hpp"
#include "selection/dependence.hpp"
#include "selection/null_calibration.hpp"
#include "selection/penalty_path.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using Rng = std::mt19937_64;
namespace engine = vorbr::engine;

void parallel_for(int count, int threads, const std::function<void(int)>& body) {
  std::atomic<int> next{0};
  std::vector<std::thread> team;
  for (int t = 0; t < std::max(1, threads); ++t)
    team.emplace_back([&] {
      for (int i; (i = next.fetch_add(1)) < count;) body(i);
    });
  for (auto& t : team) t.join();
}

// AR(1) with Gaussian innovations started in its stationary law, scaled to
// marginal sd 1.
std::vector<double> ar1(Rng& g, int n, double rho) {
  std::normal_distribution<double> z;
  std::vector<double> x(static_cast<std::size_t>(n));
  const double sd = std::sqrt(1.0 - rho * rho);
  double v = z(g);
  for (double& xi : x) {
    xi = v;
    v = rho * v + sd * z(g);
  }
  return x;
}

struct Rule {
  std::string name;
  int step = 0;  // a grid's step; 0: the list
};

// The rule's positions for n: the grid's, or 50 seeded distinct positions
// that min_size 5 allows.
std::vector<int> positions(const Rule& rule, int n) {
  std::vector<int> out;
  if (rule.step > 0) {
    for (int p = rule.step + 1; p <= n; p += rule.step) out.push_back(p);
    return out;
  }
  Rng g(0x115701u + static_cast<unsigned>(n));
  std::uniform_int_distribution<int> at(6, n - 4);
  while (out.size() < 50) {
    const int p = at(g);
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  return out;
}

engine::CandidateRule engine_rule(const Rule& rule, int count) {
  engine::CandidateRule r;
  r.kind = rule.step > 0 ? engine::CandidateKind::grid : engine::CandidateKind::list;
  r.grid_step = rule.step;
  r.list_length = rule.step > 0 ? 0 : count;
  return r;
}

struct Cell {
  Rule rule;
  int n;
  std::vector<int> cand;
  engine::CandidateRule engine;
  engine::NullPenalty independent;  // the old factor's base: the call's own
  int change_at = 0;                // the candidate nearest n/2
};

Cell make_cell(const Rule& rule, int n) {
  Cell c{rule, n, positions(rule, n), {}, {}, 0};
  c.engine = engine_rule(rule, static_cast<int>(c.cand.size()));
  c.independent = engine::calibrated_penalty(n, c.engine, c.cand, 5, 0.05, 4);
  int best = c.cand.front();
  for (int p : c.cand)
    if (std::abs(p - (n / 2 + 1)) < std::abs(best - (n / 2 + 1))) best = p;
  c.change_at = best;
  return c;
}

struct Call {
  vorbr::Result result;
  std::vector<int> ranks;  // [1..n]
  std::vector<double> total;
};

Call run(const std::vector<double>& x, const Cell& cell, int candidates_rule = -1) {
  vorbr::Options o;
  o.threads = 1;
  Call c;
  if (candidates_rule >= 0) {
    o.candidates = candidates_rule;
    c.result = vorbr::detect(x, o);
  } else if (cell.rule.step > 0) {
    o.candidates = VORBR_CANDIDATES_GRID;
    o.grid_step = cell.rule.step;
    c.result = vorbr::detect(x, o);
  } else {
    c.result = vorbr::detect(x, cell.cand, o);
  }
  c.ranks.assign(x.size() + 1, 0);
  engine::rank_with_random_ties(x.data(), static_cast<int>(x.size()), c.ranks);
  for (const auto& step : c.result.path) c.total.push_back(step.cost);
  return c;
}

// The estimate the selection reads its penalty at: within the liberal
// segmentation of the call's own path, among the first change points.
double liberal_rho(const Call& c, const engine::CandidateRule& rule) {
  const int n = static_cast<int>(c.ranks.size()) - 1;
  std::vector<double> first = c.total;
  first.resize(std::min<std::size_t>(first.size(), engine::null_statistic_changes + 1));
  const int k =
      engine::PenaltyPath(first).pick(engine::liberal_penalty(n, rule, c.result.min_size));
  const std::vector<int> points =
      k > 0 ? c.result.path[static_cast<std::size_t>(k)].change_points : std::vector<int>{};
  return engine::estimate_dependence(c.ranks.data(), n, points).autocorrelation;
}

// The old answer: the independent penalty times the factor at the
// liberal estimate decides; then rounds re-estimate within the answer's
// segments (never undoing the decision), at most three, as the selection.
std::vector<int> old_answer(const Call& c, const Cell& cell) {
  const int n = cell.n;
  const double base = cell.independent.per_change;
  auto factor = [](double rho) { return (1 + rho) / (1 - rho); };
  double penalty = base * factor(liberal_rho(c, cell.engine));
  if (!(engine::null_statistic(c.total) > penalty)) return {};
  const engine::PenaltyPath path(c.total);
  std::vector<int> points;
  for (int round = 0; round < 3; ++round) {
    if (round > 0)
      penalty =
          base * factor(engine::estimate_dependence(c.ranks.data(), n, points).autocorrelation);
    const int k = path.pick(penalty);
    if (round > 0 && k == 0) break;
    std::vector<int> picked = c.result.path[static_cast<std::size_t>(k)].change_points;
    const bool stands = round > 0 && picked == points;
    points = std::move(picked);
    if (stands) break;
  }
  return points;
}

bool found(const std::vector<int>& points, int at) {
  for (int p : points)
    if (std::abs(p - at) <= 5) return true;
  return false;
}

std::vector<Rule> kRules = {{"grid:25", 25}, {"grid:100", 100}, {"list of 50", 0}};
std::vector<int> kLengths = {500, 2000, 10000};
std::vector<double> kRhos = {0.0, 0.5, 0.8, 0.9};

unsigned seed_of(int n, double rho, const Rule& rule, int i, unsigned what) {
  return 0x9d1a5u ^ (static_cast<unsigned>(n) * 7919u) ^
         (static_cast<unsigned>(std::lround(rho * 100)) * 104729u) ^
         (static_cast<unsigned>(rule.step + 1) * 15485863u) ^ (static_cast<unsigned>(i) * 31u) ^
         (what * 2654435761u);
}

// What the new penalty rests on, from its source.
const char* source_kind(const std::string& s) {
  if (s.find("calibrated on AR(1) noise") != std::string::npos)
    return s.find("simulated at call time") != std::string::npos ? "simulated" : "bound";
  if (s.find("dependence factor") != std::string::npos) return "factor";
  return "other";
}

// ---- The grid's estimate beside every position's ----

void estimate_table(int threads, int runs) {
  const int n = 500;
  std::printf(
      "## The estimate a grid reads its penalty at, beside every position's\n\n"
      "n = %d, %d AR(1) series a cell; the same series for both rules. Median of the rank\n"
      "autocorrelation within the liberal segmentation, and the share of series whose grid\n"
      "estimate is below every position's by more than 0.02.\n\n",
      n, runs);
  std::printf("| rule | rho | median, every position | median, rule | rule lower by > 0.02 |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (const Rule& rule : kRules) {
    const Cell cell = make_cell(rule, n);
    for (double rho : kRhos) {
      std::vector<double> all(static_cast<std::size_t>(runs)), mine(all.size());
      parallel_for(runs, threads, [&](int i) {
        Rng g(seed_of(n, rho, rule, i, 3));
        const std::vector<double> x = ar1(g, n, rho);
        engine::CandidateRule every;
        every.kind = engine::CandidateKind::all;
        all[static_cast<std::size_t>(i)] = liberal_rho(run(x, cell, VORBR_CANDIDATES_ALL), every);
        mine[static_cast<std::size_t>(i)] = liberal_rho(run(x, cell), cell.engine);
      });
      int lower = 0;
      for (int i = 0; i < runs; ++i)
        lower += mine[static_cast<std::size_t>(i)] < all[static_cast<std::size_t>(i)] - 0.02;
      auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      };
      std::printf("| %s | %.1f | %.3f | %.3f | %.3f |\n", rule.name.c_str(), rho, median(all),
                  median(mine), static_cast<double>(lower) / runs);
      std::fflush(stdout);
    }
  }
  std::printf("\n");
}

// ---- False alarms, and power beside them ----

void null_and_power(int threads, int runs, bool power) {
  const int power_runs = std::max(20, runs / 2);
  const double error = std::sqrt(0.05 * 0.95 / runs);
  std::printf(
      "## Grids and lists under AR(1) noise: false alarms%s, old factor / new\n\n"
      "alpha = 0.05; %d change-free series a cell, Monte Carlo error %.4f, so the promise is at\n"
      "most %.3f (alpha + 2 errors) in every cell.",
      power ? " and power" : "", runs, error, 0.05 + 2 * error);
  if (power)
    std::printf(
        " Power: %d series a cell with a level shift of 1 or 2\n"
        "marginal sd starting at the candidate nearest n/2 (\"at\"), found within 5 positions\n"
        "(Monte Carlo error at most %.3f).",
        power_runs, std::sqrt(0.25 / power_runs));
  std::printf("\n\n| rule | n | rho | at | new penalty from | false alarms old / new |%s\n",
              power ? " 1 sd old / new | 2 sd old / new |" : "");
  std::printf("|---|---:|---:|---:|---|---:|%s\n", power ? "---:|---:|" : "");
  for (const Rule& rule : kRules) {
    for (int n : kLengths) {
      const Cell cell = make_cell(rule, n);
      for (double rho : kRhos) {
        std::vector<int> alarms(2 * static_cast<std::size_t>(runs));
        std::vector<std::string> kinds(static_cast<std::size_t>(runs));
        parallel_for(runs, threads, [&](int i) {
          Rng g(seed_of(n, rho, rule, i, 1));
          const Call c = run(ar1(g, n, rho), cell);
          alarms[2 * static_cast<std::size_t>(i)] = !old_answer(c, cell).empty();
          alarms[2 * static_cast<std::size_t>(i) + 1] = !c.result.change_points.empty();
          kinds[static_cast<std::size_t>(i)] = source_kind(c.result.penalty_source);
        });
        double share[2] = {0, 0};
        for (int i = 0; i < runs; ++i)
          for (int j = 0; j < 2; ++j) share[j] += alarms[2 * static_cast<std::size_t>(i) + j];
        std::sort(kinds.begin(), kinds.end());
        kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
        std::string kind;
        for (const std::string& k : kinds) kind += (kind.empty() ? "" : ", ") + k;
        std::printf("| %s | %d | %.1f | %d | %s | %.3f / %.3f |", rule.name.c_str(), n, rho,
                    cell.change_at, kind.c_str(), share[0] / runs, share[1] / runs);
        if (power) {
          for (double size : {1.0, 2.0}) {
            std::vector<int> hits(2 * static_cast<std::size_t>(power_runs));
            parallel_for(power_runs, threads, [&](int i) {
              Rng g(seed_of(n, rho, rule, i, size > 1.5 ? 5 : 4));
              std::vector<double> x = ar1(g, n, rho);
              for (int t = cell.change_at - 1; t < n; ++t) x[static_cast<std::size_t>(t)] += size;
              const Call c = run(x, cell);
              hits[2 * static_cast<std::size_t>(i)] = found(old_answer(c, cell), cell.change_at);
              hits[2 * static_cast<std::size_t>(i) + 1] =
                  found(c.result.change_points, cell.change_at);
            });
            double got[2] = {0, 0};
            for (int i = 0; i < power_runs; ++i)
              for (int j = 0; j < 2; ++j) got[j] += hits[2 * static_cast<std::size_t>(i) + j];
            std::printf(" %.3f / %.3f |", got[0] / power_runs, got[1] / power_runs);
          }
        }
        std::printf("\n");
        std::fflush(stdout);
      }
    }
  }
  std::printf("\n");
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
    out.push_back(text.substr(at, comma - at));
  out.push_back(text.substr(at));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = std::min(4, static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  int runs = 400;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--threads") && i + 1 < argc)
      threads = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc)
      runs = std::max(20, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = argv[++i];
    else if (!std::strcmp(argv[i], "--lengths") && i + 1 < argc) {
      kLengths.clear();
      for (const std::string& f : split_list(argv[++i])) kLengths.push_back(std::atoi(f.c_str()));
    } else if (!std::strcmp(argv[i], "--rhos") && i + 1 < argc) {
      kRhos.clear();
      for (const std::string& f : split_list(argv[++i])) kRhos.push_back(std::atof(f.c_str()));
    } else if (!std::strcmp(argv[i], "--rules") && i + 1 < argc) {
      kRules.clear();
      for (const std::string& f : split_list(argv[++i]))
        kRules.push_back(f == "list" ? Rule{"list of 50", 0}
                                     : Rule{"grid:" + f, std::max(1, std::atoi(f.c_str()))});
    } else {
      std::fprintf(stderr,
                   "usage: vorbr_grid_dependence_bench [--threads N] [--runs R] "
                   "[--only estimate|null|power] [--lengths N1,N2,...] [--rules 25,100,list] "
                   "[--rhos R1,R2,...]\n");
      return 2;
    }
  }
  if (!only.empty() && only != "estimate" && only != "null" && only != "power") {
    std::fprintf(stderr, "vorbr_grid_dependence_bench: --only takes estimate, null or power\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::printf("vorbr %s; %d threads, one series each; %d series a cell.\n\n", vorbr_version(),
              threads, runs);
  if (only.empty() || only == "estimate") estimate_table(threads, std::max(20, runs / 2));
  if (only == "null") null_and_power(threads, runs, false);
  if (only.empty() || only == "power") null_and_power(threads, runs, true);
  std::printf("(%.0f s)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return 0;
}

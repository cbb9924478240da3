// How the default detection scales with n: each phase alone (read, rank,
// screen as the tool calls it, score, search) at n = 1e5, 1e6, 1e7 on noise with a level shift
// at 0.4 n and a doubling of the spread at 0.7 n, then the whole default
// vorbr-detect run beside a read+rank-only run of the same tool on the same
// file (an empty candidate file: the call ranks and stops), with the peak
// memory of each (ru_maxrss) per observation. Last, one call on T threads
// against the machine's ceiling, T independent single-threaded calls run
// at once, in the same run: the dense module case (n = 2000, every
// position a candidate), few candidates on n = 1e6, and the screen. Before
// those, the default call in memory against one that only ranks, on several
// draws of the series.
//
//
// Against the floor (bench/floor.cpp, a plain program that only maps the
// file, parses it with std::from_chars on every core and ranks it with a
// parallel sort), run as child processes interleaved, median of
// --floor-repeats (5): the default run and the read+rank run over the
// floor at 10^6 and 10^7 with 2, 10, 100 and 1,000 changes, with bytes per
// observation, and another build's default run beside when --old-cli
// names one; one threaded default run against T independent
// single-threaded runs at once (the ceiling); the phases of the default
// call at 1 and T threads; and many short series, one call each, on one
// thread, on T threads of one process and on T processes (the ceiling).
//
// Prints Markdown tables of medians.
// Usage: vorbr_bench_scale [--sizes 1e5,1e6,1e7|none] [--repeats 3] [--series 5]
//                          [--threads T] [--cli PATH] [--dir DIR]
//                          [--only table,floor,ceiling,phases,many] [--floor-sizes 1e6,1e7]
//                          [--floor-changes 2,10,100,1000] [--old-cli PATH]
//                          [--floor-repeats 5] [--phase-changes 2] [--many 10000]
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "candidates/screen.hpp"
#include "parallel_series_reader.hpp"
#include "ranks/ranks.hpp"
#include "series.hpp"
#include "series_reader.hpp"
#include "timing.hpp"
#include "vorbr/vorbr.hpp"

namespace {

using vorbr_bench::Clock;
using vorbr_bench::median;
using vorbr_bench::phase_heard;
using vorbr_bench::PhaseClock;
using vorbr_bench::since;

std::vector<double> series(std::size_t n, unsigned seed = 7) {
  return vorbr_bench::shift_and_scale_series(n, seed);
}

void write_series(const std::string& path, const std::vector<double>& x) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  for (double v : x) std::fprintf(f, "%.9g\n", v);
  std::fclose(f);
}

struct Child {
  double seconds = 0;
  double peak_bytes = 0;
  std::string out;
};

// Runs argv, its standard output captured, and returns its wall time and
// peak resident memory.
Child run_child(const std::vector<std::string>& args) {
  int pipefd[2];
  if (pipe(pipefd) != 0) std::exit(2);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    close(pipefd[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipefd[1]);
  Child c;
  char buf[4096];
  for (ssize_t got; (got = read(pipefd[0], buf, sizeof buf)) > 0;) c.out.append(buf, got);
  close(pipefd[0]);
  int status = 0;
  struct rusage use {};
  wait4(pid, &status, 0, &use);
  c.seconds = since(start);
  c.peak_bytes = static_cast<double>(use.ru_maxrss) * 1024.0;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(2);
  }
  return c;
}

// Phase times of one library call, from its progress reports.
struct Figures {
  std::vector<double> read, rank, screen, score, search, whole, rank_only, whole_mem, rank_mem;
  std::size_t candidates = 0;
  std::string found;
};

// "1 2 3" from the change points line of the tool's JSON report.
std::string change_points(const std::string& json) {
  const auto at = json.find("\"change_points\"");
  if (at == std::string::npos) return "?";
  const auto open = json.find('[', at), close = json.find(']', at);
  return json.substr(open + 1, close - open - 1);
}

// The loadable module's vorbp_, as a host loads it.
using Vorbp = void (*)(const int*, const double*, const int*, const int*, const int*, int*, int*,
                       double*, double*);

Vorbp load_module() {
  void* module = dlopen(VORBR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  return reinterpret_cast<Vorbp>(dlsym(module, "vorbp_"));
}

// The caller's side of one module call: its outputs, taken (and touched)
// once, before any timing, as a host reusing its storage would.
struct ModuleCall {
  ModuleCall(const std::vector<double>& x, int maxseg)
      : n(static_cast<int>(x.size())),
        maxseg(maxseg),
        ncand(n - 1),
        x(x),
        cand(vorbr::candidates_all(x.size())),
        chpos(static_cast<std::size_t>(maxseg) + 1, 0),
        segcost(static_cast<std::size_t>(n) * n, 0.0) {}
  double run(Vorbp vorbp) {
    const auto t = Clock::now();
    vorbp(&n, x.data(), &maxseg, &ncand, cand.data(), &nchange, chpos.data(), segcost.data(),
          &bestcrit);
    return since(t);
  }
  int n, maxseg, ncand, nchange = 0;
  const std::vector<double>& x;
  std::vector<int> cand, chpos;
  std::vector<double> segcost;
  double bestcrit = 0.0;
};

// The dense module case through the module itself: one call with
// VORBR_NUM_THREADS = T against T calls at once with VORBR_NUM_THREADS = 1,
// in the same run; each side's time is that of vorbp_ alone.
void dense_ceiling(int threads, int repeats) {
  const int n = 2000, maxseg = 20;
  const std::vector<double> x = series(n);
  const Vorbp vorbp = load_module();
  std::vector<ModuleCall> calls;
  calls.reserve(static_cast<std::size_t>(threads));
  for (int k = 0; k < threads; ++k) calls.emplace_back(x, maxseg);
  std::vector<double> one, together, alone;
  const std::string many = std::to_string(threads);
  for (int r = 0; r < repeats; ++r) {
    setenv("VORBR_NUM_THREADS", "1", 1);
    one.push_back(calls[0].run(vorbp));
    setenv("VORBR_NUM_THREADS", many.c_str(), 1);
    together.push_back(calls[0].run(vorbp));
    setenv("VORBR_NUM_THREADS", "1", 1);
    std::vector<std::thread> team;
    const auto t = Clock::now();
    for (auto& c : calls) team.emplace_back([&c, vorbp] { c.run(vorbp); });
    for (auto& member : team) member.join();
    alone.push_back(since(t));
  }
  unsetenv("VORBR_NUM_THREADS");
  const double mine = median(together), ceiling = median(alone) / threads;
  std::printf(
      "\nDense module case (vorbp_), n = %d, maxseg = %d, every position a candidate, T = %d "
      "threads\n\n",
      n, maxseg, threads);
  std::printf(
      "| 1 thread (s) | VORBR_NUM_THREADS = T (s) | ceiling: T calls / T (s) | speed-up | of "
      "ceiling |\n");
  std::printf("|---:|---:|---:|---:|---:|\n");
  std::printf("| %.3f | %.3f | %.3f | %.2f | %.2f |\n", median(one), mine, ceiling,
              median(one) / mine, ceiling / mine);
  std::fflush(stdout);
}

// One call on T threads against T single-threaded calls at once (the
// machine's ceiling for the work): medians of `repeats` rounds. `call`
// runs the work on the given thread count and returns the seconds of the
// part measured.
template <class Call>
void ceiling_row(const char* what, int threads, int repeats, const Call& call) {
  std::vector<double> one, together, alone;
  for (int r = 0; r < repeats; ++r) {
    one.push_back(call(1));
    together.push_back(call(threads));
    std::vector<double> each(static_cast<std::size_t>(threads));
    std::vector<std::thread> calls;
    const auto t = Clock::now();
    for (int k = 0; k < threads; ++k) calls.emplace_back([&, k] { each[k] = call(1); });
    for (auto& c : calls) c.join();
    alone.push_back(since(t));
  }
  // Throughput of the one call on T threads over that of T calls at once.
  const double mine = median(together), ceiling = median(alone) / threads;
  std::printf("| %s | %.3f | %.3f | %.3f | %.2f | %.2f |\n", what, median(one), mine, ceiling,
              median(one) / mine, ceiling / mine);
  std::fflush(stdout);
}

// Few candidates on a long series (the screen's list, and a longer random
// one), the scoring phase and the whole call; and the screen itself.
void sparse_ceilings(int threads, int repeats) {
  const int n = 1000000;
  const std::vector<double> x = series(n);
  const std::vector<int> screened = vorbr::candidates_screen(x, 5);
  std::vector<int> random(50);
  std::mt19937_64 g(5);
  for (int& c : random) c = std::uniform_int_distribution<int>(2, n)(g);
  std::sort(random.begin(), random.end());
  random.erase(std::unique(random.begin(), random.end()), random.end());
  std::printf("\nOne call on T = %d threads against T single-threaded calls at once, n = %d\n\n",
              threads, n);
  std::printf(
      "| work | 1 thread (s) | T threads (s) | ceiling: T calls / T (s) | speed-up | of ceiling "
      "|\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const std::vector<int>* list : {&screened, static_cast<const std::vector<int>*>(&random)}) {
    auto scoring = [&](int t) {
      PhaseClock p;
      vorbr::Options o = vorbr::Options::module(10, t);
      o.progress = phase_heard;
      o.progress_data = &p;
      vorbr::detect(x, *list, o);
      return p.scoring;
    };
    auto whole = [&](int t) {
      const auto start = Clock::now();
      vorbr::detect(x, *list, vorbr::Options::module(10, t));
      return since(start);
    };
    const std::string size = std::to_string(list->size()) + " candidates";
    ceiling_row((size + ", scoring").c_str(), threads, repeats, scoring);
    ceiling_row((size + ", whole call").c_str(), threads, repeats, whole);
  }
  ceiling_row("screen", threads, repeats, [&](int t) {
    const auto start = Clock::now();
    vorbr::engine::screen_candidates(nullptr, n, 5, t, nullptr, x.data());
    return since(start);
  });
}

// The same kind of series in memory through the C++ interface: its default
// call against a call with an empty list, which ranks and stops, on
// `draws` draws of the series (seeds 7, 8, ...; 7 is the tables' own).
// Where the screen's noise peaks fall sets how long the stretches are, so
// one draw alone can read low or high.
void in_memory(const std::vector<std::size_t>& sizes, int draws, int repeats) {
  if (sizes.empty()) return;
  std::printf(
      "\nIn memory, through the C++ interface: the default call against one that only ranks (an "
      "empty list), on %d draws of the series; medians of %d runs each\n\n"
      "| n | default call, seed 7 | ranks only, seed 7 | ratio, seed 7 | ratio, median of the "
      "draws | lowest | highest | found, seed 7 |\n|---:|---:|---:|---:|---:|---:|---:|---|\n",
      draws, repeats);
  for (std::size_t n : sizes) {
    std::vector<double> ratios;
    double first_whole = 0, first_ranked = 0;
    std::string found;
    for (int d = 0; d < draws; ++d) {
      const std::vector<double> x = series(n, 7 + static_cast<unsigned>(d));
      std::vector<double> whole, ranked;
      for (int r = 0; r < repeats; ++r) {
        auto t = Clock::now();
        const vorbr::Result fit = vorbr::detect(x);
        whole.push_back(since(t));
        t = Clock::now();
        vorbr::detect(x, std::vector<int>{});
        ranked.push_back(since(t));
        if (d == 0) {
          found.clear();
          for (int c : fit.change_points) found += (found.empty() ? "" : ", ") + std::to_string(c);
        }
      }
      ratios.push_back(median(whole) / median(ranked));
      if (d == 0) first_whole = median(whole), first_ranked = median(ranked);
    }
    std::printf("| %.0e | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f | %s |\n", static_cast<double>(n),
                first_whole, first_ranked, ratios[0], median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), found.c_str());
    std::fflush(stdout);
  }
}

// Noise with `changes` level steps of 1.5 sd at equal spacing (the
// issue's pattern: segments alternate between two levels).
std::vector<double> stepped_series(std::size_t n, int changes, unsigned seed = 12) {
  std::mt19937_64 g(seed);
  std::normal_distribution<double> normal;
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = normal(g) + 1.5 * static_cast<double>((i * (changes + 1) / n) % 2);
  return x;
}

// The floor, as its own process.
Child floor_child(const std::string& path, int threads) {
#ifdef VORBR_FLOOR_PATH
  return run_child({VORBR_FLOOR_PATH, path, std::to_string(threads)});
#else
  (void)path, (void)threads;
  return {};
#endif
}

// The default run and the read+rank run of the tool over the floor; with
// another build of the tool (`old`), its default run beside, interleaved.
void against_the_floor(const std::vector<std::size_t>& sizes, const std::vector<int>& changes,
                       int threads, int repeats, const std::string& cli, const std::string& old,
                       const std::string& dir, const std::string& empty) {
  const bool beside = !old.empty();
  std::printf(
      "\nAgainst the floor (bench/floor.cpp), T = %d threads, child processes interleaved, "
      "medians of %d; seconds%s\n\n",
      threads, repeats, beside ? "; old: the build given by --old-cli" : "");
  if (beside)
    std::printf(
        "| n | changes | floor | old default | old / floor | default run | default / floor "
        "| read+rank run | read+rank / floor | bytes/obs old | bytes/obs default | bytes/obs "
        "floor | same answer | found |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
  else
    std::printf(
        "| n | changes | floor | default run | default / floor | read+rank run | read+rank / "
        "floor | bytes/obs default | bytes/obs floor | found |\n"
        "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  const std::string t = std::to_string(threads);
  auto shown = [](const std::string& found) {
    return found.size() > 60 ? found.substr(0, 57) + "..." : found;
  };
  for (std::size_t n : sizes)
    for (int c : changes) {
      const std::string path = dir + "/vorbr_floor_" + std::to_string(n) + ".txt";
      write_series(path, c == 2 ? series(n) : stepped_series(n, c));
      std::vector<double> floor, whole, ranked, before, whole_mem, floor_mem, before_mem;
      std::string found, found_before;
      for (int r = 0; r < repeats; ++r) {
        const Child f = floor_child(path, threads);
        floor.push_back(f.seconds);
        floor_mem.push_back(f.peak_bytes / static_cast<double>(n));
        if (beside) {
          const Child o = run_child({old, "-q", "--threads", t, "--format", "json", path});
          before.push_back(o.seconds);
          before_mem.push_back(o.peak_bytes / static_cast<double>(n));
          found_before = change_points(o.out);
        }
        const Child w = run_child({cli, "-q", "--threads", t, "--format", "json", path});
        const Child k = run_child({cli, "-q", "--threads", t, "--candidates", "@" + empty, path});
        whole.push_back(w.seconds);
        ranked.push_back(k.seconds);
        whole_mem.push_back(w.peak_bytes / static_cast<double>(n));
        found = change_points(w.out);
      }
      const double fl = median(floor);
      if (beside)
        std::printf(
            "| %.0e | %d | %.3f | %.3f | %.2f | %.3f | %.2f | %.3f | %.2f | %.0f | %.0f | %.0f | "
            "%s | %s |\n",
            static_cast<double>(n), c, fl, median(before), median(before) / fl, median(whole),
            median(whole) / fl, median(ranked), median(ranked) / fl, median(before_mem),
            median(whole_mem), median(floor_mem), found == found_before ? "yes" : "NO",
            shown(found).c_str());
      else
        std::printf("| %.0e | %d | %.3f | %.3f | %.2f | %.3f | %.2f | %.0f | %.0f | %s |\n",
                    static_cast<double>(n), c, fl, median(whole), median(whole) / fl,
                    median(ranked), median(ranked) / fl, median(whole_mem), median(floor_mem),
                    shown(found).c_str());
      std::fflush(stdout);
      std::remove(path.c_str());
    }
}

// Runs `count` copies of argv at once and returns the wall time of all.
double run_together(const std::vector<std::string>& args, int count) {
  const auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int k = 0; k < count; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s failed\n", args[0].c_str());
      std::exit(2);
    }
  }
  return since(start);
}

// One run of the tool on T threads against T single-threaded runs of it
// at once, T processes: the machine's ceiling for the work. Three works:
// the default run; reading, ranking and the screen's candidates scored and
// searched (--candidates screen, the default's first stage); reading and
// ranking only (an empty candidate file).
void process_ceiling(const std::vector<std::size_t>& sizes, int threads, int repeats,
                     const std::string& cli, const std::string& dir, const std::string& empty) {
  std::printf(
      "\nOne run on T = %d threads against T single-threaded runs at once (child "
      "processes, medians of %d, the three works interleaved); seconds\n\n"
      "| n | work | 1 thread | T threads | ceiling: T runs / T | speed-up | of ceiling |\n"
      "|---:|---|---:|---:|---:|---:|---:|\n",
      threads, repeats);
  struct Work {
    const char* name;
    std::vector<std::string> options;
  };
  const Work works[] = {{"default run", {}},
                        {"read, rank, screen, its search", {"--candidates", "screen"}},
                        {"read and rank", {"--candidates", "@" + empty}}};
  for (std::size_t n : sizes) {
    const std::string path = dir + "/vorbr_ceiling_" + std::to_string(n) + ".txt";
    write_series(path, series(n));
    constexpr int kinds = sizeof works / sizeof works[0];
    std::vector<double> one[kinds], together[kinds], alone[kinds];
    for (int r = 0; r < repeats; ++r)
      for (int k = 0; k < kinds; ++k) {
        auto args = [&](int t) {
          std::vector<std::string> a{cli, "-q", "--threads", std::to_string(t)};
          a.insert(a.end(), works[k].options.begin(), works[k].options.end());
          a.push_back(path);
          return a;
        };
        one[k].push_back(run_child(args(1)).seconds);
        together[k].push_back(run_child(args(threads)).seconds);
        alone[k].push_back(run_together(args(1), threads));
      }
    for (int k = 0; k < kinds; ++k) {
      const double mine = median(together[k]), ceiling = median(alone[k]) / threads;
      std::printf("| %.0e | %s | %.3f | %.3f | %.3f | %.2f | %.2f |\n", static_cast<double>(n),
                  works[k].name, median(one[k]), mine, ceiling, median(one[k]) / mine,
                  ceiling / mine);
    }
    std::fflush(stdout);
    std::remove(path.c_str());
  }
}

// The phases of the tool's default work in this process: the parallel
// reader, then the call's phases from its progress reports, and the rest of
// the call (dependence, medians, the result) after the last report.
struct Stamps {
  std::vector<std::pair<std::string, double>> phases;
  std::string phase;
  Clock::time_point since_change = Clock::now();
};

void stamp(void* data, const char* phase, double) {
  auto* s = static_cast<Stamps*>(data);
  if (s->phase == phase) return;
  if (!s->phase.empty()) s->phases.push_back({s->phase, since(s->since_change)});
  s->phase = phase;
  s->since_change = Clock::now();
}

void phases(const std::vector<std::size_t>& sizes, const std::vector<int>& changes, int threads,
            int repeats, const std::string& dir) {
  std::printf(
      "\nThe default work's phases in one process (the tool's reader, then the call), medians "
      "of %d; seconds\n\n"
      "| n | changes | threads | read and parse | ranking | screening | of which every scale | "
      "scoring | search, dependence, medians, result | before the first report | total |\n"
      "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
      repeats);
  const char* names[] = {"ranking", "screening", "scoring", "searching"};
  for (std::size_t n : sizes)
    for (int c : changes) {
      const std::string path = dir + "/vorbr_phases_" + std::to_string(n) + ".txt";
      // The floor's series: 2 changes, or c + 1 segments alternating.
      write_series(path, c == 2 ? series(n) : stepped_series(n, c));
      for (int t : {1, threads}) {
        std::vector<double> read, total, rest, every_scale;
        std::vector<std::vector<double>> each(4);
        for (int r = 0; r < repeats; ++r) {
          auto start = Clock::now();
          const auto s = vorbr::cli::read_series_file(path, {}, t);
          read.push_back(since(start));
          Stamps st;
          vorbr::Options o;
          o.threads = t;
          o.progress = stamp;
          o.progress_data = &st;
          const auto call = Clock::now();
          st.since_change = call;
          vorbr::detect(s.values, o);
          const double whole = since(call);
          // The last phase reported runs to the return: the search, the
          // dependence loop, the medians and the result.
          if (!st.phase.empty()) st.phases.push_back({st.phase, since(st.since_change)});
          double seen = 0;
          for (int k = 0; k < 4; ++k) {
            double sum = 0;
            for (const auto& [name, sec] : st.phases)
              if (name == names[k]) sum += sec;
            each[k].push_back(sum);
            seen += sum;
          }
          rest.push_back(whole - seen);
          // The screen at every scale reports screening again after the
          // first stage's scoring.
          double later = 0;
          bool scored = false;
          for (const auto& [name, sec] : st.phases) {
            scored = scored || name == "scoring";
            if (scored && name == "screening") later += sec;
          }
          every_scale.push_back(later);
          total.push_back(since(start));
        }
        std::printf("| %.0e | %d | %d | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f |\n",
                    static_cast<double>(n), c, t, median(read), median(each[0]), median(each[1]),
                    median(every_scale), median(each[2]), median(each[3]), median(rest),
                    median(total));
        std::fflush(stdout);
      }
      std::remove(path.c_str());
    }
}

// Many short series, one default call each: a loop of single-threaded
// calls on one thread; T threads of this process taking series in turn
// (what Python's detect_many does, without Python); and T processes each
// taking a share (the ceiling).
void many_short(int count, int threads, int repeats) {
  std::printf(
      "\nMany short series (%d of each length), one default call each, medians of %d; seconds\n\n"
      "| length | loop, 1 thread | T = %d threads, one process | T processes (ceiling) | "
      "threads / loop speed-up | threads of ceiling |\n|---:|---:|---:|---:|---:|---:|\n",
      count, repeats, threads);
  for (int length : {100, 500}) {
    std::vector<std::vector<double>> xs;
    for (int i = 0; i < count; ++i) xs.push_back(stepped_series(length, i % 3, 100 + i));
    auto one = [&](int i) {
      vorbr::Options o;
      o.threads = 1;
      vorbr::detect(xs[i], o);
    };
    std::vector<double> loop, team, pool;
    for (int r = 0; r < repeats; ++r) {
      auto start = Clock::now();
      for (int i = 0; i < count; ++i) one(i);
      loop.push_back(since(start));
      start = Clock::now();
      std::atomic<int> next{0};
      std::vector<std::thread> members;
      for (int t = 0; t < threads; ++t)
        members.emplace_back([&] {
          for (int i; (i = next.fetch_add(1)) < count;) one(i);
        });
      for (auto& m : members) m.join();
      team.push_back(since(start));
      start = Clock::now();
      std::vector<pid_t> pids;
      for (int t = 0; t < threads; ++t) {
        const pid_t pid = fork();
        if (pid == 0) {
          for (int i = t; i < count; i += threads) one(i);
          _exit(0);
        }
        pids.push_back(pid);
      }
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
      pool.push_back(since(start));
    }
    std::printf("| %d | %.3f | %.3f | %.3f | %.2f | %.2f |\n", length, median(loop), median(team),
                median(pool), median(loop) / median(team), median(pool) / median(team));
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes{100000, 1000000, 10000000}, floor_sizes{1000000, 10000000};
  int repeats = 3, draws = 5, threads = static_cast<int>(std::thread::hardware_concurrency());
  int floor_repeats = 5, many = 10000;
  std::string cli = VORBR_DETECT_PATH, dir = "/tmp", only = "table,floor,ceiling,phases,many";
  std::string old_cli;
  std::vector<int> floor_changes{2, 10, 100, 1000}, phase_changes{2};
  auto sizes_of = [](const char* v, std::vector<std::size_t>& out) {
    out.clear();
    for (const char* p = v; *p && std::strcmp(v, "none") != 0;) {
      char* end = nullptr;
      out.push_back(static_cast<std::size_t>(std::strtod(p, &end)));
      if (end == p) return false;
      p = *end == ',' ? end + 1 : end;
    }
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--sizes" && v) {
      sizes.clear();
      for (const char* p = v; *p && std::strcmp(v, "none") != 0;) {
        char* end = nullptr;
        sizes.push_back(static_cast<std::size_t>(std::strtod(p, &end)));
        if (end == p) {
          std::fprintf(stderr, "--sizes: a list of numbers, or none\n");
          return 2;
        }
        p = *end == ',' ? end + 1 : end;
      }
      ++i;
    } else if (a == "--old-cli" && v) {
      old_cli = v, ++i;
    } else if ((a == "--floor-changes" || a == "--phase-changes") && v) {
      std::vector<int>& list = a == "--floor-changes" ? floor_changes : phase_changes;
      list.clear();
      for (const char* p = v; *p;) {
        char* end = nullptr;
        list.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        if (end == p || list.back() < 2) {
          std::fprintf(stderr, "%s: a list of whole numbers, at least 2\n", a.c_str());
          return 2;
        }
        p = *end == ',' ? end + 1 : end;
      }
      ++i;
    } else if (a == "--floor-sizes" && v) {
      if (!sizes_of(v, floor_sizes)) return 2;
      ++i;
    } else if (a == "--floor-repeats" && v) {
      floor_repeats = std::max(1, std::atoi(v)), ++i;
    } else if (a == "--many" && v) {
      many = std::max(1, std::atoi(v)), ++i;
    } else if (a == "--only" && v) {
      only = v, ++i;
    } else if (a == "--repeats" && v) {
      repeats = std::max(1, std::atoi(v)), ++i;
    } else if (a == "--series" && v) {
      draws = std::max(1, std::atoi(v)), ++i;
    } else if (a == "--threads" && v) {
      threads = std::max(1, std::atoi(v)), ++i;
    } else if (a == "--cli" && v) {
      cli = v, ++i;
    } else if (a == "--dir" && v) {
      dir = v, ++i;
    } else {
      std::fprintf(stderr,
                   "usage: vorbr_bench_scale [--sizes 1e5,1e6,1e7] [--repeats 3] [--series 5] "
                   "[--threads T] [--cli PATH] [--dir DIR] [--only table,floor,ceiling,phases,"
                   "many] [--floor-sizes 1e6,1e7] [--floor-changes 2,10,100,1000] [--old-cli "
                   "PATH] [--floor-repeats 5] [--phase-changes 2] [--many 10000]\n");
      return 2;
    }
  }
  const std::string empty = dir + "/vorbr_scale_empty.txt";
  std::ofstream(empty).flush();
  auto wanted = [&](const char* section) {
    return ("," + only + ",").find("," + std::string(section) + ",") != std::string::npos;
  };
  std::printf(
      "The machine is shared (other builds and runs at the same time): figures are "
      "medians, ratios measured side by side in one run.\n\n");
  if (wanted("floor"))
    against_the_floor(floor_sizes, floor_changes, threads, floor_repeats, cli, old_cli, dir, empty);
  if (wanted("ceiling")) process_ceiling(floor_sizes, threads, floor_repeats, cli, dir, empty);
  if (wanted("phases")) phases(floor_sizes, phase_changes, threads, floor_repeats, dir);
  if (wanted("many")) many_short(many, threads, floor_repeats);
  if (!wanted("table")) {
    std::remove(empty.c_str());
    return 0;
  }

  std::printf("Threads %d, medians of %d runs; seconds.\n\n", threads, repeats);
  std::printf(
      "| n | read | rank | screen | candidates | score | search | whole run | read+rank run | "
      "ratio | ns / (n log2 n) | bytes/obs whole | bytes/obs read+rank | found |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (std::size_t n : sizes) {
    const std::string path = dir + "/vorbr_scale_" + std::to_string(n) + ".txt";
    write_series(path, series(n));
    Figures f;
    for (int r = 0; r < repeats; ++r) {
      // The phases alone, in this process.
      auto t = Clock::now();
      std::ifstream in(path, std::ios::binary);
      const auto s = vorbr::cli::read_series(in, path, {});
      f.read.push_back(since(t));
      const int count = static_cast<int>(s.values.size());
      std::vector<double> sorted(s.values.size());
      std::vector<int> order(s.values.size()), rnk(s.values.size() + 1);
      t = Clock::now();
      vorbr::engine::rank_series(s.values.data(), count, sorted.data(), order.data(), rnk.data(),
                                 threads);
      f.rank.push_back(since(t));
      t = Clock::now();
      // What the tool pays: the library's screen, which orders each chunk
      // of observations itself (no ranking of the whole series).
      const std::vector<int> cand = vorbr::candidates_screen(s.values, 5);
      f.screen.push_back(since(t));
      f.candidates = cand.size();
      PhaseClock p;
      vorbr::Options o = vorbr::Options::module(10, threads);
      o.progress = phase_heard;
      o.progress_data = &p;
      vorbr::detect(s.values, cand, o);
      f.score.push_back(p.scoring);
      f.search.push_back(since(p.since_change));
      // The tool, whole, and reading and ranking only.
      const Child whole = run_child({cli, "-q", "--format", "json", path});
      const Child ranked = run_child({cli, "-q", "--candidates", "@" + empty, path});
      f.whole.push_back(whole.seconds);
      f.rank_only.push_back(ranked.seconds);
      f.whole_mem.push_back(whole.peak_bytes / static_cast<double>(n));
      f.rank_mem.push_back(ranked.peak_bytes / static_cast<double>(n));
      f.found = change_points(whole.out);
    }
    const double whole = median(f.whole), ranked = median(f.rank_only);
    std::printf(
        "| %.0e | %.3f | %.3f | %.3f | %zu | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.0f | %.0f "
        "| %s |\n",
        static_cast<double>(n), median(f.read), median(f.rank), median(f.screen), f.candidates,
        median(f.score), median(f.search), whole, ranked, whole / ranked,
        whole * 1e9 / (static_cast<double>(n) * std::log2(static_cast<double>(n))),
        median(f.whole_mem), median(f.rank_mem), f.found.c_str());
    std::fflush(stdout);
    std::remove(path.c_str());
  }
  std::remove(empty.c_str());
  in_memory(sizes, draws, repeats);
  dense_ceiling(threads, repeats);
  sparse_ceilings(threads, repeats);
  return 0;
}

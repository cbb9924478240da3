// The plan's bytes beside what the tool really holds: for each n, number of
// changes and thread count, the library's plan (vorbr_plan_detection, the
// figure the tool's memory check and thread cut use) and the peak resident
// memory of a default vorbr-detect run on the same file (the child's
// ru_maxrss, what /usr/bin/time -f %M prints), both per observation; the
// part of the plan that the multiscale rule's tests of added changes hold;
// and, with --old-cli, another build's peak beside.
//
// Series: normal noise, levels alternating 0 and 1 sd in k + 1 equal
// segments (seed 5). The peak includes the tool's reading of the file.
// Usage: vorbr_bench_plan_memory [--sizes 1e6,1e7] [--changes 10,100,1000]
//                                [--threads 1,15] [--cli PATH] [--old-cli PATH]
//                                [--dir /tmp]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "selection/multiscale_confirmation.hpp"
#include "vorbr/vorbr_c.h"

namespace {

std::vector<long long> list_of(const char* text) {
  std::vector<long long> out;
  std::string s = text;
  for (std::size_t at = 0; at <= s.size();) {
    const std::size_t comma = std::min(s.find(',', at), s.size());
    if (comma > at)
      out.push_back(static_cast<long long>(std::atof(s.substr(at, comma - at).c_str())));
    at = comma + 1;
  }
  return out;
}

std::string write_series(const std::string& dir, long long n, long long k) {
  const std::string path =
      dir + "/vorbr_plan_memory_" + std::to_string(n) + "_" + std::to_string(k) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::mt19937_64 gen(5);
  std::normal_distribution<double> noise;
  for (long long i = 0; i < n; ++i)
    std::fprintf(f, "%.6f\n", static_cast<double>(i * (k + 1) / n % 2) + noise(gen));
  std::fclose(f);
  return path;
}

// Peak resident bytes of `cli -q --threads T file`, or -1 when it fails.
double peak_of(const std::string& cli, const std::string& file, int threads) {
  const std::string t = std::to_string(threads);
  std::fflush(stdout);  // the child must not write the parent's buffer again
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execl(cli.c_str(), cli.c_str(), "-q", "--threads", t.c_str(), file.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return static_cast<double>(use.ru_maxrss) * 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long long> sizes{1000000, 10000000}, changes{10, 100, 1000}, threads{1, 15};
  std::string cli = VORBR_DETECT_PATH, old_cli, dir = "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--sizes" && v)
      sizes = list_of(v), ++i;
    else if (a == "--changes" && v)
      changes = list_of(v), ++i;
    else if (a == "--threads" && v)
      threads = list_of(v), ++i;
    else if (a == "--cli" && v)
      cli = v, ++i;
    else if (a == "--old-cli" && v)
      old_cli = v, ++i;
    else if (a == "--dir" && v)
      dir = v, ++i;
    else {
      std::fprintf(stderr,
                   "usage: vorbr_bench_plan_memory [--sizes 1e6,1e7] [--changes 10,100,1000] "
                   "[--threads 1,15] [--cli PATH] [--old-cli PATH] [--dir /tmp]\n");
      return 2;
    }
  }
  std::printf(
      "| n | changes | threads | plan (bytes/obs) | of which the tests | peak RSS "
      "(bytes/obs) | plan / peak |%s\n",
      old_cli.empty() ? "" : " old build's peak RSS (bytes/obs) |");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|%s\n", old_cli.empty() ? "" : "---:|");
  for (long long n : sizes)
    for (long long k : changes) {
      const std::string file = write_series(dir, n, k);
      for (long long t : threads) {
        vorbr_options o;
        vorbr_options_init(&o);
        o.threads = static_cast<int>(t);
        vorbr_plan plan{};
        plan.size = sizeof plan;
        if (vorbr_plan_detection(static_cast<std::size_t>(n), 0, &o, &plan, nullptr) != VORBR_OK)
          return 1;
        const double nn = static_cast<double>(n);
        const double tests =
            static_cast<double>(vorbr::engine::confirmation_bytes(n, plan.threads, true));
        const double peak = peak_of(cli, file, static_cast<int>(t));
        std::printf("| %lld | %lld | %lld | %.1f | %.1f | %.1f | %.2f |", n, k, t,
                    static_cast<double>(plan.working_bytes) / nn, tests / nn, peak / nn,
                    static_cast<double>(plan.working_bytes) / peak);
        if (!old_cli.empty())
          std::printf(" %.1f |", peak_of(old_cli, file, static_cast<int>(t)) / nn);
        std::printf("\n");
        std::fflush(stdout);
      }
      std::remove(file.c_str());
    }
}

// The whole command line under allocation-failure injection: each
// allocation of a run (reading, candidates, the detection, the report, the
// picture, thread starts) fails in turn. The run must then end with status
// 0 and the full answer, or status 2 and one "out of memory" line; free
// all it took; and leave either a complete picture or none, never a
// temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "detect_command.hpp"
#include "hardening/fault_injection.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ToolRun {
  int status = -1;
  std::string out, err;
  vorbr_test::faults::Tally tally;
};

// Runs the tool with standard output and error sent to files.
ToolRun run_tool(std::vector<std::string> args, std::int64_t fail_at, const fs::path& dir) {
  args.insert(args.begin(), "vorbr-detect");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const fs::path out = dir / "out.txt", err = dir / "err.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const int saved_out = dup(1), saved_err = dup(2);
  const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fo, 1);
  dup2(fe, 2);
  ToolRun r;
  r.tally = vorbr_test::faults::run(fail_at, [&] {
    r.status = vorbr::cli::detect_command(static_cast<int>(argv.size()) - 1, argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
  });
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(fo);
  close(fe);
  close(saved_out);
  close(saved_err);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

TEST(CommandLineAllocFaults, EveryFailureEndsCleanly) {
  const fs::path dir = fs::temp_directory_path() / ("vorbr-cli-faults-" + std::to_string(getpid()));
  fs::create_directories(dir);
  {
    std::ofstream series(dir / "series.csv");
    series << "year,level\n";
    for (int i = 0; i < 60; ++i) series << 1900 + i << "," << (i < 30 ? i % 7 : 20 + i % 5) << "\n";
  }
  const std::string svg = (dir / "picture.svg").string();
  const std::vector<std::vector<std::string>> cases = {
      {(dir / "series.csv").string(), "--quiet", "--threads", "2", "--svg", svg},
      {(dir / "series.csv").string(), "--quiet", "--format", "json", "--path", "--threads", "1"},
      {(dir / "series.csv").string(), "--quiet", "--format", "csv", "--changes", "2"},
      {"--quiet", "--alpha", "2"},  // refused by the option parser
  };
  for (const auto& args : cases) {
    std::string name;  // the options, for the trace and the figures
    for (const std::string& a : args)
      if (a.rfind("--", 0) == 0) name += (name.empty() ? "" : " ") + a;
    SCOPED_TRACE(name);
    (void)run_tool(args, 0, dir);  // first use of locales and stream buffers, outside the count
    fs::remove(svg);
    const ToolRun full = run_tool(args, 0, dir);
    const bool draws = args.back() == svg;
    const std::string full_svg = draws ? slurp(svg) : "";
    ASSERT_EQ(full.tally.live, 0) << "a run without failures leaks";
    int refusals = 0;
    for (std::int64_t at = 1; at <= full.tally.allocations + 4; ++at) {
      fs::remove(svg);
      const ToolRun r = run_tool(args, at, dir);
      EXPECT_EQ(r.tally.live, 0) << "leak after failing allocation " << at;
      if (r.status == 0) {  // what failed was optional, or nothing did
        EXPECT_EQ(r.out, full.out) << "failing allocation " << at;
        if (draws) {
          EXPECT_EQ(slurp(svg), full_svg) << "failing allocation " << at;
        }
        continue;
      }
      ++refusals;
      EXPECT_EQ(r.status, 2) << "failing allocation " << at << ": " << r.err;
      EXPECT_EQ(r.err.rfind("vorbr-detect: ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      // Printed or not, a refused run leaves no picture behind.
      if (draws) {
        EXPECT_FALSE(fs::exists(svg)) << "failing allocation " << at;
      }
    }
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_NE(entry.path().filename().string().rfind(".vorbr-", 0), 0u) << entry.path();
    std::cout << "[cli alloc faults] " << name << ": " << full.tally.allocations
              << " allocations per run, " << refusals << " refusals\n";
  }
  fs::remove_all(dir);
}

}  // namespace

// vorbr-detect: change points of a series read from a file or a pipe.
// Reads and checks the input, chooses the candidates, makes one library
// call and reports; every problem the user can fix ends in a one-line
// message and exit status 2.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

#include "candidates.hpp"
#include "command_line.hpp"
#include "demo_series.hpp"
#include "file_output.hpp"
#include "input_error.hpp"
#include "line_reader.hpp"
#include "memory_budget.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "segments.hpp"
#include "series_reader.hpp"
#include "svg_plot.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr::cli {
namespace {

constexpr int exit_ok = 0, exit_bad_input = 2;

struct Input {
  Series series;
  std::string source;
  std::vector<int> true_change_points;
};

Input read_input(const Options& o) {
  Input in;
  if (o.demo) {
    DemoSeries demo = demo_series();
    in.series.values = std::move(demo.x);
    in.series.column = "built-in series";
    in.source = "demo";
    in.true_change_points = std::move(demo.true_change_points);
    return in;
  }
  if (o.input.empty() || o.input == "-") {
    if (isatty(STDIN_FILENO) == 1) {
      throw InputError(
          "no input: give a FILE, pipe numbers into standard input, or try --demo (see --help)");
    }
    in.source = "standard input";
    in.series = read_series(std::cin, in.source, o.read);
    return in;
  }
  in.source = o.input;
  std::ifstream file = open_text_file(o.input, "numbers");
  in.series = read_series(file, in.source, o.read);
  return in;
}

// The library saw the observations; the report speaks of the input's rows
// and their labels.
void add_rows_and_labels(Report& report, const Series& s) {
  for (const int p : report.change_points)
    if (!s.labels.empty()) report.change_labels.push_back(s.labels[p - 1]);
  report.label_column = s.label_column;
  report.label_kind = s.label_kind;
  report.labels = s.labels;
  if (s.rows.empty()) return;
  report.rows = s.rows;
  report.skipped = s.row_count - s.values.size();
  for (int& p : report.change_points) p = row_of(s, p);
  for (Segment& seg : report.segments) {
    seg.start = static_cast<std::size_t>(row_of(s, static_cast<int>(seg.start)));
    seg.end = static_cast<std::size_t>(row_of(s, static_cast<int>(seg.end)));
  }
}

std::string title_of(const Input& in, const vorbr::Result& r) {
  const std::size_t k = r.selected ? r.change_points.size() : 0;
  std::string t =
      in.source == "demo" ? "vorbr-detect --demo" : in.source + " (" + in.series.column + ")";
  t += ": n = " + std::to_string(in.series.values.size()) + ", ";
  t += k == 0 ? std::string("no change point selected")
              : std::to_string(k) + " change point" + (k == 1 ? "" : "s");
  return t;
}

int run(int argc, char** argv) {
  const Options o = parse_command_line(argc, argv);
  if (o.help) {
    std::fputs(help_text(), stdout);
    return exit_ok;
  }
  if (o.version) {
    std::printf("vorbr-detect %s\n", vorbr_version());
    return exit_ok;
  }
  if (!o.svg.empty() && !o.input.empty() && o.input != "-" && same_file(o.svg, o.input)) {
    throw InputError("--svg " + o.svg + " is the input file; choose another name for the picture");
  }

  const Input in = read_input(o);
  const std::vector<double>& x = in.series.values;
  if (!o.quiet)
    for (const std::string& note : in.series.notices)
      std::fprintf(stderr, "vorbr-detect: %s\n", note.c_str());
  const CandidateList cand =
      make_candidates(o.candidates, x, o.min_size, RowMap{in.series.rows, in.series.row_count});

  const vorbr::Options options = vorbr::Options::module(o.max_segments, o.threads);
  const int threads = detection_threads(x.size(), cand.positions.size(), options);
  check_detection_fits(x.size(), cand.positions.size(), options);

  Progress progress(!o.quiet);
  progress.begin("detecting", expected_detection_seconds(x.size(), cand.positions.size(), threads));
  vorbr::Result result;
  try {
    result = vorbr::detect(x, cand.positions, options);
  } catch (const std::invalid_argument& e) {
    throw InputError(in.source + ": " + e.what());
  } catch (const std::length_error& e) {
    throw InputError(in.source + ": " + e.what());
  }
  progress.end();

  Report report;
  report.source = in.source == "demo" ? "demo series" : in.source;
  report.column = in.series.column;
  report.n = x.size();
  report.candidate_mode = cand.mode;
  report.candidate_detail = cand.detail;
  report.candidate_count = cand.positions.size();
  report.max_segments = o.max_segments;
  report.selected = result.selected;
  report.criterion = result.criterion;
  if (result.selected) report.change_points = result.change_points;
  report.segments = segments_of(x, report.change_points);
  report.true_change_points = in.true_change_points;
  // The picture draws the observations; the report speaks of rows.
  const std::vector<int> positions = report.change_points;
  const std::vector<Segment> observation_segments = report.segments;
  add_rows_and_labels(report, in.series);

  if (!o.svg.empty()) {
    const Plot plot{title_of(in, result), x, positions, observation_segments,
                    in.true_change_points};
    write_file_atomically(o.svg, render_svg(plot));
  }
  if (!write_report(stdout, report, o.format)) {
    throw InputError(std::string("cannot write the report to standard output: ") +
                     std::strerror(errno));
  }
  if (!o.quiet && !o.svg.empty())
    std::fprintf(stderr, "vorbr-detect: picture written to %s\n", o.svg.c_str());
  if (!o.quiet && o.demo && o.svg.empty() && o.format == Format::text) {
    std::fprintf(stderr, "vorbr-detect: add --svg demo.svg to draw the answer\n");
  }
  return exit_ok;
}

}  // namespace
}  // namespace vorbr::cli

int main(int argc, char** argv) {
  try {
    return vorbr::cli::run(argc, argv);
  } catch (const vorbr::cli::InputError& e) {
    std::fprintf(stderr, "vorbr-detect: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vorbr-detect: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorbr-detect: %s\n", e.what());
  }
  return vorbr::cli::exit_bad_input;
}

// vorbr-detect: change points of a series read from a file or a pipe.
// Reads and checks the input, chooses the candidates, makes one library
// call and reports; every problem the user can fix ends in a one-line
// message and exit status 2. A reader that closes standard output early
// (head) ends the tool quietly with status 3, whatever the inherited
// SIGPIPE disposition.
#include "detect_command.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <span>
#include <sstream>
#include <stdexcept>

#include "candidates.hpp"
#include "command_line.hpp"
#include "demo_series.hpp"
#include "file_output.hpp"
#include "input_error.hpp"
#include "line_reader.hpp"
#include "memory_budget.hpp"
#include "parallel_series_reader.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "segments.hpp"
#include "series_reader.hpp"
#include "svg_plot.hpp"
#include "vorbr/vorbr.hpp"
#include "wording.hpp"

namespace vorbr::cli {
namespace {

constexpr int exit_ok = 0, exit_bad_input = 2, exit_output_closed = 3;

// Standard output was closed by its reader before the answer was written.
struct OutputClosed {};

// Ctrl-C (SIGINT) once the input is read: the detection is stopped and
// nothing more is printed or drawn. Before then the signal's default ends
// the tool, which has written nothing yet.
volatile std::sig_atomic_t interrupted = 0;
struct Interrupted {};

extern "C" void on_interrupt(int) { interrupted = 1; }

int stop_asked(void*) { return interrupted; }

void catch_interrupts() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

void stop_if_interrupted() {
  if (interrupted) throw Interrupted{};
}

// Writes to standard output; a closed pipe and any other failure end the
// tool as documented in the help text.
void print_or_fail(bool written) {
  if (written) return;
  if (errno == EPIPE) throw OutputClosed{};
  throw InputError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void print_text(const char* text) {
  std::fputs(text, stdout);
  print_or_fail(std::fflush(stdout) == 0 && !std::ferror(stdout));
}

struct Input {
  Series series;
  std::string source;
  std::vector<int> true_change_points;
};

Input read_input(const Options& o, const ReadOptions& read) {
  Input in;
  if (o.demo) {
    DemoSeries demo = demo_series();
    in.series.values.assign(demo.x.begin(), demo.x.end());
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
    in.series = read_series_stdin(in.source, read, o.detection.threads);
    return in;
  }
  in.source = o.input;
  in.series = read_series_file(in.source, read, o.detection.threads);
  return in;
}

// Several columns of one input: the text is held once and read for each.
std::vector<Input> read_columns(const Options& o) {
  std::string text;
  {
    const bool from_stdin = o.input.empty() || o.input == "-";
    if (from_stdin && isatty(STDIN_FILENO) == 1) {
      throw InputError(
          "no input: give a FILE, pipe numbers into standard input, or try --demo (see --help)");
    }
    std::ifstream file;
    if (!from_stdin) file = open_text_file(o.input, "numbers");
    std::istream& in = from_stdin ? std::cin : file;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
      throw InputError((from_stdin ? std::string("standard input") : o.input) + ": read error");
  }
  const std::string source = o.input.empty() || o.input == "-" ? "standard input" : o.input;
  auto read = [&](const ReadOptions& options) {
    Input one;
    one.source = source;
    one.series = read_series_text(text, source, options, o.detection.threads);
    return one;
  };
  std::vector<ColumnChoice> columns = o.columns;
  std::vector<Input> out;
  if (o.all_columns) {
    out.push_back(read(o.read));  // the automatic choice: its labels and the value columns
    for (const std::size_t c : out.front().series.value_columns) columns.push_back({c, ""});
    out.clear();
  }
  for (const ColumnChoice& c : columns) {
    ReadOptions options = o.read;
    options.column = c;
    out.push_back(read(options));
  }
  if (out.empty()) throw InputError(source + ": no numeric column to read");
  return out;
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

std::string title_of(const Input& in, const Report& r) {
  std::string t =
      in.source == "demo" ? "vorbr-detect --demo" : in.source + " (" + in.series.column + ")";
  t += ": n = " + std::to_string(in.series.values.size()) + ", ";
  switch (r.outcome) {
    case vorbr::Outcome::changes:
      t += counted(r.change_points.size(), "change point");
      break;
    case vorbr::Outcome::no_change:
      t += "no change point";
      break;
    case vorbr::Outcome::not_searched:
      t += "nothing could be searched";
      break;
  }
  return t;
}

// Where the candidates come from: the library's own rule whenever the
// command line names one, so that every interface gives the same answer
// (and the same calibrated penalty) for the same data and options; the
// positions of a candidate file otherwise.
struct CandidateSource {
  vorbr::Options options;
  bool listed = false;
  CandidateList list;  // the file's, when listed
};

CandidateSource candidate_source(const Options& o, const Input& in, std::size_t min_size) {
  CandidateSource c{o.detection, false, {}};
  switch (o.candidates.mode) {
    case CandidateMode::automatic:
      c.options.candidates = VORBR_CANDIDATES_AUTO;
      break;
    case CandidateMode::all:
      c.options.candidates = VORBR_CANDIDATES_ALL;
      break;
    case CandidateMode::grid: {
      const std::size_t n = in.series.values.size();
      if (o.candidates.step >= n) {
        throw InputError("--candidates grid:" + std::to_string(o.candidates.step) +
                         ": STEP must be below n = " + std::to_string(n) +
                         ", or there is no position to search");
      }
      const std::vector<int> grid = vorbr::candidates_grid(n, o.candidates.step);
      // A grid with no position clear of the ends is refused, not run to
      // "nothing could be searched".
      if (std::none_of(grid.begin(), grid.end(), [&](int p) {
            const auto q = static_cast<std::size_t>(p);
            return q > min_size && q + min_size <= n + 1;
          })) {
        throw InputError("--candidates grid:" + std::to_string(o.candidates.step) +
                         ": no grid position is at least --min-size " + std::to_string(min_size) +
                         " from both ends of n = " + std::to_string(n) + "; choose a smaller STEP");
      }
      c.options.candidates = VORBR_CANDIDATES_GRID;
      c.options.grid_step = static_cast<int>(o.candidates.step);
      break;
    }
    case CandidateMode::screen:
      c.options.candidates = VORBR_CANDIDATES_SCREEN;
      break;
    case CandidateMode::multiscale:
      c.options.candidates = VORBR_CANDIDATES_MULTISCALE;
      break;
    case CandidateMode::file:
      c.listed = true;
      c.list = candidates_from_file(o.candidates, in.series.values.size(),
                                    RowMap{in.series.rows, in.series.row_count});
      break;
  }
  return c;
}

// How the report names the candidates the call used.
void describe_candidates(Report& report, const CandidateSource& c, const vorbr::Result& result) {
  report.candidate_count = result.candidates.size();
  if (c.listed) {
    report.candidate_mode = c.list.mode;
    report.candidate_detail = c.list.detail;
    return;
  }
  const std::string& rule = result.candidate_rule;
  report.candidate_mode = rule;
  if (rule == "all") {
    report.candidate_detail =
        result.min_size > 1
            ? "every position at least " + std::to_string(result.min_size) + " from either end"
            : "every position";
  } else if (rule.rfind("grid:", 0) == 0) {
    const auto step = static_cast<std::size_t>(c.options.grid_step);
    report.candidate_detail = step == 1 ? "every position" : "every " + ordinal(step) + " position";
  } else if (rule == "screen") {
    report.candidate_detail = "rank-based screen, at least " +
                              counted(static_cast<std::size_t>(result.min_size), "position") +
                              " apart";
  } else if (rule == "multiscale") {
    report.candidate_detail =
        "the screen's positions decide, the answer is searched among the "
        "screen's peaks at every window width";
  } else {
    report.candidate_detail = "by the library's rule";
  }
  if (c.options.candidates == VORBR_CANDIDATES_AUTO)
    report.candidate_detail += "; the automatic choice for n = " + std::to_string(report.n);
}

Report report_of(const Input& in, const CandidateSource& cand, const vorbr::Result& result,
                 bool show_path) {
  Report report;
  report.source = in.source == "demo" ? "demo series" : in.source;
  report.column = in.series.column;
  report.n = in.series.values.size();
  describe_candidates(report, cand, result);
  report.outcome = result.outcome;
  report.criterion = result.criterion;
  if (result.outcome == vorbr::Outcome::changes) report.change_points = result.change_points;
  report.penalty = result.penalty;
  report.penalty_source = result.penalty_source;
  report.dependence_factor = result.dependence_factor;
  report.autocorrelation = result.autocorrelation;
  report.min_size = result.min_size;
  report.max_segments = result.max_segments;
  report.cap_reached = result.cap_reached;
  report.show_path = show_path;
  if (show_path) report.path = result.path;
  report.segments = segments_of(in.series.values, report.change_points);
  report.true_change_points = in.true_change_points;
  return report;
}

// The files the run reads, which the picture must never replace.
std::vector<ReadFile> files_read(const Options& o) {
  std::vector<ReadFile> files;
  if (!o.demo && !o.input.empty() && o.input != "-") files.push_back({"the input file", o.input});
  if (o.candidates.mode == CandidateMode::file)
    files.push_back({"the candidate file", o.candidates.path});
  return files;
}

int run(int argc, char** argv) {
  const Options o = parse_command_line(argc, argv);
  if (o.help) {
    print_text(help_text());
    return exit_ok;
  }
  if (o.version) {
    print_text((std::string("vorbr-detect ") + vorbr_version() + "\n").c_str());
    return exit_ok;
  }
  const std::vector<ReadFile> read_files = files_read(o);
  if (!o.svg.empty()) check_output_path(o.svg, read_files);

  std::vector<Input> inputs;
  if (o.several_columns())
    inputs = read_columns(o);
  else
    inputs.push_back(read_input(o, o.read));
  catch_interrupts();
  std::vector<std::string> shown_notes;
  for (const Input& in : inputs) {
    if (o.quiet) break;
    for (const std::string& note : in.series.notices) {
      if (std::find(shown_notes.begin(), shown_notes.end(), note) != shown_notes.end()) continue;
      std::fprintf(stderr, "vorbr-detect: %s\n", note.c_str());
      shown_notes.push_back(note);
    }
  }
  std::vector<Report> reports;
  std::vector<int> positions;
  std::vector<Segment> observation_segments;
  for (const Input& in : inputs) {
    const std::span<const double> x = in.series.values;
    // A candidate file keeps clear of the ends by the library's shortest
    // segment, or the one given.
    const int min_size =
        o.detection.min_size > 0 ? o.detection.min_size : vorbr_default_min_size(x.size());
    const CandidateSource cand = candidate_source(o, in, static_cast<std::size_t>(min_size));
    const std::size_t listed = cand.listed ? cand.list.positions.size() : 0;

    vorbr::Options fitted = cand.options;
    // A list is planned as the list it is: an empty one ranks and stops,
    // where the automatic rule would plan its own positions.
    if (cand.listed) fitted.candidates = VORBR_CANDIDATES_LIST;
    std::string fewer_threads;
    const vorbr_plan plan = check_detection_fits(x.size(), listed, fitted, fewer_threads);
    if (!fewer_threads.empty() && !o.quiet)
      std::fprintf(stderr, "vorbr-detect: %s\n", fewer_threads.c_str());
    if (const std::string note = long_run_note(x.size(), plan, fitted); !note.empty() && !o.quiet)
      std::fprintf(stderr, "vorbr-detect: %s\n", note.c_str());

    Progress progress(!o.quiet);
    progress.begin();
    vorbr::Options options = fitted;
    options.progress = Progress::report;
    options.progress_data = &progress;
    options.stop = stop_asked;
    vorbr::Result result;
    try {
      result =
          cand.listed ? vorbr::detect(x, cand.list.positions, options) : vorbr::detect(x, options);
    } catch (const vorbr::Stopped&) {
      throw Interrupted{};
    } catch (const std::invalid_argument& e) {
      throw InputError(in.source + ": " + e.what());
    } catch (const std::length_error& e) {
      throw InputError(in.source + ": " + e.what());
    }
    progress.end();
    stop_if_interrupted();

    Report report = report_of(in, cand, result, o.path);
    // The picture draws the observations; the report speaks of rows.
    positions = report.change_points;
    observation_segments = report.segments;
    add_rows_and_labels(report, in.series);
    reports.push_back(std::move(report));
  }
  // The answer first: the picture is written only once it has been printed.
  stop_if_interrupted();
  print_or_fail(o.several_columns() ? write_reports(stdout, reports, o.format)
                                    : write_report(stdout, reports.front(), o.format));
  if (!o.svg.empty()) {
    const Input& in = inputs.front();
    const Plot plot{title_of(in, reports.front()), in.series.values,      positions,
                    observation_segments,          in.true_change_points, in.series.labels,
                    in.series.label_column,        in.series.column};
    const std::string picture = render_svg(plot);
    stop_if_interrupted();
    write_file_atomically(o.svg, picture, read_files);
    if (!o.quiet) std::fprintf(stderr, "vorbr-detect: picture written to %s\n", o.svg.c_str());
  }
  if (!o.quiet && o.demo && o.svg.empty() && o.format == Format::text) {
    std::fprintf(stderr, "vorbr-detect: add --svg demo.svg to draw the answer\n");
  }
  return exit_ok;
}

}  // namespace

int detect_command(int argc, char** argv) {
  // A closed pipe shows as EPIPE on the write, handled where it happens.
  signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const OutputClosed&) {
    return exit_output_closed;
  } catch (const Interrupted&) {
    std::fprintf(stderr, "vorbr-detect: stopped by an interrupt; no picture written\n");
    // Ended by the signal, as the caller (a shell's loop, say) expects.
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return 128 + SIGINT;
  } catch (const InputError& e) {
    std::fprintf(stderr, "vorbr-detect: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vorbr-detect: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorbr-detect: %s\n", e.what());
  }
  return exit_bad_input;
}

}  // namespace vorbr::cli

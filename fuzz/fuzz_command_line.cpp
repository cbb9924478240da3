// Fuzzes the command line's option parser with arbitrary argument lists
// (arguments separated by NUL bytes), and the picture and tick labels with
// arbitrary finite values and labels. The parser refuses only with an
// InputError that has a message; what it accepts must be options the
// library takes. The picture must never carry a non-finite number.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hpp"
#include "input_error.hpp"
#include "segments.hpp"
#include "svg_plot.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "command-line fault: %s\n", what);
  std::abort();
}

// Text with k NUL bytes gives k + 1 arguments after the program name, so empty text still passes
// one empty argument.
void parse_options(std::string_view text) {
  std::vector<std::string> args = {"vorbr-detect"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    // The end of the text counts as a separator, which closes the last argument; "a", NUL, NUL,
    // "b" gives "a", "" and "b".
    if (i == text.size() || text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // These pointers look into the strings of args, so args must not grow or change once they are
  // taken.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  using namespace vorbr::cli;
  try {
    const Options o = parse_command_line(static_cast<int>(argv.size()), argv.data());
    const vorbr_options& d = o.detection;
    if (d.size != sizeof(vorbr_options)) fail("options not from vorbr_options_init");
    // Written as a negated range so that NaN, for which every comparison is false, fails too.
    if (!(d.alpha > 0 && d.alpha < 1)) fail("alpha outside (0, 1)");
    if (!(d.penalty >= 0) || !std::isfinite(d.penalty)) fail("penalty negative or not finite");
    if (d.max_segments < 0 || d.min_size < 0 || d.changes < 0 || d.threads < 0)
      fail("a negative count");
    if (d.selection < VORBR_SELECT_ALPHA || d.selection > VORBR_SELECT_MODULE)
      fail("unknown selection");
    if (d.ties != VORBR_TIES_RANDOM && d.ties != VORBR_TIES_SORT) fail("unknown ties");
    if (d.dependence != VORBR_DEPENDENCE_ADJUST && d.dependence != VORBR_DEPENDENCE_NONE)
      fail("unknown dependence");
    if (o.demo && !o.input.empty()) fail("--demo with an input file");
    if (o.several_columns() && !o.svg.empty()) fail("a picture of several columns");
    if (!o.columns.empty() && (o.columns.size() < 2 || o.read.column.given() || o.all_columns))
      fail("a list of columns beside another choice of column");
    for (const ColumnChoice& c : o.columns)
      if (c.index == 0) fail("column 0 in a list");
  } catch (const InputError& e) {
    // Only InputError is caught; an exception of another type leaves the fuzz target and ends the
    // run.
    if (std::string_view(e.what()).empty()) fail("refusal without a message");
  }
}

void draw(const std::uint8_t* data, std::size_t size) {
  using namespace vorbr::cli;
  std::vector<double> x;
  std::vector<std::string> labels;
  // Each value takes 8 bytes; a shorter tail is dropped, and 4096 values are the most drawn.
  for (std::size_t i = 0; i + 8 <= size && x.size() < 4096; i += 8) {
    double v;
    std::memcpy(&v, data + i, 8);
    // NaN and infinities give way to their first byte, 0 to 255, so the checks below can blame any
    // non-finite number on the drawing code.
    if (!std::isfinite(v)) v = static_cast<double>(data[i]);
    x.push_back(v);
    labels.push_back(std::to_string(static_cast<int>(data[i])) + (data[i] & 1 ? "" : "-x"));
  }
  if (x.empty()) return;
  Plot p;
  p.title = "fuzz";
  p.x = x;
  // Index i is 0-based and the stored point 1-based, so points start at 2, ascend in steps of 1 to
  // 7 and never pass x.size(). The modulo is sound because a non-empty x means size is at least 8.
  for (std::size_t i = 1; i < x.size(); i += 1 + data[i % size] % 7)
    p.change_points.push_back(static_cast<int>(i) + 1);
  p.segments = segments_of(x, p.change_points);
  if (size % 3 == 0) {
    p.labels = labels;
  } else if (size % 3 == 1) {
    // std::to_string writes fixed notation, so each label runs to over 300 characters.
    for (std::size_t i = 0; i < x.size(); ++i) p.labels.push_back(std::to_string(1e300 * (i + 1)));
  }
  const std::string svg = render_svg(p);
  // This is a plain substring search, so the title and labels made above must never contain "nan"
  // or "inf" themselves.
  if (svg.find("nan") != std::string::npos || svg.find("inf") != std::string::npos)
    fail("a non-finite number in the picture");
  for (const Segment& s : p.segments)
    if (!std::isfinite(s.median)) fail("a median that is not finite");
  if (x.size() >= 2) {
    // The two values may be equal, which asks for ticks over a range of zero width; the last
    // argument runs from 1 to 12.
    const Ticks t = nice_ticks(std::min(x[0], x[1]), std::max(x[0], x[1]), 1 + data[0] % 12);
    if (tick_labels(t).size() != t.at.size()) fail("tick labels and ticks differ in number");
    for (double v : t.at)
      if (!std::isfinite(v)) fail("a non-finite tick");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte only picks the target and is not passed on.
  if (data[0] % 2 == 0)
    parse_options(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  else
    draw(data + 1, size - 1);
  return 0;
}

/*
 * Holds the help text and turns the argument list into one Options value. A single pass from left
 * to right splits off "=value", matches each option, converts its value with the small helpers and
 * stores it; whatever is not an option becomes the input file. Rules that involve two options are
 * mostly checked after the pass, so they hold whatever order the options come in. The first
 * problem found is thrown as an InputError, and no partly filled result is returned.
 */
#include "command_line.hpp"

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "input_error.hpp"
#include "number_token.hpp"

namespace vorbr::cli {
namespace {

// Both bounds are inclusive. The message repeats the option, the value as typed and the range, so
// callers need no check of their own.
std::uint64_t whole(const std::string& option, const std::string& value, std::uint64_t lo,
                    std::uint64_t hi) {
  std::uint64_t v = 0;
  if (!parse_count(value, v) || v < lo || v > hi) {
    throw InputError(option + " " + quote_token(value) + ": expected a whole number from " +
                     std::to_string(lo) + " to " + std::to_string(hi));
  }
  return v;
}

// The upper bound is the largest int, so the cast cannot lose anything; a larger value is refused
// with the range in the message.
int whole_int(const std::string& option, const std::string& value, std::uint64_t lo) {
  return static_cast<int>(whole(option, value, lo, std::numeric_limits<int>::max()));
}

// Checks only that the value is a number; the range, and whether it must be finite, is left to the
// caller.
double real(const std::string& option, const std::string& value) {
  const ParsedNumber p = parse_number(value);
  if (p.kind != TokenKind::number)
    throw InputError(option + " " + quote_token(value) + ": expected a number");
  return p.value;
}

// "2,4" or "2, 4": column numbers separated by commas; empty when the
// value is not such a list (a header name may hold a comma).
std::vector<std::uint64_t> column_list(const std::string& v) {
  // One bad part rejects the whole list: "2,flow" gives an empty result, and the caller then takes
  // the text as a header name. A plain "3" gives a list of one, which the caller also leaves to
  // the single-column path.
  std::vector<std::uint64_t> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = v.find(',', start);
    // Without a further comma, end is npos and is passed as the length, so substr takes the rest
    // of the text.
    std::string part = v.substr(start, end == std::string::npos ? end : end - start);
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    std::uint64_t index = 0;
    if (!parse_count(part, index)) return {};
    out.push_back(index);
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

// The layout is also input to tools/man_page.cpp, so spacing matters. A line indented by two
// spaces becomes an entry whose term ends at the next double space; a short unindented line that
// ends in ':' and has at most one space becomes a section heading; the first sentence after the
// usage lines becomes the NAME summary. The raw string ends at the first closing parenthesis
// followed directly by a double quote, so the text must not contain that pair.
const char* help_text() {
  return R"(Usage: vorbr-detect [OPTIONS] [FILE]
       vorbr-detect --demo [--svg FILE]

Finds the points where the distribution of a series changes, without
assuming any distribution. Reads FILE, or standard input when FILE is
absent or "-": one number per line, or columns separated by tabs,
semicolons, commas or spaces (guessed from the first line). Lines starting
with '#' are skipped, and so are blank lines before and after the data; a
blank line between data lines is a row with a missing value.

Header: the first line is a header when one of its fields is a name, that
is neither a number, nor a date, nor a missing value: "id,1990,2000" is a
header, "1990,2000" is data.

Column: without --column the first numeric column is read; but when the
first column increases strictly (an index, a year, a date) and is followed
by a numeric column, the next numeric column is read and the first labels
the rows. A first column with no name in the header (the index pandas'
to_csv() writes) is passed over when other columns follow. A note on
standard error says which column is read and why; a bad value in it is
refused, never passed over for another column.

Time order: the series is analysed in the order of its rows, so a time
column that goes back in time (a newest-first or shuffled file) is
refused, with the line where it does: sort the rows first. Without
--time-column, a first column of dates that goes back in time is refused
the same way, unless --column is given (then the rows are read in file
order, without labels, and a note says so).

Decimal commas: "0,5" is read as 0.5 in columns separated by tabs,
semicolons or spaces, and in a file whose every line is one number like
"0,171289" (unless the parts before the commas increase, like an index
beside values: that is refused as ambiguous). A number like "1,234" (a
thousands separator?) is refused unless the column also has clear decimal
commas, or --decimal-comma is given; one column never mixes decimal points
and commas.

Prints the change points (the 1-based position of the first observation of
each new segment: the row of the input, counting data rows from 1, so
change point 101 means rows 1-100 are one segment and row 101 starts the
next) with
their labels, and the segments with their start, end, length and median,
and says how the number of change points was chosen: the penalty per
change point and where it came from, the dependence factor, the shortest
segment allowed and the number of segments searched. "No change point" is
an answer like any other; "nothing could be searched" means no candidate
could split the series (too short, or min-size too large).

Options:
  --column N|NAME|LIST|all
                         column to read: its number (from 1) or its header
                         name; default: see Column above. A list of numbers
                         (2,4) or all (every numeric column besides the
                         labels) gives one answer per column: in text one
                         after the other, in JSON an array, in CSV one table
                         whose first field is the column
  --time-column N|NAME   column of row labels, shown with each change point
                         and on the picture: numbers, or dates and times:
                         YYYY-MM-DD, YYYY-MM, DD/MM/YYYY or MM/DD/YYYY (the
                         reading that keeps the column in time order),
                         YYYY-MM-DDTHH:MM[:SS[.fff]] with 'T' or a space,
                         then Z, +hh:mm, +hhmm, +hh or nothing. The rows
                         must be in time order (see Time order above)
  --missing error|skip   rows with a missing value (an empty field, NA, NaN
                         or null, in any case, or a blank line): refuse them
                         (error, the default) or skip them; positions stay
                         the rows of the input and labels stay with them
  --decimal-comma        ',' is the decimal mark and never a delimiter
  --format FORMAT        text (default), json or csv; csv lists the
                         segments, or the path with --path
  --alpha A              chance, 0 < A < 1, that a series without any change
                         gets a change point; sets the calibrated penalty
                         (the default selection, with the library's alpha)
  --penalty P|module     a fixed penalty P >= 0 per change point, on the
                         criterion's scale (about 0.1 to 0.3 for a few
                         hundred observations); or "module": the rule of
                         the original routine that the module vorbr.so
                         carries, (ln n)^2 / (2n) per change point, at
                         least one change point (never "no change"), ties
                         as --ties sort, 10 segments unless --max-segments
  --changes K            exactly K change points, the least-cost ones
  --max-segments K       largest number of segments searched; 0 or absent:
                         the search grows until the answer lies below its
                         cap; the report says when the answer sits at the cap
  --min-size M           least observations in a segment, in every candidate
                         mode; 0 or absent: the library's choice for n
  --independent          the observations are known to be independent: no
                         adjustment of the penalty for serial dependence
  --ties random|sort     order of tied observations: random, seeded from
                         the data (default), or the order in which the
                         original routine's exchange sort leaves them
  --path                 also print the path: for each number of change
                         points k, the least total cost, its change points
                         and the penalties for which k is chosen
  --threads N            threads to use; 0 = every core (default 0); the
                         result does not depend on it
  --candidates MODE      positions a change point may be chosen from:
                           all         every position 2..n
                           grid:STEP   STEP+1, 2*STEP+1, ...
                           screen      found by a rank-based screen (below)
                           multiscale  the screen decides whether there is a
                                       change; the answer is searched among
                                       its peaks at every window width
                           @FILE       positions listed in FILE, ascending
                         default: all up to 1000 observations, else
                         multiscale (screen with --changes, --penalty module or
                         --max-segments); up to 2000 observations the
                         screen's positions are joined by evenly spread
                         ones, fewer as n grows, so the time has no cliff
  --svg FILE             also draw the series, the change points and the
                         segment medians as an SVG picture; written only
                         after the answer is printed, to a regular file
                         (a symbolic link: to its target), never to a
                         device, pipe, socket or directory, nor over an
                         input or a standard stream, nor over a file you
                         may not write or that is not yours
  --demo                 run on a built-in series with known changes
  --quiet                no progress bar and no notes
  --help, --version
  --                     ends the options: what follows is the FILE, even
                         when it starts with '-'

The screen: at each position t the W observations before t and the W from
t on are compared by the Kolmogorov-Smirnov distance of their empirical
distributions, on ranks, so any change of distribution counts (W is about
2 sqrt(n)). The strongest peaks, one per W positions, and the positions
next to the strongest of them, each at least M from the others and from
either end, become the candidates: a few dozen, so that scoring them costs
about as much as ranking the series. Multiscale runs the screen again with
W halved down to 16 (or 2 M), and takes every position that is the
largest within W either side and passes a level that grows with ln(n / W)
(below the widest W only where the distance beats the one at 2 W): as many
as the data shows. The answer is then the least cost plus penalty among
them, searched without a cap on the changes, and each change point is
moved to its best place within 8 positions.

Output: JSON never holds a number that is not finite: a penalty that does
not apply (--changes), the cost of a number of change points no
segmentation reaches, a penalty range no penalty selects and the open upper
end of the last range are null. CSV leaves such fields empty, and writes
an open upper end as Inf.

Exit status:
  0                      success, also when the answer is "no change point"
                         or "nothing could be searched"
  2                      bad input or options, an output that cannot be
                         written, or not enough memory, with a one-line
                         message on standard error
  3                      standard output was closed before the whole answer
                         was written (for example by head); no message,
                         and no picture is written
  SIGINT (Ctrl-C)        stops the detection at once: nothing more is
                         printed, no picture is written, and the tool ends
                         by the signal (status 130 in a shell)

Examples:
  vorbr-detect --demo --svg demo.svg
      The built-in series: change points 151, 301 and 451, where its
      distribution changes, and the picture in demo.svg.
  vorbr-detect nile.csv
      A year,flow file (R's Nile; tests/data/nile.csv in the sources): one
      change point, row 29, labelled 1899, the first year of the new level.
  seq 1 40 | awk '{print ($1 > 20 ? 5 : 0) + $1 % 3}' | vorbr-detect
      Numbers on standard input: one change point, 21.
  printf '%s\n' 1 2 1 2 NA 1 2 1 2 9 8 9 8 9 8 9 | vorbr-detect --missing skip
      Row 5 is skipped as missing; the change point is row 10, and the first
      segment's length is 8 observations (rows 1 to 9).
  vorbr-detect --column all --format csv sensors.csv
      One table of segments for every numeric column of sensors.csv, with
      the column's name first on each line.
  vorbr-detect --format json --alpha 0.01 -- -odd-name.csv
      Fewer false alarms (1 in 100 change-free series), the answer as JSON;
      -- ends the options, so a file name may start with '-'.

See also:
  README.md              the user guide: install, quick start for the
                         command line, Python and R, what the answer means
  Python                 import vorbr; help(vorbr.detect) (0-based positions)
  R                      library(vorbr); ?vorbr, ?cpts
  doc/command-line.md    every input rule in full
)";
}

// Options may come before or after the file name. Where a repeated option is not refused, the last
// value wins.
Options parse_command_line(int argc, const char* const* argv) {
  Options o;
  // These record that an option was typed, which the stored values cannot always show: "--missing
  // error" leaves the default in place, yet must still be refused with --demo.
  bool have_input = false, missing_given = false, column_given = false, options_ended = false;
  bool max_segments_given = false;
  std::string selection_option;  // the one of --alpha, --penalty, --changes given
  // Guards the one choice of how the number of changes is set. The same option may come again, so
  // "--alpha 0.05 --alpha 0.01" ends with 0.01, but --alpha followed by --changes is refused. It
  // compares option names, not selections, so --penalty may switch between a number and "module".
  auto choose = [&](const std::string& option, int selection) {
    if (!selection_option.empty() && selection_option != option)
      throw InputError(option + " and " + selection_option +
                       " choose the number of change points in two ways; give one of them");
    selection_option = option;
    o.detection.selection = selection;
  };
  // Uses a flag rather than testing the name for emptiness, because an empty argument also arrives
  // here and counts as an input.
  auto add_input = [&](const std::string& name) {
    if (have_input)
      throw InputError("more than one input file: " + quote_token(o.input) + " and " +
                       quote_token(name));
    o.input = name;
    have_input = true;
  };
  // Starts at 1 to pass over the program name. The index also moves inside take(), when an option
  // uses up the argument after it.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inline_value = false;
    // Tested before anything else, so after "--" even "--help" or a second "--" is a file name.
    if (options_ended) {
      add_input(arg);
      continue;
    }
    // Must come before the prefix test below, which "--" would match as well, and before the
    // unknown-option branch, which would refuse it.
    if (arg == "--") {
      // What follows is a file name, even when it starts with '-'.
      options_ended = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      // Splits at the first '=', so "--svg=a=b.svg" keeps "a=b.svg" as its value. From here on arg
      // holds the bare option name, which the comparisons and messages rely on. Short options are
      // not split: "-q=1" ends as an unknown option.
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        value = arg.substr(eq + 1);
        arg.resize(eq);
        // Tells "--svg=" (an empty value was given) from "--svg" (the value is the next argument).
        inline_value = true;
      }
    }
    // Yields the option's value, either from after the '=' or from the next argument, which it
    // then consumes. Each branch may call it only once, since a second call could swallow another
    // argument.
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) throw InputError(arg + " needs a value (see --help)");
      // "--column --svg out.svg" lost the column, not named a column "--svg".
      const std::string next = argv[i + 1];
      // Only a leading "--" is refused, so a value such as "-1" or "-" gets through: "--penalty
      // -1" fails on its range, with a message about the number, and not here.
      if (next.rfind("--", 0) == 0) {
        throw InputError(arg + " needs a value, but " + quote_token(next) +
                         " is an option (write " + arg + "=" + next + " if it is the value)");
      }
      ++i;
      return next;
    };
    // Digits are a column number and other text is a header name, so a column headed "1990" cannot
    // be chosen by that name: it would mean column 1990. Index 0 marks a choice by name, one more
    // reason a typed 0 must be refused.
    auto column_choice = [&](const std::string& v) -> ColumnChoice {
      std::uint64_t index = 0;
      if (parse_count(v, index)) {
        if (index == 0) throw InputError(arg + " 0: columns are numbered from 1");
        return {index, ""};
      }
      if (v.empty()) throw InputError(arg + " needs a number or a name");
      return {0, v};
    };
    // Returns true so that a branch can check and store in one step; "--demo=yes" is refused
    // instead of having its value dropped.
    auto flag = [&] {
      if (inline_value) throw InputError(arg + " takes no value");
      return true;
    };
    // Only noted here. Parsing goes on, so a wrong option after --help still throws.
    if (arg == "--help" || arg == "-h") {
      o.help = flag();
    } else if (arg == "--version" || arg == "-V") {
      o.version = flag();
    } else if (arg == "--demo") {
      o.demo = flag();
    } else if (arg == "--quiet" || arg == "-q") {
      o.quiet = flag();
    } else if (arg == "--column") {
      // Refused rather than letting the last one win, because lists, "all" and a single column are
      // stored in three different fields, and a second --column could leave two of them set at
      // once.
      if (column_given)
        throw InputError(
            "--column is given twice; to read several columns give one list, "
            "such as --column 2,4, or --column all");
      column_given = true;
      const std::string v = take();
      // The word is taken before header names are considered, so a column that is itself headed
      // "all" has to be given by its number.
      if (v == "all") {
        // A list needs at least two numbers. Everything else, including a header name with a comma
        // in it, falls to the single choice below.
        o.all_columns = true;
      } else if (const auto list = column_list(v); list.size() > 1) {
        // Each index is compared with those already stored, so "2,4,2" fails at its third entry.
        // The columns keep the order in which they were typed.
        for (const std::uint64_t index : list) {
          if (index == 0) throw InputError("--column " + v + ": columns are numbered from 1");
          for (const ColumnChoice& c : o.columns)
            if (c.index == index)
              throw InputError("--column " + v + ": column " + std::to_string(index) +
                               " is listed twice");
          o.columns.push_back({index, ""});
        }
      } else {
        o.read.column = column_choice(v);
      }
    } else if (arg == "--time-column") {
      // Tested before the value is taken, so a second --time-column is reported as a repeat even
      // when its value is bad or absent.
      if (o.read.time_column.given())
        throw InputError("--time-column is given twice; the rows have one time column");
      o.read.time_column = column_choice(take());
    } else if (arg == "--missing") {
      const std::string v = take();
      if (v == "error")
        o.read.missing = MissingValues::error;
      else if (v == "skip")
        o.read.missing = MissingValues::skip;
      else
        throw InputError("--missing " + quote_token(v) + ": expected error or skip");
      missing_given = true;
    } else if (arg == "--decimal-comma") {
      o.read.decimal_comma = flag();
    } else if (arg == "--format") {
      const std::string v = take();
      if (v == "text")
        o.format = Format::text;
      else if (v == "json")
        o.format = Format::json;
      else if (v == "csv")
        o.format = Format::csv;
      else
        throw InputError("--format " + quote_token(v) + ": expected text, json or csv");
    } else if (arg == "--max-segments") {
      o.detection.max_segments = whole_int(arg, take(), 0);
      // Needed because 0 is a valid value: an explicit "--max-segments 0" must not be replaced by
      // the module's depth after the loop.
      max_segments_given = true;
    } else if (arg == "--threads") {
      // Any count the library takes: it trims one far beyond the machine.
      o.detection.threads = whole_int(arg, take(), 0);
    } else if (arg == "--candidates") {
      o.candidates = parse_candidate_spec(take());
    } else if (arg == "--min-size") {
      o.detection.min_size = whole_int(arg, take(), 0);
    } else if (arg == "--alpha") {
      const std::string v = take();
      const double a = real(arg, v);
      // Written as a negated range so that a NaN, which fails every comparison, would be refused
      // too. Both ends are excluded.
      if (!(a > 0 && a < 1))
        throw InputError("--alpha " + quote_token(v) + ": expected a number between 0 and 1");
      o.detection.alpha = a;
      choose(arg, VORBR_SELECT_ALPHA);
    } else if (arg == "--penalty") {
      const std::string v = take();
      // The word has to be tested before the numeric conversion, which would refuse it.
      if (v == "module") {
        choose(arg, VORBR_SELECT_MODULE);
      } else {
        const double p = real(arg, v);
        // The first test refuses negative numbers and would refuse NaN; the second refuses
        // infinity, which passes p >= 0.
        if (!(p >= 0) || !std::isfinite(p))
          throw InputError("--penalty " + quote_token(v) +
                           ": expected a finite number >= 0, or module");
        o.detection.penalty = p;
        choose(arg, VORBR_SELECT_PENALTY);
      }
    } else if (arg == "--changes") {
      // Zero is allowed and asks for exactly no change point.
      o.detection.changes = whole_int(arg, take(), 0);
      choose(arg, VORBR_SELECT_CHANGES);
    } else if (arg == "--independent") {
      // Called only for its check that no value was attached; the result has no field of its own
      // to go to.
      flag();
      o.detection.dependence = VORBR_DEPENDENCE_NONE;
    } else if (arg == "--ties") {
      const std::string v = take();
      if (v == "random")
        o.detection.ties = VORBR_TIES_RANDOM;
      else if (v == "sort")
        o.detection.ties = VORBR_TIES_SORT;
      else
        throw InputError("--ties " + quote_token(v) + ": expected random or sort");
    } else if (arg == "--path") {
      o.path = flag();
    } else if (arg == "--svg") {
      o.svg = take();
      // Reached by "--svg=" or an empty argument. An empty name stands for no picture in the check
      // after the loop, so letting it through would silently drop the request.
      if (o.svg.empty()) throw InputError("--svg needs a file name");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to match and goes on as the input name. For "--foo=3" the message
      // names only "--foo", since the value was cut off above.
      throw InputError("unknown option " + quote_token(arg) + " (see --help)");
    } else {
      add_input(arg);
    }
  }
  // Waits until every argument has been read, because --max-segments may follow "--penalty module"
  // and must still win. The qualified name is needed: plain Options here is the command line's own
  // type, not the library's.
  if (o.detection.selection == VORBR_SELECT_MODULE && !max_segments_given) {
    // The module's own search depth, as the library defines it.
    o.detection.max_segments = vorbr::Options::module().max_segments;
  }
  // Also held back to the end, so "--demo data.csv" and "data.csv --demo" are refused alike.
  if (o.demo && have_input)
    throw InputError("--demo uses its own series; drop the input file " + quote_token(o.input));
  if (o.demo) {
    // Picks the first reading option that was given, in this fixed order, so only one is named:
    // with both --missing and --column the message speaks of --column. A null pointer means none
    // was given.
    const char* reading = column_given                 ? "--column"
                          : o.read.time_column.given() ? "--time-column"
                          : missing_given              ? "--missing"
                          : o.read.decimal_comma       ? "--decimal-comma"
                                                       : nullptr;
    if (reading)
      throw InputError(std::string(reading) + " does not apply to --demo, which reads no file");
  }
  // Either option may come first, so the pair can only be judged here.
  if (o.several_columns() && !o.svg.empty())
    throw InputError("--svg draws one series; choose one --column for the picture");
  return o;
}

}  // namespace vorbr::cli

/*
 * Writes a finished Report to a stream as aligned text, JSON or CSV. write_report prints one
 * answer and write_reports several; both pick a writer by format, then flush and check the stream.
 * The writers leave the Report unchanged and share the helpers that spell numbers, lists and
 * labels, among them label_of_row, which leads from an input row back to the label of its
 * observation. With show_path set, text and JSON add the table of costs per number of changes,
 * while CSV prints that table in place of the segments.
 */
#include "report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "number_token.hpp"
#include "wording.hpp"

namespace vorbr::cli {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  // The shifts below need an unsigned value: a plain char may be negative for bytes from 0x80 up.
  const auto c = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
  // byte such as 0x80 matches no case and gives 0.
  const std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
  // A sequence cut off by the end of the string counts as bad, which also keeps the loop below
  // from reading past the end.
  if (len == 0 || i + len > s.size()) return 0;
  // Continuation bytes have the form 10xxxxxx, so shifting right by 6 must leave 2.
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  return len;
}

// A JSON string; bytes that are not UTF-8 (a file name, a label from a
// binary file) become U+FFFD so the document always parses.
std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8_length(s, i);
    const auto c = static_cast<unsigned char>(s[i]);
    // Just one byte is replaced before decoding resumes, so good characters after a bad byte
    // survive: the bytes 61 FF 62 become a, the escape, b.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Longer sequences are copied as they are; the tests below concern single-byte characters.
    if (len > 1) {
      out.append(s, i, len);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
    i += len;
  }
  return out + '"';
}

// Without a precision, to_chars gives the shortest digits that read back as the same double, and
// it ignores the locale, so the decimal mark is a point. Infinities and NaN would come out as
// words, so callers deal with those first.
std::string exact_number(double v) {
  char text[40];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string();
}

// An empty list gives an empty string; the separator goes before each element but the first.
std::string join(const std::vector<int>& v, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += separator;
    out += std::to_string(v[i]);
  }
  return out;
}

std::string json_list(const std::vector<int>& v) {
  std::string out = "[";
  out += join(v, ", ");
  out += ']';
  return out;
}

// Six significant digits for the text report, so 1234567 shows as 1.23457e+06; use exact_number
// where the value must read back unchanged. NaN, which marks a value that does not apply, shows as
// a dash.
std::string short_number(double v) {
  if (std::isnan(v)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// A label as JSON, of its own kind: numbers as numbers, dates as strings,
// and null for a row without a label.
std::string json_label(const Report& r, const std::string& label) {
  if (label.empty()) return "null";
  // A label that parse_number does not accept as a number falls through and is written as a
  // string.
  if (r.label_kind == "number") {
    const ParsedNumber p = parse_number(label);
    if (p.kind == TokenKind::number) return json_number(p.value);
  }
  return json_string(label);
}

std::string json_labels(const Report& r, const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + json_label(r, v[i]);
  return out + "]";
}

// There is no default case, so a compiler can warn when an enumerator is added; not_searched
// leaves the switch and takes the final return.
const char* outcome_name(vorbr::Outcome o) {
  switch (o) {
    case vorbr::Outcome::changes:
      return "changes";
    case vorbr::Outcome::no_change:
      return "no_change";
    case vorbr::Outcome::not_searched:
      break;
  }
  return "not_searched";
}

// Both parts are needed: the column's name heads the output, and the labels themselves fill the
// rows.
bool has_labels(const Report& r) { return !r.label_column.empty() && !r.labels.empty(); }

// The label of input row `row` (1-based): rows skipped as missing have no
// observation, so the observation is looked up among the rows read.
std::string label_of_row(const Report& r, std::size_t row) {
  // Row 0 must be turned away before the subtraction, which would wrap around in an unsigned type.
  if (!has_labels(r) || row < 1) return "";
  std::size_t i = row - 1;
  // The binary search relies on rows being in ascending order. With rows {1, 2, 4}, row 4 is found
  // at index 2 and takes labels[2], while row 3 lands on the 4, does not match and has no label.
  // An empty rows means that nothing was skipped, and row - 1 is the index already.
  if (!r.rows.empty()) {
    const auto at = std::lower_bound(r.rows.begin(), r.rows.end(), static_cast<int>(row));
    if (at == r.rows.end() || *at != static_cast<int>(row)) return "";
    i = static_cast<std::size_t>(at - r.rows.begin());
  }
  return i < r.labels.size() ? r.labels[i] : std::string();
}

// "101 (1899), 201 (1920)" with labels, else "101, 201".
std::string points_text(const Report& r, const std::vector<int>& points) {
  std::string out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(points[i]);
    // change_labels runs parallel to the change points, so the same index serves both; a point
    // beyond its end is printed without a label.
    if (has_labels(r) && i < r.change_labels.size()) out += " (" + r.change_labels[i] + ")";
  }
  return out;
}

// NaN at either end of the range marks a number of changes that no penalty selects.
bool chosen_by_some_penalty(const vorbr::PathPoint& p) {
  return !std::isnan(p.penalty_low) && !std::isnan(p.penalty_high);
}

void text_answer(std::FILE* out, const Report& r) {
  switch (r.outcome) {
    case vorbr::Outcome::changes: {
      const std::size_t k = r.change_points.size();
      std::fprintf(out, "%s: %s (criterion %s)\n", counted(k, "change point").c_str(),
                   points_text(r, r.change_points).c_str(), short_number(r.criterion).c_str());
      break;
    }
    case vorbr::Outcome::no_change:
      std::fprintf(out, "no change point: the series is taken as one segment\n");
      break;
    case vorbr::Outcome::not_searched: {
      // The order of the tests matters: a series too short to split is named first, then a lack of
      // candidates, and the minimum segment size is blamed only when neither applies.
      const std::string why =
          r.n < 2 ? std::string("a single observation cannot be split")
          : r.candidate_count == 0
              ? std::string("there is no candidate position")
              : "no candidate splits the series into segments of at least " +
                    counted(static_cast<std::size_t>(r.min_size), "observation");
      std::fprintf(out, "nothing could be searched: %s; the series is taken as one segment\n",
                   why.c_str());
      break;
    }
  }
}

void text_path(std::FILE* out, const Report& r) {
  std::fprintf(out, "\npath: least total cost for each number of change points k\n");
  std::fprintf(out, "%7s %14s  %-30s %s\n", "k", "cost", "chosen for penalties", "change points");
  for (const vorbr::PathPoint& p : r.path) {
    std::string range = "never";
    // The range is half open, as in [2.5, 7), and an upper end without limit prints as inf.
    if (chosen_by_some_penalty(p)) {
      range.assign(1, '[');
      range += short_number(p.penalty_low);
      range += ", ";
      range += std::isinf(p.penalty_high) ? std::string("inf") : short_number(p.penalty_high);
      range += ')';
    }
    // A cost that is not finite marks a number of changes that cannot be reached; its points stay
    // blank, while a reachable row without change points shows a dash.
    const bool reached = std::isfinite(p.cost);
    std::fprintf(out, "%7d %14s  %-30s %s\n", p.changes,
                 reached ? short_number(p.cost).c_str() : "unreachable", range.c_str(),
                 !reached                  ? ""
                 : p.change_points.empty() ? "-"
                                           : join(p.change_points, ", ").c_str());
  }
}

void text_report(std::FILE* out, const Report& r) {
  std::fprintf(out, "%s: %s (%s)\n", r.source.c_str(), counted(r.n, "observation").c_str(),
               r.column.c_str());
  std::fprintf(out, "candidates: %s, %s (%s)\n", r.candidate_mode.c_str(),
               counted(r.candidate_count, "position").c_str(), r.candidate_detail.c_str());
  // A penalty that does not apply (a given number of changes) is named by its source alone.
  std::string penalty;
  // NaN means that no penalty per change point applies, so it must be tested before the number is
  // formatted.
  if (std::isnan(r.penalty)) {
    penalty = r.penalty_source.empty() ? std::string("none") : r.penalty_source;
  } else {
    penalty = short_number(r.penalty) + " per change point";
    if (!r.penalty_source.empty()) penalty += " (" + r.penalty_source + ")";
  }
  std::fprintf(out, "penalty: %s\n", penalty.c_str());
  std::fprintf(out,
               "dependence factor %s (lag-one rank autocorrelation %s); segments of at least %s; "
               "at most %s searched\n",
               short_number(r.dependence_factor).c_str(), short_number(r.autocorrelation).c_str(),
               counted(static_cast<std::size_t>(r.min_size), "observation").c_str(),
               counted(static_cast<std::size_t>(r.max_segments), "segment").c_str());
  // cap_reached has two meanings: in multiscale mode the screen ran out of its budget of
  // positions, otherwise the answer uses the largest number of segments allowed. The advice
  // differs accordingly.
  if (r.cap_reached && r.candidate_mode == "multiscale") {
    std::fprintf(out,
                 "the screen at every scale reached its budget of positions: more change points "
                 "may hide among those left out (--candidates grid:STEP searches them all)\n");
  } else if (r.cap_reached) {
    std::fprintf(out,
                 "the answer sits at the cap of %s: a larger --max-segments (or 0, automatic) "
                 "may find more change points\n",
                 counted(static_cast<std::size_t>(r.max_segments), "segment").c_str());
  }
  if (!r.true_change_points.empty()) {
    std::fprintf(out, "true change points of the demo series: %s\n",
                 join(r.true_change_points, ", ").c_str());
  }
  text_answer(out, r);
  if (has_labels(r)) {
    const std::string from = "from " + r.label_column, to = "to " + r.label_column;
    // These column widths must match those of the rows printed below, or the table loses its
    // alignment.
    std::fprintf(out, "\n%7s %10s %10s %10s %14s  %-12s %s\n", "segment", "start", "end", "length",
                 "median", from.c_str(), to.c_str());
  } else {
    std::fprintf(out, "\n%7s %10s %10s %10s %14s\n", "segment", "start", "end", "length", "median");
  }
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    // The length is not derived from start and end, since those may be input rows with skipped
    // ones between them: rows 1 to 5 with row 3 skipped have length 4.
    std::fprintf(out, "%7zu %10zu %10zu %10zu %14s", i + 1, s.start, s.end, s.length(),
                 short_number(s.median).c_str());
    if (has_labels(r))
      std::fprintf(out, "  %-12s %s", label_of_row(r, s.start).c_str(),
                   label_of_row(r, s.end).c_str());
    std::fputc('\n', out);
  }
  if (r.show_path) text_path(out, r);
}

// Returns a fragment of the object in json_report, indented and ending in a comma, so another key
// must follow it.
std::string json_path(const Report& r) {
  std::string j = "  \"path\": [";
  for (std::size_t i = 0; i < r.path.size(); ++i) {
    const vorbr::PathPoint& p = r.path[i];
    const bool reached = std::isfinite(p.cost);
    j += i ? ",\n    " : "\n    ";
    // An unreachable entry has null for both cost and change_points, which sets it apart from a
    // reachable one without changes, whose list is [].
    j += "{\"changes\": " + std::to_string(p.changes) + ", \"cost\": " + json_number(p.cost) +
         ", \"change_points\": " + (reached ? json_list(p.change_points) : std::string("null")) +
         ", \"penalty_range\": ";
    // A null range means never chosen; a range whose high is null is one without an upper limit,
    // because json_number turns infinity into null.
    if (chosen_by_some_penalty(p))
      j += "{\"low\": " + json_number(p.penalty_low) +
           ", \"high\": " + json_number(p.penalty_high) + "}";
    else
      j += "null";
    j += "}";
  }
  return j + (r.path.empty() ? "],\n" : "\n  ],\n");
}

// Builds the whole object in memory. Keys that do not apply, such as skipped or path, are left out
// rather than set to null.
void json_report(std::FILE* out, const Report& r) {
  const bool selected = r.outcome == vorbr::Outcome::changes;
  std::string j = "{\n";
  j += "  \"source\": " + json_string(r.source) + ",\n";
  j += "  \"column\": " + json_string(r.column) + ",\n";
  j += "  \"n\": " + std::to_string(r.n) + ",\n";
  j += "  \"candidates\": {\"mode\": " + json_string(r.candidate_mode) +
       ", \"count\": " + std::to_string(r.candidate_count) + "},\n";
  j += std::string("  \"outcome\": \"") + outcome_name(r.outcome) + "\",\n";
  j += std::string("  \"selected\": ") + (selected ? "true" : "false") + ",\n";
  j += "  \"criterion\": " + json_number(r.criterion) + ",\n";
  j += "  \"penalty\": " + json_number(r.penalty) + ",\n";
  j += "  \"penalty_source\": " + json_string(r.penalty_source) + ",\n";
  j += "  \"dependence_factor\": " + json_number(r.dependence_factor) + ",\n";
  j += "  \"autocorrelation\": " + json_number(r.autocorrelation) + ",\n";
  j += "  \"min_size\": " + std::to_string(r.min_size) + ",\n";
  j += "  \"max_segments\": " + std::to_string(r.max_segments) + ",\n";
  j += std::string("  \"cap_reached\": ") + (r.cap_reached ? "true" : "false") + ",\n";
  j += "  \"change_points\": " + json_list(r.change_points) + ",\n";
  // This depends on the column name alone, whereas the labels of the segments below also need
  // has_labels.
  if (!r.label_column.empty()) {
    j += "  \"labels\": {\"column\": " + json_string(r.label_column) +
         ", \"kind\": " + json_string(r.label_kind) + "},\n";
    j += "  \"change_labels\": " + json_labels(r, r.change_labels) + ",\n";
  }
  if (r.skipped) j += "  \"skipped\": " + std::to_string(r.skipped) + ",\n";
  if (!r.true_change_points.empty())
    j += "  \"true_change_points\": " + json_list(r.true_change_points) + ",\n";
  if (r.show_path) j += json_path(r);
  // segments comes last and is always written, so each optional key before it can end in a comma.
  j += "  \"segments\": [";
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    j += i ? ",\n    " : "\n    ";
    j += "{\"start\": " + std::to_string(s.start) + ", \"end\": " + std::to_string(s.end) +
         ", \"length\": " + std::to_string(s.length()) + ", \"median\": " + json_number(s.median);
    if (has_labels(r))
      j += ", \"start_label\": " + json_label(r, label_of_row(r, s.start)) +
           ", \"end_label\": " + json_label(r, label_of_row(r, s.end));
    j += "}";
  }
  j += r.segments.empty() ? "]\n}\n" : "\n  ]\n}\n";
  std::fputs(j.c_str(), out);
}

// A CSV field: quoted when it holds a separator, a quote or a line break.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  // Quotes inside the field are doubled, so a"b is written as "a""b".
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + '"';
}

// Unlike JSON, CSV can tell a missing value (an empty field) from an open upper end (Inf).
std::string csv_number(double v) {
  if (std::isnan(v)) return "";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  return exact_number(v);
}

// `column`: the first field of every line (the column's name, quoted as
// CSV needs), or empty for the table of one column.
void csv_path(std::FILE* out, const Report& r, const std::string& column, bool header) {
  if (header)
    std::fprintf(out, "%schanges,cost,penalty_low,penalty_high,change_points\n",
                 column.empty() ? "" : "column,");
  // The name arrives already quoted by csv_field, so it must not be quoted again.
  const std::string lead = column.empty() ? "" : column + ",";
  for (const vorbr::PathPoint& p : r.path) {
    const bool chosen = chosen_by_some_penalty(p);
    // The change points are joined with spaces, not commas, so that they remain one field without
    // quotes.
    std::fprintf(out, "%s%d,%s,%s,%s,%s\n", lead.c_str(), p.changes,
                 std::isfinite(p.cost) ? exact_number(p.cost).c_str() : "",
                 chosen ? csv_number(p.penalty_low).c_str() : "",
                 chosen ? csv_number(p.penalty_high).c_str() : "",
                 join(p.change_points, " ").c_str());
  }
}

void csv_report(std::FILE* out, const Report& r, const std::string& column = "",
                bool header = true) {
  // The two tables have different columns, so the path replaces the segments instead of following
  // them.
  if (r.show_path) return csv_path(out, r, column, header);
  const std::string lead = column.empty() ? "" : column + ",";
  if (header) {
    std::fprintf(out, "%s%s\n", column.empty() ? "" : "column,",
                 has_labels(r) ? "segment,start,end,length,median,start_label,end_label"
                               : "segment,start,end,length,median");
  }
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    std::fprintf(out, "%s%zu,%zu,%zu,%zu,%s", lead.c_str(), i + 1, s.start, s.end, s.length(),
                 csv_number(s.median).c_str());
    if (has_labels(r))
      std::fprintf(out, ",%s,%s", csv_field(label_of_row(r, s.start)).c_str(),
                   csv_field(label_of_row(r, s.end)).c_str());
    std::fputc('\n', out);
  }
}

}  // namespace

// The test must come first, since JSON has no way to write the inf or nan that exact_number would
// return.
std::string json_number(double v) { return std::isfinite(v) ? exact_number(v) : "null"; }

bool write_report(std::FILE* out, const Report& report, Format format) {
  switch (format) {
    case Format::text:
      text_report(out, report);
      break;
    case Format::json:
      json_report(out, report);
      break;
    case Format::csv:
      csv_report(out, report);
      break;
  }
  // Output may still sit in the buffer, so the flush comes first to bring out a late failure such
  // as a full disk; ferror then catches errors from earlier writes.
  return std::fflush(out) == 0 && !std::ferror(out);
}

bool write_reports(std::FILE* out, std::span<const Report> reports, Format format) {
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    switch (format) {
      case Format::text:
        if (i) std::fputc('\n', out);
        text_report(out, r);
        break;
      case Format::json:
        // Each object ends with a line break, so the comma between two of them starts a line of
        // its own.
        std::fputs(i ? ",\n" : "[\n", out);
        json_report(out, r);
        break;
      case Format::csv:
        // Only the first report writes the header, so the rows of later ones fit it when all
        // reports agree on show_path and on having labels.
        csv_report(out, r, csv_field(r.column), i == 0);
        break;
    }
  }
  // With no reports the loop has not written the opening bracket, so the empty array is written
  // whole.
  if (format == Format::json) std::fputs(reports.empty() ? "[]\n" : "]\n", out);
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace vorbr::cli

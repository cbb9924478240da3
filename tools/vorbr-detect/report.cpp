#include "report.hpp"

#include <charconv>
#include <cstdio>
#include <string>

namespace vorbr::cli {
namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + '"';
}

std::string join(const std::vector<int>& v, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += separator;
    out += std::to_string(v[i]);
  }
  return out;
}

std::string short_number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

void text_report(std::FILE* out, const Report& r) {
  std::fprintf(out, "%s: %zu observations (%s)\n", r.source.c_str(), r.n, r.column.c_str());
  std::fprintf(out, "candidates: %s, %zu position%s (%s); at most %d segments\n",
               r.candidate_mode.c_str(), r.candidate_count, r.candidate_count == 1 ? "" : "s",
               r.candidate_detail.c_str(), r.max_segments);
  if (!r.true_change_points.empty()) {
    std::fprintf(out, "true change points of the demo series: %s\n",
                 join(r.true_change_points, ", ").c_str());
  }
  if (!r.selected) {
    std::fprintf(out, "no change point selected: the series is taken as one segment\n");
  } else {
    const std::size_t k = r.change_points.size();
    std::fprintf(out, "%zu change point%s: %s (criterion %s)\n", k, k == 1 ? "" : "s",
                 k ? join(r.change_points, ", ").c_str() : "none",
                 short_number(r.criterion).c_str());
  }
  std::fprintf(out, "\n%7s %10s %10s %10s %14s\n", "segment", "start", "end", "length", "median");
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    std::fprintf(out, "%7zu %10zu %10zu %10zu %14s\n", i + 1, s.start, s.end, s.length(),
                 short_number(s.median).c_str());
  }
}

void json_report(std::FILE* out, const Report& r) {
  std::string j = "{\n";
  j += "  \"source\": " + json_string(r.source) + ",\n";
  j += "  \"column\": " + json_string(r.column) + ",\n";
  j += "  \"n\": " + std::to_string(r.n) + ",\n";
  j += "  \"candidates\": {\"mode\": " + json_string(r.candidate_mode) +
       ", \"count\": " + std::to_string(r.candidate_count) + "},\n";
  j += "  \"max_segments\": " + std::to_string(r.max_segments) + ",\n";
  j += std::string("  \"selected\": ") + (r.selected ? "true" : "false") + ",\n";
  j += "  \"criterion\": " + (r.selected ? exact_number(r.criterion) : std::string("null")) + ",\n";
  j += "  \"change_points\": [" + join(r.change_points, ", ") + "],\n";
  if (!r.label_column.empty()) {
    j += "  \"labels\": {\"column\": " + json_string(r.label_column) +
         ", \"kind\": " + json_string(r.label_kind) + "},\n";
    std::string labels;
    for (const std::string& l : r.change_labels)
      labels += (labels.empty() ? "" : ", ") + json_string(l);
    j += "  \"change_labels\": [" + labels + "],\n";
  }
  if (r.skipped) j += "  \"skipped\": " + std::to_string(r.skipped) + ",\n";
  if (!r.true_change_points.empty())
    j += "  \"true_change_points\": [" + join(r.true_change_points, ", ") + "],\n";
  j += "  \"segments\": [";
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    j += i ? ",\n    " : "\n    ";
    j += "{\"start\": " + std::to_string(s.start) + ", \"end\": " + std::to_string(s.end) +
         ", \"length\": " + std::to_string(s.length()) + ", \"median\": " + exact_number(s.median) +
         "}";
  }
  j += "\n  ]\n}\n";
  std::fputs(j.c_str(), out);
}

void csv_report(std::FILE* out, const Report& r) {
  std::fputs("segment,start,end,length,median\n", out);
  for (std::size_t i = 0; i < r.segments.size(); ++i) {
    const Segment& s = r.segments[i];
    std::fprintf(out, "%zu,%zu,%zu,%zu,%s\n", i + 1, s.start, s.end, s.length(),
                 exact_number(s.median).c_str());
  }
}

}  // namespace

std::string exact_number(double v) {
  char text[40];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  return ec == std::errc() ? std::string(text, end) : std::string("null");
}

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
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace vorbr::cli

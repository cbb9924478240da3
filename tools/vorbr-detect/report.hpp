// The answer in three forms: aligned text for people, JSON and CSV for
// programs. JSON never holds a number that is not finite (those are
// null); CSV leaves them empty, or writes Inf for an open upper end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "segments.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr::cli {

enum class Format { text, json, csv };

struct Report {
  std::string source;  // "data.csv", "standard input", "the demo series"
  std::string column;
  std::size_t n = 0;
  std::string candidate_mode;
  std::string candidate_detail;
  std::size_t candidate_count = 0;
  // What the library answered, and how it chose.
  vorbr::Outcome outcome = vorbr::Outcome::not_searched;
  double criterion = 0.0;
  std::vector<int> change_points;
  double penalty = 0.0;  // NaN when none applies (exactly K changes)
  std::string penalty_source;
  double dependence_factor = 1.0, autocorrelation = 0.0;
  int min_size = 0, max_segments = 0;
  bool cap_reached = false;
  bool show_path = false;
  std::vector<vorbr::PathPoint> path;
  std::vector<Segment> segments;
  std::vector<int> true_change_points;  // the demo only
  // Positions above are rows of the input (1-based data rows). Rows the
  // reader skipped as missing have no observation: rows[i] is the row of
  // observation i + 1, and is empty when nothing was skipped.
  std::span<const int> rows;
  std::size_t skipped = 0;
  // Row labels from a time column (or an index column); label_column is
  // empty when the rows have none. The value column is `column`.
  std::string label_column;
  std::string label_kind;                  // "number", "date" or "date-time"
  std::vector<std::string> change_labels;  // the label of each change point's row
  std::span<const std::string> labels;     // one per observation, in order (the x axis)
};

// Writes to `out`; false when writing failed (errno says why).
bool write_report(std::FILE* out, const Report& report, Format format);

// The answers for several columns of one input: in text one after the
// other, in JSON an array of the one-column objects, in CSV one table
// whose first field names the column.
bool write_reports(std::FILE* out, std::span<const Report> reports, Format format);

// Shortest text that reads back as the same double; "null" when v is not finite.
std::string json_number(double v);

}  // namespace vorbr::cli

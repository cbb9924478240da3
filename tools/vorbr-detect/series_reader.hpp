// Reads a series from text: one number per line, or delimited columns
// (tab, semicolon, comma or runs of spaces, guessed from the first line)
// with an optional header line, optional row labels (a time column) and
// missing values. Lines starting with '#' are skipped; a blank line
// between data lines is a row whose value is missing.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vorbr::cli {

struct ColumnChoice {
  std::uint64_t index = 0;  // 1-based; 0 when chosen by name or by default
  std::string name;         // header name, when not empty
  bool given() const { return index != 0 || !name.empty(); }
};

enum class MissingValues { error, skip };

struct ReadOptions {
  ColumnChoice column;       // --column: the values
  ColumnChoice time_column;  // --time-column: the labels
  MissingValues missing = MissingValues::error;
  bool decimal_comma = false;  // --decimal-comma: ',' is the decimal mark, never a delimiter
};

struct Series {
  std::vector<double> values;
  std::string column;  // what was read, for messages, titles and the y axis: "flow", "column 2"
  // Row labels, one per value, as written in the input; empty when the
  // rows have none. label_kind is "number", "date" or "date-time".
  std::vector<std::string> labels;
  std::string label_column, label_kind;
  // The 1-based data row of each value when rows were skipped as missing;
  // empty when value i is row i + 1. See row_of.
  std::vector<int> rows;
  std::size_t row_count = 0;  // data rows, skipped ones included
  // The 1-based columns that hold values on the first data line, besides
  // the row labels: what --column all reads.
  std::vector<std::size_t> value_columns;
  // Lines for standard error: which column is read and why, rows skipped.
  std::vector<std::string> notices;
};

// The data row of 1-based position p of the values.
inline int row_of(const Series& s, int p) { return s.rows.empty() ? p : s.rows[p - 1]; }

// `source` names the input in messages ("data.csv", "standard input").
// Throws InputError naming the line and column of the first bad field.
Series read_series(std::istream& in, const std::string& source, const ReadOptions& options);

// Longest line accepted; a longer one is refused rather than held whole.
inline constexpr std::size_t longest_line = 16u << 20;

}  // namespace vorbr::cli

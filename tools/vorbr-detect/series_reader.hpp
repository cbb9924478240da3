// Reads a series from text: one number per line, or delimited columns
// (tab, semicolon, comma or runs of spaces, guessed from the first line)
// with an optional header line, optional row labels (a time column) and
// missing values. Lines starting with '#' are skipped; a blank line
// between data lines is a row whose value is missing.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// A vector whose resize leaves new elements unwritten: the parallel reader
// sizes a long series at once and writes every value on many threads, so
// clearing it first would be a pass on one thread (about 60 ms at 10^7).
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Values = std::vector<double, UnclearedAllocator<double>>;

struct Series {
  Values values;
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

// The exact reader taken a stretch of lines at a time, for the parallel
// reader (parallel_series_reader.hpp): it reads the lines the stream holds
// when asked, and is told of the rows of plain numbers the parallel reader
// read itself, so that its state, messages and line numbers are those of
// one reading from the start.
class ExactSeriesReader {
 public:
  ExactSeriesReader(std::istream& in, const std::string& source, const ReadOptions& options);
  ~ExactSeriesReader();

  // Reads the stream's lines to its end, the first numbered first_line.
  void read_from(std::uint64_t first_line);
  // Whether a line holding one plain number, from here on, only appends
  // its value (see plain_rows).
  bool takes_plain_rows() const;
  // `rows` lines of one plain number each, the last numbered last_line,
  // were read by the caller, who holds their values; point_line is the
  // first of them with a decimal point (0: none), point_token its text.
  void plain_rows(std::uint64_t rows, std::uint64_t last_line, std::uint64_t point_line,
                  std::string_view point_token);
  std::size_t values_read() const;  // by this reader
  const Values& values() const;     // those values
  std::uint64_t data_rows() const;  // so far, skipped ones and the caller's included
  // The series, or throws InputError as read_series does. Its values are
  // only those read here; the caller puts its own in place.
  Series finish();

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;
  std::string source_;
};

// Longest line accepted; a longer one is refused rather than held whole.
inline constexpr std::size_t longest_line = 16u << 20;

}  // namespace vorbr::cli

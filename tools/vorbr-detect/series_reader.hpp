// Reads a series from text: one number per line, or delimited columns
// (tab, semicolon, comma or runs of spaces, guessed from the first line)
// with an optional header line. Blank lines and lines starting with '#'
// are skipped.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vorbr::cli {

struct ColumnChoice {
  std::uint64_t index = 0;  // 1-based; 0 when chosen by name or by default
  std::string name;         // header name, when not empty
};

struct Series {
  std::vector<double> values;
  std::string column;  // what was read, for messages and titles: "value", "column 2"
};

// `source` names the input in messages ("data.csv", "standard input").
// Throws InputError naming the line and column of the first bad field.
Series read_series(std::istream& in, const std::string& source, const ColumnChoice& choice);

// Longest line accepted; a longer one is refused rather than held whole.
inline constexpr std::size_t longest_line = 16u << 20;

}  // namespace vorbr::cli

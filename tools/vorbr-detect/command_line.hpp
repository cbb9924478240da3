// The options of vorbr-detect, and the help text that documents them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "candidates.hpp"
#include "report.hpp"
#include "series_reader.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr::cli {

struct Options {
  std::string input;  // empty or "-": standard input
  ReadOptions read;   // --column, --time-column, --missing, --decimal-comma
  // --column all, or a list such as --column 2,4: one answer per column.
  // Empty for one column (read.column) or the automatic choice.
  std::vector<ColumnChoice> columns;
  bool all_columns = false;
  bool several_columns() const { return all_columns || !columns.empty(); }
  Format format = Format::text;
  // The library's options, from its own defaults: selection (alpha,
  // penalty, changes or the module's), max_segments, min_size, threads,
  // dependence and ties as given on the command line.
  vorbr::Options detection;
  CandidateSpec candidates;
  std::string svg;
  bool path = false;  // also print the path over numbers of change points
  bool demo = false, quiet = false, help = false, version = false;
};

// Throws InputError for an unknown option or a bad value.
Options parse_command_line(int argc, const char* const* argv);

const char* help_text();

}  // namespace vorbr::cli

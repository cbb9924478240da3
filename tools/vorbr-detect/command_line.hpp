// The options of vorbr-detect, and the help text that documents them.
#pragma once

#include <cstddef>
#include <string>

#include "candidates.hpp"
#include "report.hpp"
#include "series_reader.hpp"

namespace vorbr::cli {

struct Options {
  std::string input;  // empty or "-": standard input
  ReadOptions read;   // --column, --time-column, --missing, --decimal-comma
  Format format = Format::text;
  int max_segments = 10;
  int threads = 0;  // 0: every core
  CandidateSpec candidates;
  std::size_t min_size = 5;
  std::string svg;
  bool demo = false, quiet = false, help = false, version = false;
};

// Throws InputError for an unknown option or a bad value.
Options parse_command_line(int argc, const char* const* argv);

const char* help_text();

}  // namespace vorbr::cli

// Which positions the detection may choose change points from.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vorbr::cli {

enum class CandidateMode { automatic, all, grid, screen, file };

struct CandidateSpec {
  CandidateMode mode = CandidateMode::automatic;
  std::size_t step = 0;  // grid
  std::string path;      // file
};

// "all", "grid:STEP", "screen" or "@FILE". Throws InputError.
CandidateSpec parse_candidate_spec(const std::string& text);

// Every position is searched up to this many observations (the work grows
// with the cube of n: 2,000 takes about a second on four cores); longer
// series are screened.
inline constexpr std::size_t every_position_limit = 2000;

struct CandidateList {
  std::vector<int> positions;  // ascending, each in 2..n
  std::string mode;            // "all", "grid:50", "screen", "@file"
  std::string detail;          // how they were found, for the report
};

// min_size applies to screen and grid (see the help text). Throws InputError.
CandidateList make_candidates(const CandidateSpec& spec, std::span<const double> x,
                              std::size_t min_size);

// Positions from a text file (separated by spaces, commas, semicolons or
// new lines; '#' starts a comment), strictly ascending, each in 2..n.
std::vector<int> read_candidate_file(const std::string& path, std::size_t n);

}  // namespace vorbr::cli

// Which positions the detection may choose change points from.
#pragma once

#include <cstddef>
#include <istream>
#include <span>
#include <string>
#include <vector>

namespace vorbr::cli {

enum class CandidateMode { automatic, all, grid, screen, multiscale, file };

struct CandidateSpec {
  CandidateMode mode = CandidateMode::automatic;
  std::size_t step = 0;  // grid
  std::string path;      // file
};

// "all", "grid:STEP", "screen" or "@FILE". Throws InputError.
CandidateSpec parse_candidate_spec(const std::string& text);

struct CandidateList {
  std::vector<int> positions;  // ascending, each in 2..n
  std::string mode;            // "all", "grid:50", "screen", "@file"
  std::string detail;          // how they were found, for the report
};

// The rows of the input, when some were skipped as missing: rows[i] is the
// row of observation i + 1, ascending, and row_count counts every row.
struct RowMap {
  std::span<const int> rows;
  std::size_t row_count = 0;
};

// The positions of a candidate file (spec.mode is file) for a series of n
// observations; the other rules are the library's own. The file lists rows
// of the input, mapped to observations through `rows` when it is not
// empty. Throws InputError.
CandidateList candidates_from_file(const CandidateSpec& spec, std::size_t n,
                                   const RowMap& rows = {});

// Positions from a text file (separated by spaces, commas, semicolons or
// new lines; '#' starts a comment), strictly ascending, each in 2..n.
std::vector<int> read_candidate_file(const std::string& path, std::size_t n);

// The same from a stream; `source` names it in messages.
std::vector<int> read_candidates(std::istream& in, const std::string& source, std::size_t n);

// Rows (from read_candidate_file) as positions of the observations; a row
// with no observation, or that of the first observation, is refused.
std::vector<int> rows_to_positions(const std::vector<int>& listed, const RowMap& rows,
                                   const std::string& source);

}  // namespace vorbr::cli

/*
 * Turns the --candidates value into a spec and, for @FILE, turns a text file of row numbers into
 * the positions the detection may choose from. The spec comes first; candidates_from_file then
 * picks the upper bound, reads and checks the file, and maps rows to observations when some rows
 * were skipped. Bad input ends in an InputError that names the option or the place in the file.
 */
#include "candidates.hpp"

#include <algorithm>
#include <fstream>
#include <string_view>

#include "input_error.hpp"
#include "line_reader.hpp"
#include "number_token.hpp"
#include "vorbr/vorbr_c.h"

namespace vorbr::cli {

// A lone "@" names no path, so it goes on to the library's rule parser like any other text.
CandidateSpec parse_candidate_spec(const std::string& text) {
  CandidateSpec spec;
  if (text.size() > 1 && text.front() == '@') {
    spec.mode = CandidateMode::file;
    spec.path = text.substr(1);
    return spec;
  }
  // Every rule the library can name, read as the library reads it.
  int rule = VORBR_CANDIDATES_AUTO, step = 0;
  vorbr_error err{};
  if (vorbr_parse_candidate_rule(text.c_str(), &rule, &step, &err) != VORBR_OK) {
    if (text.rfind("grid:", 0) == 0) {
      // The library's reason, after its echo of the text.
      const std::string why = err.message;
      // The last quote, colon and space end the library's echo of the text, even when the text
      // holds quotes itself. Cutting at at + 1 drops the quote and keeps ": reason"; without that
      // mark the whole message is used.
      const std::size_t at = why.rfind("\": ");
      throw InputError("--candidates " + quote_token(text) +
                       (at == std::string::npos ? ": " + why : why.substr(at + 1)));
    }
    throw InputError("--candidates " + quote_token(text) +
                     ": expected all, grid:STEP, screen, multiscale or @FILE");
  }
  switch (rule) {
    case VORBR_CANDIDATES_ALL:
      spec.mode = CandidateMode::all;
      break;
    case VORBR_CANDIDATES_GRID:
      spec.mode = CandidateMode::grid;
      spec.step = static_cast<std::size_t>(step);
      break;
    case VORBR_CANDIDATES_SCREEN:
      spec.mode = CandidateMode::screen;
      break;
    case VORBR_CANDIDATES_MULTISCALE:
      spec.mode = CandidateMode::multiscale;
      break;
    default:
      spec.mode = CandidateMode::automatic;
      break;
  }
  return spec;
}

std::vector<int> read_candidate_file(const std::string& path, std::size_t n) {
  std::ifstream in = open_text_file(path, "positions");
  return read_candidates(in, path, n);
}

std::vector<int> read_candidates(std::istream& in, const std::string& source, std::size_t n) {
  LineReader lines(in, 1u << 20);
  std::vector<int> out;
  std::string line;
  for (;;) {
    const auto status = lines.next(line);
    if (status == LineReader::Status::end) break;
    const std::string where = source + ", line " + std::to_string(lines.number());
    if (status == LineReader::Status::too_long) throw InputError(where + ": line too long");
    std::string_view rest(line);
    // A comment may follow positions: "12 40 # spring" still yields 12 and 40.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos)
      rest = rest.substr(0, hash);
    std::size_t field = 0, i = 0;
    while (i < rest.size()) {
      auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '\r';
      };
      while (i < rest.size() && separator(rest[i])) ++i;
      const std::size_t start = i;
      while (i < rest.size() && !separator(rest[i])) ++i;
      // Only separators were left on the line, so there is no further field. A run of separators
      // counts as one, and '\r' is among them, so CRLF files read the same.
      if (i == start) break;
      ++field;
      const std::string_view token = rest.substr(start, i - start);
      const std::string at = where + ", column " + std::to_string(field) + ": ";
      std::uint64_t p = 0;
      if (!parse_count(token, p))
        throw InputError(at + quote_token(token) + " is not a position (a whole number)");
      // The test is on the 64-bit value, before the casts to int below, so a huge number is
      // refused rather than wrapped.
      if (p < 2 || p > n) {
        throw InputError(at + "position " + std::string(token) +
                         " is out of range; positions run from 2 to n = " + std::to_string(n) +
                         " (the first observation of a new segment)");
      }
      // The last position kept may come from an earlier line, so the order holds across the file,
      // and a duplicate is refused too.
      if (!out.empty() && static_cast<int>(p) <= out.back()) {
        throw InputError(at + "position " + std::to_string(p) + " does not come after " +
                         std::to_string(out.back()) + "; positions must be strictly ascending");
      }
      out.push_back(static_cast<int>(p));
    }
  }
  // A failed read can end the loop like a normal end of file; without this test a cut-off list
  // would pass as complete.
  if (in.bad()) throw InputError(source + ": read error");
  return out;
}

std::vector<int> rows_to_positions(const std::vector<int>& listed, const RowMap& rows,
                                   const std::string& source) {
  if (rows.rows.empty()) return listed;
  std::vector<int> out;
  out.reserve(listed.size());
  for (const int row : listed) {
    // The binary search needs ascending rows. With rows {1, 2, 4, 5}, row 4 is found at index 2
    // and becomes position 3; row 3 lands on 4 and is refused as skipped.
    const auto it = std::lower_bound(rows.rows.begin(), rows.rows.end(), row);
    if (it == rows.rows.end() || *it != row) {
      throw InputError(source + ": row " + std::to_string(row) +
                       " has a missing value (skipped), so no segment can start there");
    }
    if (it == rows.rows.begin()) {
      throw InputError(source + ": row " + std::to_string(row) +
                       " holds the first observation; a change point starts a later segment");
    }
    out.push_back(static_cast<int>(it - rows.rows.begin()) + 1);
  }
  return out;
}

// With skipped rows the file is checked against row_count, not n: with rows {1, 2, 4, 5} and n =
// 4, row 5 is valid and becomes position 4.
CandidateList candidates_from_file(const CandidateSpec& spec, std::size_t n, const RowMap& rows) {
  CandidateList list;
  list.positions =
      rows.rows.empty()
          ? read_candidate_file(spec.path, n)
          : rows_to_positions(read_candidate_file(spec.path, rows.row_count), rows, spec.path);
  list.mode = "@" + spec.path;
  list.detail = "from " + spec.path;
  return list;
}

}  // namespace vorbr::cli

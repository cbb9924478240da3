#include "candidates.hpp"

#include <fstream>
#include <string_view>

#include "input_error.hpp"
#include "line_reader.hpp"
#include "number_token.hpp"
#include "screening.hpp"
#include "vorbr/vorbr.hpp"
#include "wording.hpp"

namespace vorbr::cli {

CandidateSpec parse_candidate_spec(const std::string& text) {
  CandidateSpec spec;
  if (text == "all") {
    spec.mode = CandidateMode::all;
  } else if (text == "screen") {
    spec.mode = CandidateMode::screen;
  } else if (text.rfind("grid:", 0) == 0) {
    std::uint64_t step = 0;
    if (!parse_count(std::string_view(text).substr(5), step) || step == 0 || step > (1ull << 31)) {
      throw InputError("--candidates " + quote_token(text) +
                       ": STEP must be a whole number from 1 to 2^31");
    }
    spec.mode = CandidateMode::grid;
    spec.step = static_cast<std::size_t>(step);
  } else if (text.size() > 1 && text.front() == '@') {
    spec.mode = CandidateMode::file;
    spec.path = text.substr(1);
  } else {
    throw InputError("--candidates " + quote_token(text) +
                     ": expected all, grid:STEP, screen or @FILE");
  }
  return spec;
}

std::vector<int> read_candidate_file(const std::string& path, std::size_t n) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(path + ": cannot open the candidate file");
  LineReader lines(in, 1u << 20);
  std::vector<int> out;
  std::string line;
  for (;;) {
    const auto status = lines.next(line);
    if (status == LineReader::Status::end) break;
    const std::string where = path + ", line " + std::to_string(lines.number());
    if (status == LineReader::Status::too_long) throw InputError(where + ": line too long");
    std::string_view rest(line);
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
      if (i == start) break;
      ++field;
      const std::string_view token = rest.substr(start, i - start);
      const std::string at = where + ", column " + std::to_string(field) + ": ";
      std::uint64_t p = 0;
      if (!parse_count(token, p))
        throw InputError(at + quote_token(token) + " is not a position (a whole number)");
      if (p < 2 || p > n) {
        throw InputError(at + "position " + std::string(token) +
                         " is out of range; positions run from 2 to n = " + std::to_string(n) +
                         " (the first observation of a new segment)");
      }
      if (!out.empty() && static_cast<int>(p) <= out.back()) {
        throw InputError(at + "position " + std::to_string(p) + " does not come after " +
                         std::to_string(out.back()) + "; positions must be strictly ascending");
      }
      out.push_back(static_cast<int>(p));
    }
  }
  if (in.bad()) throw InputError(path + ": read error");
  return out;
}

CandidateList make_candidates(const CandidateSpec& spec, std::span<const double> x,
                              std::size_t min_size) {
  const std::size_t n = x.size();
  CandidateList list;
  CandidateMode mode = spec.mode;
  if (mode == CandidateMode::automatic) {
    mode = n <= every_position_limit ? CandidateMode::all : CandidateMode::screen;
  }
  switch (mode) {
    case CandidateMode::all:
      list.positions = vorbr::candidates_all(n);
      list.mode = "all";
      list.detail = "every position";
      break;
    case CandidateMode::grid: {
      // The grid keeps clear of the ends so no segment there is shorter than min-size.
      for (int p : vorbr::candidates_grid(n, spec.step)) {
        const auto q = static_cast<std::size_t>(p);
        if (q > min_size && q + min_size <= n + 1) list.positions.push_back(p);
      }
      list.mode = "grid:" + std::to_string(spec.step);
      list.detail = spec.step == 1 ? "every position" : "every " + ordinal(spec.step) + " position";
      break;
    }
    case CandidateMode::screen: {
      const ScreenPlan plan = plan_screen(n, min_size);
      list.positions = screen_candidates(x, plan);
      list.mode = "screen";
      list.detail = "screened with windows of " + std::to_string(plan.window) + ", at least " +
                    std::to_string(plan.min_size) + " apart, at most " +
                    std::to_string(plan.budget);
      break;
    }
    case CandidateMode::file:
      list.positions = read_candidate_file(spec.path, n);
      list.mode = "@" + spec.path;
      list.detail = "from " + spec.path;
      break;
    case CandidateMode::automatic:
      break;
  }
  return list;
}

}  // namespace vorbr::cli

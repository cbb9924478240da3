// vorbr C++ interface: change-point detection on a span of doubles.
//
// Header-only over the C library (link libvorbr, e.g. vorbr::vorbr), so the
// library's binary interface stays plain C and exports vorbr_ symbols only.
//
// Positions are 1-based observation numbers: a candidate or change point p
// means "observation p is the first of a new segment". Costs are kept
// between candidate boundaries only (boundary 0 before the first
// observation, boundary i before candidates[i-1], boundary ncand+1 after the
// last), so a long series with few candidates needs little memory.
//
// Bad input throws std::invalid_argument (empty series, NaN or infinite
// values, candidates out of range or unordered, a negative maximum or thread
// count) or std::length_error (a size that cannot be held or allocated),
// with a message naming the argument and the value.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorbr/vorbr_c.h"

namespace vorbr {

inline constexpr double no_selection = VORBR_NO_SELECTION;  // criterion when nothing is selected

struct Options {
  int max_segments = 10;  // largest number of segments searched
  int threads = 1;        // 0 = all cores; results do not depend on it
};

struct Result {
  bool selected = false;
  std::vector<int> change_points;  // 1-based position of the first observation of each new segment
  double criterion = no_selection;
  std::vector<int> candidates;  // the candidate list used

  std::size_t boundary_count() const { return candidates.size() + 2; }
  // Cost of the stretch from boundary a to boundary b, 0 <= a < b < boundary_count().
  double cost(std::size_t a, std::size_t b) const {
    const std::size_t side = candidates.size() + 1;
    if (!(a < b && b <= side))
      throw std::out_of_range("cost(" + std::to_string(a) + ", " + std::to_string(b) +
                              ") needs a < b < " + std::to_string(side + 1));
    return costs[a + (b - 1) * side];
  }
  std::vector<double> costs;  // (ncand+1) x (ncand+1), column-major, costs[a + (b-1)*(ncand+1)]
};

namespace detail {

// Owns a C result for the length of a call.
struct CResult {
  vorbr_result* p = nullptr;
  CResult() = default;
  CResult(const CResult&) = delete;
  CResult& operator=(const CResult&) = delete;
  ~CResult() { vorbr_result_free(p); }
};

[[noreturn]] inline void raise(const vorbr_error& err) {
  if (err.status == VORBR_INVALID_ARGUMENT) throw std::invalid_argument(err.message);
  throw std::length_error(err.message);
}

inline void check_size(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("n = " + std::to_string(n) + " is too large (at most " +
                            std::to_string(std::numeric_limits<int>::max()) + ")");
}

}  // namespace detail

inline Result detect(std::span<const double> x, std::span<const int> candidates,
                     const Options& options = {}) {
  const vorbr_options c_options{options.max_segments, options.threads};
  detail::CResult c;
  vorbr_error err{};
  if (vorbr_detect(x.data(), x.size(), candidates.data(), candidates.size(), &c_options, &c.p,
                   &err) != VORBR_OK)
    detail::raise(err);
  Result r;
  try {
    r.selected = vorbr_result_selected(c.p) != 0;
    r.criterion = vorbr_result_criterion(c.p);
    const int* points = vorbr_result_change_points(c.p);
    r.change_points.assign(points, points + vorbr_result_change_count(c.p));
    r.candidates.assign(candidates.begin(), candidates.end());
    const std::size_t side = candidates.size() + 1;
    const double* costs = vorbr_result_costs(c.p);
    r.costs.assign(costs, costs + side * side);
  } catch (const std::bad_alloc&) {
    throw std::length_error("out of memory for the result of n = " + std::to_string(x.size()) +
                            ", ncand = " + std::to_string(candidates.size()));
  }
  return r;
}

// Every position 2..n.
inline std::vector<int> every_position(std::size_t n) {
  detail::check_size(n);
  std::vector<int> out(vorbr_candidates_every(n, nullptr, 0));
  vorbr_candidates_every(n, out.data(), out.size());
  return out;
}

// step+1, 2*step+1, ... up to n; step must be positive.
inline std::vector<int> regular_grid(std::size_t n, std::size_t step) {
  detail::check_size(n);
  if (step == 0) throw std::invalid_argument("step = 0 is not positive");
  std::vector<int> out(vorbr_candidates_grid(n, step, nullptr, 0));
  vorbr_candidates_grid(n, step, out.data(), out.size());
  return out;
}

// Every position a candidate.
inline Result detect(std::span<const double> x, const Options& options = {}) {
  if (x.empty()) return detect(x, std::span<const int>{}, options);  // reports the empty series
  const std::vector<int> candidates = every_position(x.size());
  return detect(x, candidates, options);
}

}  // namespace vorbr

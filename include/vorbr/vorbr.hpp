// vorbr C++ interface: change-point detection on a span of doubles.
//
// Header-only over the C library (link libvorbr, e.g. vorbr::vorbr), so the
// library's binary interface stays plain C and exports vorbr_ symbols only.
//
// Positions are 1-based observation numbers: a candidate or change point p
// means "observation p is the first of a new segment". Options are the C
// library's own (vorbr_options), with its defaults; the answer is chosen by
// a penalty calibrated on change-free data unless the options say
// otherwise, and "no change" is an answer (Result::outcome).
//
// Bad input throws std::invalid_argument (empty series, NaN or infinite
// values, candidates out of range or unordered, a bad option) or
// std::length_error (a size that cannot be held or allocated), with a
// message naming the argument and the value; a call that options.stop
// stopped throws vorbr::Stopped.
#pragma once

#if !defined(__cplusplus) || \
    (__cplusplus < 202002L && (!defined(_MSVC_LANG) || _MSVC_LANG < 202002L))
#error "vorbr/vorbr.hpp needs C++20 (for example g++ -std=c++20); C callers include vorbr/vorbr_c.h"
#else  // the rest only for C++20, so the message above is the only one

#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorbr/vorbr_c.h"

namespace vorbr {

inline constexpr double no_selection =
    VORBR_NO_SELECTION;  // module criterion when nothing is selected

// The C options with the library's defaults: set the fields you need.
struct Options : vorbr_options {
  Options() : vorbr_options{} { vorbr_options_init(this); }

  // The module's own selection: vorbp_'s answer for the same candidates.
  static Options module(int max_segments = vorbr_module_max_segments(), int threads = 0) {
    Options o;
    o.selection = VORBR_SELECT_MODULE;
    o.max_segments = max_segments;
    o.threads = threads;
    return o;
  }
};

enum class Outcome {
  changes = VORBR_OUTCOME_CHANGES,
  no_change = VORBR_OUTCOME_NO_CHANGE,
  not_searched = VORBR_OUTCOME_NOT_SEARCHED
};

// One point of the path: the least-cost segmentation with `changes` change
// points, and the per-change penalties [penalty_low, penalty_high) that
// select it (both NaN when none does).
struct PathPoint {
  int changes = 0;
  double cost = 0.0;
  std::vector<int> change_points;
  double penalty_low = 0.0, penalty_high = 0.0;
};

struct Result {
  Outcome outcome = Outcome::not_searched;
  bool selected = false;           // outcome == Outcome::changes
  std::vector<int> change_points;  // 1-based position of the first observation of each new segment
  double criterion = 0.0;
  double penalty = 0.0;
  std::string penalty_source;
  double dependence_factor = 1.0;
  double autocorrelation = 0.0;
  int min_size = 1;
  int max_segments = 0;
  bool cap_reached = false;
  std::string candidate_rule;
  std::vector<int> candidates;  // the candidate list used
  std::vector<PathPoint> path;

  std::size_t boundary_count() const { return candidates.size() + 2; }
  // Cost of the stretch from boundary a to boundary b, 0 <= a < b < boundary_count().
  double cost(std::size_t a, std::size_t b) const {
    const std::size_t side = candidates.size() + 1;
    if (costs.empty())  // the multiscale rule keeps no matrix
      throw std::out_of_range("cost(" + std::to_string(a) + ", " + std::to_string(b) + "): the " +
                              candidate_rule + " rule keeps no cost matrix");
    if (!(a < b && b <= side))
      throw std::out_of_range("cost(" + std::to_string(a) + ", " + std::to_string(b) +
                              ") needs a < b < " + std::to_string(side + 1));
    return costs[a + (b - 1) * side];
  }
  // (ncand+1) x (ncand+1), column-major, costs[a + (b-1)*(ncand+1)]; empty
  // for the multiscale rule.
  std::vector<double> costs;
};

// A call stopped by its options' stop function (VORBR_STOPPED).
class Stopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
  if (err.status == VORBR_STOPPED) throw Stopped(err.message);
  throw std::length_error(err.message);
}

inline void check_size(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw std::length_error("n = " + std::to_string(n) + " is too large (at most " +
                            std::to_string(std::numeric_limits<int>::max()) + ")");
}

inline std::vector<int> points(const int* p, std::size_t count) {
  return p == nullptr ? std::vector<int>{} : std::vector<int>(p, p + count);
}

inline Result convert(const vorbr_result* c, std::size_t n) {
  Result r;
  try {
    r.outcome = static_cast<Outcome>(vorbr_result_outcome(c));
    r.selected = vorbr_result_selected(c) != 0;
    r.criterion = vorbr_result_criterion(c);
    r.change_points = points(vorbr_result_change_points(c), vorbr_result_change_count(c));
    r.penalty = vorbr_result_penalty(c);
    r.penalty_source = vorbr_result_penalty_source(c);
    r.dependence_factor = vorbr_result_dependence_factor(c);
    r.autocorrelation = vorbr_result_autocorrelation(c);
    r.min_size = vorbr_result_min_size(c);
    r.max_segments = vorbr_result_max_segments(c);
    r.cap_reached = vorbr_result_cap_reached(c) != 0;
    r.candidate_rule = vorbr_result_candidate_rule(c);
    r.candidates = points(vorbr_result_candidates(c), vorbr_result_candidate_count(c));
    const std::size_t steps = vorbr_result_path_length(c);
    r.path.reserve(steps);
    for (std::size_t k = 0; k < steps; ++k) {
      PathPoint p;
      p.changes = static_cast<int>(k);
      p.cost = vorbr_result_path_cost(c, k);
      p.change_points = points(vorbr_result_path_change_points(c, k), std::isinf(p.cost) ? 0 : k);
      p.penalty_low = vorbr_result_path_penalty_low(c, k);
      p.penalty_high = vorbr_result_path_penalty_high(c, k);
      r.path.push_back(std::move(p));
    }
    const std::size_t side = r.candidates.size() + 1;
    const double* costs = vorbr_result_costs(c);
    if (costs != nullptr) r.costs.assign(costs, costs + side * side);
  } catch (const std::bad_alloc&) {
    throw std::length_error("out of memory for the result of n = " + std::to_string(n));
  }
  return r;
}

inline Result run(std::span<const double> x, const int* candidates, std::size_t ncand,
                  const vorbr_options& options) {
  CResult c;
  vorbr_error err{};
  if (vorbr_detect(x.data(), x.size(), candidates, ncand, &options, &c.p, &err) != VORBR_OK)
    detail::raise(err);
  return convert(c.p, x.size());
}

}  // namespace detail

// Candidates from the options' rule (by default: every position up to
// vorbr_auto_all_limit() observations, the screen above, joined up to
// twice that by evenly spread positions, fewer as n grows).
inline Result detect(std::span<const double> x, const Options& options = {}) {
  return detail::run(x, nullptr, 0, options);
}

// The caller's candidate list (an empty list searches nothing).
inline Result detect(std::span<const double> x, std::span<const int> candidates,
                     const Options& options = {}) {
  static const int none = 0;
  return detail::run(x, candidates.empty() ? &none : candidates.data(), candidates.size(), options);
}

// One series' answer in a batch: its Result, or the status and message
// its failure gives (as detect would throw them).
struct SeriesResult {
  vorbr_status status = VORBR_OK;  // VORBR_OK: result holds the answer
  std::string message;             // "" on success
  Result result;
};

// Many series with the same options (their rule makes each list), run
// `workers` at a time on the library's threads (0: every core), each
// answered as detect(series[i], options) answers it; one failing series
// leaves the others alone. A batch that options.stop stopped throws
// vorbr::Stopped; a bad option size or worker count, std::invalid_argument.
inline std::vector<SeriesResult> detect_many(std::span<const std::span<const double> > series,
                                             const Options& options = {}, int workers = 0) {
  const std::size_t count = series.size();
  std::vector<const double*> x(count);
  std::vector<std::size_t> n(count);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = series[i].data();
    n[i] = series[i].size();
  }
  std::vector<detail::CResult> held(count);
  std::vector<vorbr_result*> results(count, nullptr);
  std::vector<vorbr_error> errors(count);
  vorbr_error err{};
  const vorbr_status status =
      vorbr_detect_many(count, x.data(), n.data(), nullptr, nullptr, &options, workers,
                        results.data(), errors.data(), &err);
  for (std::size_t i = 0; i < count; ++i) held[i].p = results[i];
  if (status != VORBR_OK) detail::raise(err);
  std::vector<SeriesResult> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (held[i].p == nullptr) {
      out[i].status = static_cast<vorbr_status>(errors[i].status);
      out[i].message = errors[i].message;
    } else {
      out[i].result = detail::convert(held[i].p, n[i]);
    }
  }
  return out;
}

// Every position 2..n.
inline std::vector<int> candidates_all(std::size_t n) {
  detail::check_size(n);
  std::vector<int> out(vorbr_candidates_all(n, nullptr, 0));
  vorbr_candidates_all(n, out.data(), out.size());
  return out;
}

// step+1, 2*step+1, ... up to n; step must be positive.
inline std::vector<int> candidates_grid(std::size_t n, std::size_t step) {
  detail::check_size(n);
  if (step == 0) throw std::invalid_argument("step = 0 is not positive");
  std::vector<int> out(vorbr_candidates_grid(n, step, nullptr, 0));
  vorbr_candidates_grid(n, step, out.data(), out.size());
  return out;
}

// The screen's positions for x (min_size 0: the default).
inline std::vector<int> candidates_screen(std::span<const double> x, int min_size = 0) {
  vorbr_error err{};
  const std::size_t count = vorbr_candidates_screen(x.data(), x.size(), min_size, nullptr, 0, &err);
  if (count == static_cast<std::size_t>(-1)) detail::raise(err);
  std::vector<int> out(count);
  vorbr_candidates_screen(x.data(), x.size(), min_size, out.data(), out.size(), &err);
  return out;
}

// The median of each segment change_points cut x into (change_points.size()
// + 1 of them), as every interface reports them.
inline std::vector<double> segment_medians(std::span<const double> x,
                                           std::span<const int> change_points) {
  vorbr_error err{};
  std::vector<double> out(change_points.size() + 1);
  if (vorbr_segment_medians(x.data(), x.size(), change_points.data(), change_points.size(),
                            out.data(), &err) != VORBR_OK)
    detail::raise(err);
  return out;
}

}  // namespace vorbr

#endif  // C++20

// The C library frame: checks the sizes a C caller can pass that the engine
// cannot hold, hands the engine a cost matrix that spans the boundaries
// only, and turns every failure into a status and a message. Nothing thrown
// gets past these functions.
#include "vorbr/vorbr_c.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "../detect/engine.hpp"
#include "thread_count.hpp"

struct vorbr_result {
  bool selected = false;
  double criterion = VORBR_NO_SELECTION;
  std::vector<int> change_points;
  std::vector<int> candidates;
  std::size_t side = 0;  // ncand + 1: rows and columns of costs
  std::vector<double> costs;
};

namespace {

using vorbr::engine::Problem;

[[gnu::format(printf, 3, 4)]] vorbr_status fail(vorbr_error* err, vorbr_status status,
                                                const char* format, ...) {
  if (err != nullptr) {
    err->status = status;
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(err->message, sizeof err->message, format, args);
    va_end(args);
  }
  return status;
}

vorbr_status succeed(vorbr_error* err) {
  if (err != nullptr) {
    err->status = VORBR_OK;
    err->message[0] = '\0';
  }
  return VORBR_OK;
}

// The engine found the request invalid: say which argument and which value.
vorbr_status explain(const vorbr::engine::Request& r, const vorbr::engine::Check& check,
                     vorbr_error* err) {
  const auto i = static_cast<long long>(check.index);
  switch (check.problem) {
    case Problem::series_empty:
      return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = %d)", r.n);
    case Problem::value_not_a_number:
      return fail(err, VORBR_INVALID_ARGUMENT, "x[%lld] is not a number", i);
    case Problem::value_infinite:
      return fail(err, VORBR_INVALID_ARGUMENT, "x[%lld] = %g is infinite", i, r.x[i]);
    case Problem::candidate_count:
      return fail(err, VORBR_INVALID_ARGUMENT, "ncand = %d is more than n - 1 = %d", r.ncand,
                  r.n - 1);
    case Problem::candidate_range:
      return fail(err, VORBR_INVALID_ARGUMENT, "candidates[%lld] = %d is outside 1..%d", i,
                  r.cand[i], r.n + 1);
    case Problem::candidate_order:
      return fail(err, VORBR_INVALID_ARGUMENT,
                  "candidates[%lld] = %d is less than candidates[%lld] = %d (must be nondecreasing)",
                  i, r.cand[i], i - 1, r.cand[i - 1]);
    case Problem::maxseg_negative:
      return fail(err, VORBR_INVALID_ARGUMENT, "max_segments = %d is negative", r.maxseg);
    case Problem::none:
      break;
  }
  return fail(err, VORBR_INVALID_ARGUMENT, "invalid arguments");
}

vorbr_status detect(const double* x, std::size_t n, const int* candidates, std::size_t ncand,
                    const vorbr_options* given, vorbr_result** out, vorbr_error* err) {
  using namespace vorbr::engine;
  vorbr_options options;
  vorbr_options_init(&options);
  if (given != nullptr) options = *given;

  if (out == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "out is NULL");
  if (n == 0) return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = 0)");
  if (n > static_cast<std::size_t>(INT_MAX))
    return fail(err, VORBR_TOO_LARGE, "n = %zu is too large (at most %d)", n, INT_MAX);
  if (x == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "x is NULL but n = %zu", n);
  if (ncand > n - 1)
    return fail(err, VORBR_INVALID_ARGUMENT, "ncand = %zu is more than n - 1 = %zu", ncand, n - 1);
  if (candidates == nullptr && ncand > 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "candidates is NULL but ncand = %zu", ncand);
  if (options.threads < 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "threads = %d is negative", options.threads);

  Request request;
  request.n = static_cast<int>(n);
  request.x = x;
  request.maxseg = options.max_segments;
  request.ncand = static_cast<int>(ncand);
  request.cand = candidates;
  request.allow_infinite = false;
  // Checked before the cost matrix is allocated, so a bad value is
  // reported as such even when the matrix would not fit.
  const Check check = check_request(request);
  if (check.problem != Problem::none) return explain(request, check, err);

  const std::size_t side = static_cast<std::size_t>(compact_sink_side(request.ncand));
  if (side > std::numeric_limits<std::size_t>::max() / sizeof(double) / side)
    return fail(err, VORBR_TOO_LARGE,
                "ncand = %zu is too large: its %zu x %zu cost matrix cannot be held", ncand, side,
                side);

  vorbr_result* result = nullptr;
  try {
    result = new vorbr_result;
    result->side = side;
    result->costs.resize(side * side);
    result->candidates.assign(candidates, candidates + ncand);
  } catch (...) {  // bad_alloc, or a length the allocator refuses
    delete result;
    return fail(err, VORBR_OUT_OF_MEMORY,
                "out of memory for the %zu x %zu cost matrix (ncand = %zu)", side, side, ncand);
  }

  ScoringOptions scoring;
  scoring.threads = vorbr::frame::thread_count(options.threads);
  const auto sink_side = static_cast<std::int64_t>(side);
  const CostSink sink{result->costs.data(), sink_side, sink_side};
  Outcome outcome = vorbr::engine::detect(request, sink, scoring);
  if (outcome.status == Status::invalid) {
    delete result;
    return explain(request, outcome.check, err);
  }
  if (outcome.status == Status::out_of_memory) {
    delete result;
    return fail(err, VORBR_OUT_OF_MEMORY,
                "out of memory for the working storage of n = %zu, ncand = %zu, max_segments = %d",
                n, ncand, options.max_segments);
  }
  result->selected = outcome.selection.selected;
  if (result->selected) {
    result->criterion = outcome.selection.criterion;
    result->change_points = std::move(outcome.selection.change_points);
  }
  *out = result;
  return succeed(err);
}

// Positions first, first + step, ... up to n, as ints.
std::size_t positions(std::size_t n, std::size_t first, std::size_t step, int* out,
                      std::size_t capacity) {
  if (n > static_cast<std::size_t>(INT_MAX) || step == 0 || first > n) return 0;
  const std::size_t count = (n - first) / step + 1;
  if (out != nullptr)
    for (std::size_t i = 0; i < std::min(count, capacity); ++i)
      out[i] = static_cast<int>(first + i * step);
  return count;
}

}  // namespace

extern "C" {

void vorbr_options_init(vorbr_options* options) {
  if (options == nullptr) return;
  options->max_segments = 10;
  options->threads = 1;
}

vorbr_status vorbr_detect(const double* x, size_t n, const int* candidates, size_t ncand,
                          const vorbr_options* options, vorbr_result** out, vorbr_error* err) {
  try {
    return detect(x, n, candidates, ncand, options, out, err);
  } catch (...) {  // nothing above is expected to throw; never let it reach C
    return fail(err, VORBR_OUT_OF_MEMORY, "out of memory");
  }
}

size_t vorbr_candidates_every(size_t n, int* out, size_t capacity) {
  return positions(n, 2, 1, out, capacity);
}

size_t vorbr_candidates_grid(size_t n, size_t step, int* out, size_t capacity) {
  if (step == 0 || step >= n) return 0;
  return positions(n, step + 1, step, out, capacity);
}

// A NULL result (say, from a call whose status was not checked) reads as
// empty rather than crashing the host.
int vorbr_result_selected(const vorbr_result* r) { return r != nullptr && r->selected ? 1 : 0; }
size_t vorbr_result_change_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->change_points.size();
}
const int* vorbr_result_change_points(const vorbr_result* r) {
  return r == nullptr || r->change_points.empty() ? nullptr : r->change_points.data();
}
double vorbr_result_criterion(const vorbr_result* r) {
  return r == nullptr ? VORBR_NO_SELECTION : r->criterion;
}
size_t vorbr_result_candidate_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->candidates.size();
}
const int* vorbr_result_candidates(const vorbr_result* r) {
  return r == nullptr || r->candidates.empty() ? nullptr : r->candidates.data();
}
size_t vorbr_result_boundary_count(const vorbr_result* r) { return r == nullptr ? 0 : r->side + 1; }
double vorbr_result_cost(const vorbr_result* r, size_t a, size_t b) {
  if (r == nullptr || !(a < b && b <= r->side)) return std::numeric_limits<double>::quiet_NaN();
  return r->costs[a + (b - 1) * r->side];
}
const double* vorbr_result_costs(const vorbr_result* r) {
  return r == nullptr ? nullptr : r->costs.data();
}

void vorbr_result_free(vorbr_result* r) { delete r; }

const char* vorbr_version(void) { return VORBR_VERSION_STRING; }

}  // extern "C"

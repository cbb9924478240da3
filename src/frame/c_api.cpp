// The C library frame: checks the sizes a C caller can pass that the engine
// cannot hold, hands the engine a cost matrix that spans the boundaries
// only, and turns every failure into a status and a message. Nothing thrown
// gets past these functions.
#include "vorbr/vorbr_c.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../detect/engine.hpp"
#include "../detect/screen.hpp"
#include "thread_count.hpp"

// What the C accessors read. It is built by detect, handed over through out, and owned by the
// caller until vorbr_result_free. Fields that detect leaves alone keep the defaults given here.
struct vorbr_result {
  int outcome = VORBR_OUTCOME_NOT_SEARCHED;
  bool selected = false;
  double criterion = VORBR_NO_SELECTION;
  std::vector<int> change_points;
  double penalty = std::numeric_limits<double>::quiet_NaN();
  std::string penalty_source;
  double dependence_factor = 1.0;
  double autocorrelation = 0.0;
  int min_size = 1;
  int max_segments = 0;
  bool cap_reached = false;
  std::string candidate_rule = "list";
  std::vector<int> candidates;
  struct Step {
    double cost;
    std::vector<int> change_points;
    double penalty_low, penalty_high;
  };
  std::vector<Step> path;
  std::size_t side = 0;  // ncand + 1: rows and columns of costs
  // Stored column by column: the cost from boundary a to boundary b sits at a + (b - 1) * side.
  std::vector<double> costs;
};

namespace {

using vorbr::engine::Problem;

// Returns the status it was given, so a caller can record the message and leave in one statement.
// A null err drops the message but not the status, and vsnprintf cuts a long text to the buffer.
// The attribute lets the compiler check the arguments against the format, which is parameter 3.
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

// Empties the message too, so that text from an earlier failed call does not survive a success.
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
  // The index is zero-based, as the reads of r.x[i] and r.cand[i] below show, and the messages
  // quote it that way.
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
      return fail(err, VORBR_INVALID_ARGUMENT, "candidates[%lld] = %d is outside 1..%lld", i,
                  r.cand[i], static_cast<long long>(r.n) + 1);
    case Problem::candidate_order:
      return fail(
          err, VORBR_INVALID_ARGUMENT,
          "candidates[%lld] = %d is less than candidates[%lld] = %d (must be nondecreasing)", i,
          r.cand[i], i - 1, r.cand[i - 1]);
    case Problem::maxseg_negative:
      return fail(err, VORBR_INVALID_ARGUMENT, "max_segments = %d is negative", r.maxseg);
    case Problem::none:
      break;
  }
  return fail(err, VORBR_INVALID_ARGUMENT, "invalid arguments");
}

// Ranks 1..n of x (rnk[0] unused), ties broken by position. Sorting the
// pairs themselves keeps the sort's memory traffic sequential.
std::vector<int> ranks_of(const double* x, int n) {
  struct Item {
    double value;
    int index;
  };
  // n must be in int range and x free of NaN: a NaN compares false both ways and would break the
  // ordering std::sort requires.
  std::vector<Item> items(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items[static_cast<std::size_t>(i)] = {x[i], i};
  // The index makes the order total, so the ranks do not depend on std::sort being unstable. For x
  // = {2, 1, 2} the sorted indices are 1, 0, 2, which gives rnk[2] = 1, rnk[1] = 2 and rnk[3] = 3.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return a.value < b.value || (a.value == b.value && a.index < b.index);
  });
  std::vector<int> rnk(static_cast<std::size_t>(n) + 1, 0);
  for (int k = 0; k < n; ++k)
    rnk[static_cast<std::size_t>(items[static_cast<std::size_t>(k)].index) + 1] = k + 1;
  return rnk;
}

// The screen's candidates for x, already checked (n <= INT_MAX, no NaN).
std::vector<int> screened(const double* x, std::size_t n, int min_size, int threads,
                          vorbr::engine::Progress* progress) {
  using namespace vorbr::engine;
  const int count = static_cast<int>(n);
  report(progress, Phase::ranking, 0, 1);
  const std::vector<int> rnk = ranks_of(x, count);
  report(progress, Phase::ranking, 0.5, 1);
  return screen_candidates(rnk.data(), count, min_size > 0 ? min_size : vorbr_default_min_size(n),
                           threads, progress, x);
}

// Settles the options, makes candidates if none were given, checks the arguments, allocates the
// result and then runs the engine. *out is written only on success; on failure it keeps whatever
// the caller had there.
vorbr_status detect(const double* x, std::size_t n, const int* candidates, std::size_t ncand,
                    const vorbr_options* given, vorbr_result** out, vorbr_error* err) {
  using namespace vorbr::engine;
  vorbr_options options;
  vorbr_options_init(&options);
  // The size must reach at least to the end of max_segments. The upper bound of 65536 bytes turns
  // away sizes no real struct would have, such as an uninitialised field.
  if (given != nullptr) {
    // A caller built against an older header passes a shorter struct: take
    // what it has and keep the defaults for the rest.
    if (given->size < offsetof(vorbr_options, max_segments) + sizeof(int) ||
        given->size > (1u << 16))
      return fail(
          err, VORBR_INVALID_ARGUMENT,
          "options->size = %zu is not the size of a vorbr_options (call vorbr_options_init)",
          given->size);
    // The smaller of the two sizes is copied: a shorter struct leaves later defaults in place, and
    // the tail of a longer one is ignored.
    std::memcpy(&options, given, std::min(given->size, sizeof options));
    // The copy also brought in the caller's size, so it is set back to that of the local struct.
    options.size = sizeof options;
  }
  // Until the calibrated selection lands, every call selects as the module does.
  std::vector<int> made;
  // Filled early when the screen runs, so that ranking, screening and scoring share one progress
  // estimate; otherwise it is filled just before the engine starts.
  std::optional<vorbr::engine::Progress> screen_progress;
  // A null pointer with a non-zero ncand is not a request to make candidates; it falls through to
  // the error below. With the list rule, null and 0 mean an empty list.
  if (candidates == nullptr && ncand == 0 && options.candidates != VORBR_CANDIDATES_LIST) {
    int rule = options.candidates;
    // The automatic rule takes every position up to n = 2000 and screens from 2001 on.
    if (rule == VORBR_CANDIDATES_AUTO)
      rule = n <= 2000 ? VORBR_CANDIDATES_ALL : VORBR_CANDIDATES_SCREEN;
    if (rule == VORBR_CANDIDATES_SCREEN) {
      // This block runs ahead of the argument checks, so it must not touch a series they are about
      // to reject. The candidate list just stays empty until they return the error.
      if (x == nullptr || n == 0 || n > static_cast<std::size_t>(INT_MAX)) {
        // reported below
      } else {
        // The general check comes only after the screen, but the sort inside ranks_of already
        // needs a series without NaN.
        for (std::size_t i = 0; i < n; ++i)
          if (std::isnan(x[i]))
            return fail(err, VORBR_INVALID_ARGUMENT, "x[%zu] is not a number", i);
        using namespace vorbr::engine;
        // A negative thread count is not rejected until later, so it is raised to 0 for now.
        const int threads = vorbr::frame::thread_count(std::max(options.threads, 0));
        const ScreenPlan plan =
            screen_plan(static_cast<int>(n),
                        options.min_size > 0 ? options.min_size : vorbr_default_min_size(n));
        // The number of candidates is not known yet, so the plan's budget stands in for it in the
        // work estimate.
        screen_progress.emplace(options.progress, options.progress_data,
                                plan_work(static_cast<std::int64_t>(n), plan.budget,
                                          options.max_segments, threads, true));
        made = screened(x, n, options.min_size, threads, &*screen_progress);
        // Now that the screen has returned, the scoring estimate is redone with the real number of
        // candidates.
        screen_progress->revise(Phase::scoring, plan_work(static_cast<std::int64_t>(n),
                                                          static_cast<std::int64_t>(made.size()),
                                                          options.max_segments, threads, true)
                                                    .seconds_of(Phase::scoring));
      }
    } else if (rule == VORBR_CANDIDATES_GRID) {
      // Without a given step, n / 200 is used but at least 1: n = 10000 gives a step of 50 and the
      // 199 positions 51, 101, ..., 9951, while n = 150 gives a step of 1.
      const std::size_t step = options.grid_step > 0 ? static_cast<std::size_t>(options.grid_step)
                                                     : std::max<std::size_t>(1, n / 200);
      // The first call only counts, the second fills the vector sized from that count.
      made.resize(vorbr_candidates_grid(n, step, nullptr, 0));
      vorbr_candidates_grid(n, step, made.data(), made.size());
    } else {
      // For n = 5 this gives 2, 3, 4, 5, that is n - 1 positions, the largest count accepted
      // below.
      made.resize(vorbr_candidates_all(n, nullptr, 0));
      vorbr_candidates_all(n, made.data(), made.size());
    }
    // From here on made and a caller's list are treated alike. The pointer looks into made, which
    // therefore must not be resized again and has to live until the engine returns.
    candidates = made.data();
    ncand = made.size();
  }
  // A limit of 0 becomes 10 unless the module selection is asked for, which receives the 0
  // unchanged.
  if (options.max_segments == 0 && options.selection != VORBR_SELECT_MODULE)
    options.max_segments = 10;

  if (out == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "out is NULL");
  // Tested before x, so that an empty series with a null pointer is reported as empty, and before
  // n - 1 is formed below, which would wrap around at 0.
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

  // The request only borrows x and the candidates. Both narrowing casts are in range: n is at most
  // INT_MAX and ncand at most n - 1.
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
  // Dividing avoids computing side * side * sizeof(double), which could itself overflow. With a
  // 32-bit size_t and 8-byte doubles, side = 23170 still passes and 23171 is refused.
  if (side > std::numeric_limits<std::size_t>::max() / sizeof(double) / side)
    return fail(err, VORBR_TOO_LARGE,
                "ncand = %zu is too large: its %zu x %zu cost matrix cannot be held", ncand, side,
                side);

  // Declared outside the try block so the handler can delete it. If new itself threw, it is still
  // null and the delete does nothing.
  vorbr_result* result = nullptr;
  try {
    result = new vorbr_result;
    result->side = side;
    result->costs.resize(side * side);
    // A copy, because the result outlives both made and, possibly, the caller's array.
    result->candidates.assign(candidates, candidates + ncand);
  } catch (...) {  // bad_alloc, or a length the allocator refuses
    delete result;
    return fail(err, VORBR_OUT_OF_MEMORY,
                "out of memory for the %zu x %zu cost matrix (ncand = %zu)", side, side, ncand);
  }

  ScoringOptions scoring;
  scoring.threads = vorbr::frame::thread_count(options.threads);
  const auto sink_side = static_cast<std::int64_t>(side);
  // The engine writes straight into the result's own matrix, so costs must not be resized after
  // this point.
  const CostSink sink{result->costs.data(), sink_side, sink_side};
  if (!screen_progress)
    screen_progress.emplace(
        options.progress, options.progress_data,
        plan_work(request.n, request.ncand, options.max_segments, scoring.threads, false));
  Outcome outcome = vorbr::engine::detect(request, sink, scoring, &*screen_progress);
  // The result has not been handed out yet, so each failure path from here has to delete it.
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
  result->outcome = result->selected ? VORBR_OUTCOME_CHANGES : VORBR_OUTCOME_NO_CHANGE;
  result->max_segments = options.max_segments;
  result->penalty_source = "module";
  if (result->selected) {
    // Set only for a selection; otherwise criterion keeps VORBR_NO_SELECTION and the change points
    // stay empty.
    result->criterion = outcome.selection.criterion;
    result->change_points = std::move(outcome.selection.change_points);
  }
  *out = result;
  return succeed(err);
}

// Positions first, first + step, ... up to n, as ints.
std::size_t positions(std::size_t n, std::size_t first, std::size_t step, int* out,
                      std::size_t capacity) {
  // Guards the arithmetic below: a zero step would divide by zero, and first > n would wrap the
  // unsigned subtraction. Positions must also fit an int.
  if (n > static_cast<std::size_t>(INT_MAX) || step == 0 || first > n) return 0;
  // For n = 10, first = 4 and step = 3 this is 6 / 3 + 1 = 3, the positions 4, 7 and 10.
  const std::size_t count = (n - first) / step + 1;
  if (out != nullptr)
    for (std::size_t i = 0; i < std::min(count, capacity); ++i)
      out[i] = static_cast<int>(first + i * step);
  // The full count, even if capacity let fewer be written, so a caller can tell that the buffer
  // was too short.
  return count;
}

}  // namespace

extern "C" {

// Must be called before a caller changes single options: it clears the whole struct first, then
// sets the defaults.
void vorbr_options_init(vorbr_options* options) {
  if (options == nullptr) return;
  *options = vorbr_options{};
  // Tells detect how much of the struct the caller's header knows about.
  options->size = sizeof(vorbr_options);
  options->max_segments = 0;
  options->threads = 0;
  options->candidates = VORBR_CANDIDATES_AUTO;
  options->grid_step = 0;
  options->min_size = 0;
  options->selection = VORBR_SELECT_ALPHA;
  options->alpha = 0.05;
  options->penalty = 0.0;
  options->changes = 0;
  options->dependence = VORBR_DEPENDENCE_ADJUST;
  options->ties = VORBR_TIES_RANDOM;
  options->progress = nullptr;
  options->progress_data = nullptr;
}

vorbr_status vorbr_detect(const double* x, size_t n, const int* candidates, size_t ncand,
                          const vorbr_options* options, vorbr_result** out, vorbr_error* err) {
  // Also covers what lies outside the try block in detect, such as a vector allocation while the
  // candidates are being made.
  try {
    return detect(x, n, candidates, ncand, options, out, err);
  } catch (...) {  // nothing above is expected to throw; never let it reach C
    return fail(err, VORBR_OUT_OF_MEMORY, "out of memory");
  }
}

// Starts at 2, because a new segment at position 1 would leave nothing before it. For n of 0 or 1
// the count is 0.
size_t vorbr_candidates_all(size_t n, int* out, size_t capacity) {
  return positions(n, 2, 1, out, capacity);
}

// The first segment gets step observations, hence step + 1 as the first position: n = 10 and step
// = 3 give 4, 7, 10. Refusing step >= n also keeps step + 1 from wrapping.
size_t vorbr_candidates_grid(size_t n, size_t step, int* out, size_t capacity) {
  if (step == 0 || step >= n) return 0;
  return positions(n, step + 1, step, out, capacity);
}

// A NULL result (say, from a call whose status was not checked) reads as
// empty rather than crashing the host.
int vorbr_result_selected(const vorbr_result* r) { return r != nullptr && r->selected ? 1 : 0; }
int vorbr_result_outcome(const vorbr_result* r) {
  return r == nullptr ? VORBR_OUTCOME_NOT_SEARCHED : r->outcome;
}
double vorbr_result_penalty(const vorbr_result* r) {
  return r == nullptr ? std::numeric_limits<double>::quiet_NaN() : r->penalty;
}
// The text belongs to the result and is gone after vorbr_result_free, so a caller who needs it
// longer must copy it.
const char* vorbr_result_penalty_source(const vorbr_result* r) {
  return r == nullptr ? "" : r->penalty_source.c_str();
}
double vorbr_result_dependence_factor(const vorbr_result* r) {
  return r == nullptr ? 1.0 : r->dependence_factor;
}
double vorbr_result_autocorrelation(const vorbr_result* r) {
  return r == nullptr ? 0.0 : r->autocorrelation;
}
int vorbr_result_min_size(const vorbr_result* r) { return r == nullptr ? 0 : r->min_size; }
// The limit in force after defaults, so 10 rather than 0 when detect filled it in.
int vorbr_result_max_segments(const vorbr_result* r) { return r == nullptr ? 0 : r->max_segments; }
int vorbr_result_cap_reached(const vorbr_result* r) {
  return r != nullptr && r->cap_reached ? 1 : 0;
}
const char* vorbr_result_candidate_rule(const vorbr_result* r) {
  return r == nullptr ? "" : r->candidate_rule.c_str();
}
size_t vorbr_result_path_length(const vorbr_result* r) { return r == nullptr ? 0 : r->path.size(); }
// Valid k run from 0 to the path length minus 1; beyond that the answer is NaN, as for a null
// result.
double vorbr_result_path_cost(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->path.size() ? std::numeric_limits<double>::quiet_NaN()
                                             : r->path[k].cost;
}
// Null can mean an index past the path or a step without change points; comparing k with
// vorbr_result_path_length tells them apart.
const int* vorbr_result_path_change_points(const vorbr_result* r, size_t k) {
  if (r == nullptr || k >= r->path.size() || r->path[k].change_points.empty()) return nullptr;
  return r->path[k].change_points.data();
}
double vorbr_result_path_penalty_low(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->path.size() ? std::numeric_limits<double>::quiet_NaN()
                                             : r->path[k].penalty_low;
}
double vorbr_result_path_penalty_high(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->path.size() ? std::numeric_limits<double>::quiet_NaN()
                                             : r->path[k].penalty_high;
}
size_t vorbr_result_change_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->change_points.size();
}
// Null when there are none, so read the count first. The array stays owned by the result.
const int* vorbr_result_change_points(const vorbr_result* r) {
  return r == nullptr || r->change_points.empty() ? nullptr : r->change_points.data();
}
// VORBR_NO_SELECTION comes back both for a null result and for one in which nothing was selected.
double vorbr_result_criterion(const vorbr_result* r) {
  return r == nullptr ? VORBR_NO_SELECTION : r->criterion;
}
size_t vorbr_result_candidate_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->candidates.size();
}
const int* vorbr_result_candidates(const vorbr_result* r) {
  return r == nullptr || r->candidates.empty() ? nullptr : r->candidates.data();
}
// Boundaries are numbered 0 to side, one more than the matrix has rows: 3 candidates give side = 4
// and 5 boundaries.
size_t vorbr_result_boundary_count(const vorbr_result* r) { return r == nullptr ? 0 : r->side + 1; }
double vorbr_result_cost(const vorbr_result* r, size_t a, size_t b) {
  // Only a < b names a stretch. The test also ensures b is at least 1, so b - 1 below cannot wrap.
  if (r == nullptr || !(a < b && b <= r->side)) return std::numeric_limits<double>::quiet_NaN();
  // With side = 4, the cost from boundary 1 to 3 is at 1 + 2 * 4 = 9, and from 3 to 4 at 15, the
  // last cell.
  return r->costs[a + (b - 1) * r->side];
}
// The matrix in place, with a column stride of the boundary count minus 1. Cell (row a, column b -
// 1) is a stretch cost only where a < b.
const double* vorbr_result_costs(const vorbr_result* r) {
  return r == nullptr ? nullptr : r->costs.data();
}

// Accepts null. It also ends the life of the arrays and strings that the accessors returned for
// this result.
void vorbr_result_free(vorbr_result* r) { delete r; }

// Half the series, held between 1 and 5: n = 1 gives 1, n = 6 gives 3, and from n = 10 on it is 5.
int vorbr_default_min_size(size_t n) { return static_cast<int>(std::clamp<size_t>(n / 2, 1, 5)); }
// The same limit is written out in detect's automatic rule, so the two must change together.
size_t vorbr_auto_all_limit(void) { return 2000; }

// Returns the number of positions found, which may exceed capacity; only the first capacity of
// them are written. A min_size of 0 selects the default.
size_t vorbr_candidates_screen(const double* x, size_t n, int min_size, int* out, size_t capacity,
                               vorbr_error* err) {
  // The largest size_t marks failure, since 0 is a genuine answer for a series with no candidates.
  constexpr size_t invalid = static_cast<size_t>(-1);
  if (n > static_cast<size_t>(INT_MAX)) {
    fail(err, VORBR_TOO_LARGE, "n = %zu is too large (at most %d)", n, INT_MAX);
    return invalid;
  }
  if (x == nullptr && n > 0) {
    fail(err, VORBR_INVALID_ARGUMENT, "x is NULL but n = %zu", n);
    return invalid;
  }
  if (out == nullptr && capacity > 0) {
    fail(err, VORBR_INVALID_ARGUMENT, "out is NULL but capacity = %zu", capacity);
    return invalid;
  }
  if (min_size < 0) {
    fail(err, VORBR_INVALID_ARGUMENT, "min_size = %d is negative", min_size);
    return invalid;
  }
  // Needed before the ranking, whose sort cannot take a NaN; infinities are refused here as well.
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(x[i])) {
      fail(err, VORBR_INVALID_ARGUMENT, "x[%zu] is not a number", i);
      return invalid;
    }
    if (std::isinf(x[i])) {
      fail(err, VORBR_INVALID_ARGUMENT, "x[%zu] = %g is infinite", i, x[i]);
      return invalid;
    }
  }
  try {
    // An empty series skips the screen and succeeds with a count of 0.
    const std::vector<int> found =
        n == 0 ? std::vector<int>{}
               : screened(x, n, min_size, vorbr::frame::thread_count(0), nullptr);
    // With capacity 0 nothing is copied, so a null out is fine for a caller that wants only the
    // count.
    std::copy_n(found.begin(), std::min(found.size(), capacity), out);
    succeed(err);
    return found.size();
  } catch (...) {
    fail(err, VORBR_OUT_OF_MEMORY, "out of memory for the screen of n = %zu", n);
    return invalid;
  }
}

vorbr_status vorbr_plan_detection(size_t, size_t, const vorbr_options*, vorbr_plan*,
                                  vorbr_error* err) {
  return fail(err, VORBR_INVALID_ARGUMENT, "not yet");
}

const char* vorbr_version(void) { return VORBR_VERSION_STRING; }

}  // extern "C"

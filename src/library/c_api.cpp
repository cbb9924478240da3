// The C library frame: checks the sizes a C caller can pass that the engine
// cannot hold, hands the engine a cost matrix that spans the boundaries
// only, and turns every failure into a status and a message. Nothing thrown
// gets past these functions.
#include "vorbr/vorbr_c.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "call/library_call.hpp"
#include "call/module_call.hpp"
#include "call/segment_medians.hpp"
#include "library/c_status.hpp"
#include "run/thread_count.hpp"
#include "selection/defaults.hpp"

// A result is the engine's answer as it stands: the accessors below read it.
struct vorbr_result {
  // The accessors hand out pointers into this object's strings and arrays, so those pointers last
  // only until vorbr_result_free.
  vorbr::engine::Detection d;
};

namespace vorbr::frame {

// Returns the status it was given, so a check can fail and return in one statement, and tolerates
// a null err, when the status is all the caller gets. vsnprintf cuts a message that is longer than
// the buffer and still ends it with a zero byte.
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

// Clears what an earlier failed call may have left in err, so that a reused err does not show an
// old message beside a success.
vorbr_status succeed(vorbr_error* err) {
  if (err != nullptr) {
    err->status = VORBR_OK;
    err->message[0] = '\0';
  }
  return VORBR_OK;
}

// The caller's options, or the defaults for the fields an older caller's
// shorter struct does not have.
vorbr_status read_options(const vorbr_options* given, vorbr_options& options, vorbr_error* err) {
  // The defaults go in first and the caller's bytes are laid over them afterwards, so a field
  // beyond the caller's size keeps its default.
  vorbr_options_init(&options);
  if (given == nullptr) return VORBR_OK;
  // The caller must have set size: a struct that was only zeroed is refused here. The least size
  // accepted reaches through max_segments, and a struct longer than this library's passes up to
  // 65536 bytes.
  if (given->size < offsetof(vorbr_options, max_segments) + sizeof(int) || given->size > (1u << 16))
    return fail(err, VORBR_INVALID_ARGUMENT,
                "options->size = %zu is not the size of a vorbr_options (call vorbr_options_init)",
                given->size);
  // Copying the smaller of the two sizes neither reads past a shorter struct nor writes past
  // options; the extra fields of a longer one are ignored. The copy overwrites options.size as
  // well, so the next line restores it.
  std::memcpy(&options, given, std::min(given->size, sizeof options));
  options.size = sizeof options;
  return VORBR_OK;
}

}  // namespace vorbr::frame

namespace {

using vorbr::engine::Answer;
using vorbr::engine::Problem;
using vorbr::frame::fail;
using vorbr::frame::read_options;
using vorbr::frame::succeed;

// The switch has no default, so a compiler can warn when an Answer is added and not handled here.
int outcome_of(Answer answer) {
  switch (answer) {
    case Answer::changes:
      return VORBR_OUTCOME_CHANGES;
    case Answer::no_change:
      return VORBR_OUTCOME_NO_CHANGE;
    case Answer::not_searched:
      break;
  }
  return VORBR_OUTCOME_NOT_SEARCHED;
}

// x[i] is NaN or infinite: say which.
vorbr_status bad_value(const double* x, std::size_t i, vorbr_error* err) {
  if (std::isnan(x[i])) return fail(err, VORBR_INVALID_ARGUMENT, "x[%zu] is not a number", i);
  return fail(err, VORBR_INVALID_ARGUMENT, "x[%zu] = %g is infinite", i, x[i]);
}

// x[0..n) holds no NaN and no infinity, or err says which does not.
vorbr_status value_fault(const double* x, std::size_t n, vorbr_error* err) {
  // Stops at the first bad value, so the message names the lowest index. With n = 0 the loop does
  // not run and x may be null, which vorbr_candidates_screen relies on.
  for (std::size_t i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return bad_value(x, i, err);
  return VORBR_OK;
}

// The engine found the request invalid: say which argument and which value.
vorbr_status explain(const vorbr::engine::Request& r, const vorbr::engine::Check& check,
                     vorbr_error* err) {
  // The cases below use this index, counted from 0, to read r.x or r.cand. The candidate_order
  // case also reads the entry before it, so that problem must come with an index of at least 1.
  const auto i = static_cast<long long>(check.index);
  switch (check.problem) {
    case Problem::series_empty:
      return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = %d)", r.n);
    case Problem::value_not_a_number:
    case Problem::value_infinite:
      return bad_value(r.x, static_cast<std::size_t>(check.index), err);
    case Problem::candidate_count:
      return fail(err, VORBR_INVALID_ARGUMENT, "ncand = %d is more than n - 1 = %d", r.ncand,
                  r.n - 1);
    case Problem::candidate_range:
      // The upper bound n + 1 is formed in long long because n may be INT_MAX, where the sum would
      // overflow an int.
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

const char* rule_name(int rule) {
  switch (rule) {
    case VORBR_CANDIDATES_AUTO:
      return "VORBR_CANDIDATES_AUTO";
    case VORBR_CANDIDATES_ALL:
      return "VORBR_CANDIDATES_ALL";
    case VORBR_CANDIDATES_GRID:
      return "VORBR_CANDIDATES_GRID";
    case VORBR_CANDIDATES_SCREEN:
      return "VORBR_CANDIDATES_SCREEN";
    case VORBR_CANDIDATES_MULTISCALE:
      return "VORBR_CANDIDATES_MULTISCALE";
    default:
      return "VORBR_CANDIDATES_LIST";
  }
}

// Option values that no series makes valid.
vorbr_status check_options(const vorbr_options& o, bool list_given, vorbr_error* err) {
  // thread_count takes a negative request for every core, so a negative has to be refused before
  // engine_options passes it on.
  if (o.threads < 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "threads = %d is negative", o.threads);
  if (o.max_segments < 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "max_segments = %d is negative", o.max_segments);
  if (o.candidates < VORBR_CANDIDATES_AUTO || o.candidates > VORBR_CANDIDATES_MULTISCALE)
    return fail(err, VORBR_INVALID_ARGUMENT, "candidates = %d is not a vorbr_candidate_rule",
                o.candidates);
  if (o.selection < VORBR_SELECT_ALPHA || o.selection > VORBR_SELECT_MODULE)
    return fail(err, VORBR_INVALID_ARGUMENT, "selection = %d is not a vorbr_selection",
                o.selection);
  if (o.dependence != VORBR_DEPENDENCE_ADJUST && o.dependence != VORBR_DEPENDENCE_NONE)
    return fail(err, VORBR_INVALID_ARGUMENT, "dependence = %d is not a vorbr_dependence",
                o.dependence);
  if (o.ties != VORBR_TIES_RANDOM && o.ties != VORBR_TIES_SORT)
    return fail(err, VORBR_INVALID_ARGUMENT, "ties = %d is not a vorbr_ties", o.ties);
  // A list goes only with LIST or AUTO. The opposite case, VORBR_CANDIDATES_LIST without a list,
  // passes here and goes to the engine as CandidateKind::list with a count of 0.
  if (list_given && o.candidates != VORBR_CANDIDATES_AUTO && o.candidates != VORBR_CANDIDATES_LIST)
    return fail(err, VORBR_INVALID_ARGUMENT,
                "candidates were given but options.candidates = %s makes its own list (use "
                "VORBR_CANDIDATES_LIST or AUTO)",
                rule_name(o.candidates));
  if (o.candidates == VORBR_CANDIDATES_GRID && o.grid_step < 1)
    return fail(err, VORBR_INVALID_ARGUMENT,
                "grid_step = %d is not positive (VORBR_CANDIDATES_GRID needs a step >= 1)",
                o.grid_step);
  if (o.min_size < 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "min_size = %d is negative", o.min_size);
  // This value and the two like it below are tested only when their own selection is in force:
  // alpha = 5 passes under VORBR_SELECT_PENALTY. The comparisons are written negated so that a
  // NaN, which fails each of them, is refused.
  if (o.selection == VORBR_SELECT_ALPHA && !(o.alpha > 0.0 && o.alpha < 1.0))
    return fail(err, VORBR_INVALID_ARGUMENT, "alpha = %g is not in (0, 1)", o.alpha);
  if (o.selection == VORBR_SELECT_PENALTY && !(o.penalty >= 0.0 && std::isfinite(o.penalty)))
    return fail(err, VORBR_INVALID_ARGUMENT, "penalty = %g is not a finite value >= 0", o.penalty);
  if (o.selection == VORBR_SELECT_CHANGES && o.changes < 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "changes = %d is negative", o.changes);
  return VORBR_OK;
}

// Expects options that check_options has accepted. The default branches below take whatever is
// left over, so an unknown selection would silently become alpha.
vorbr::engine::SelectionOptions engine_options(const vorbr_options& o, bool list_given) {
  using namespace vorbr::engine;
  SelectionOptions s;
  s.max_segments = o.max_segments;
  // A request of 0 becomes the number of cores, and a large one is trimmed: 100 threads on 8 cores
  // become 32.
  s.threads = vorbr::frame::thread_count(o.threads);
  // AUTO without a list falls to the default branch of the switch below and gets
  // CandidateKind::list, so this flag is what sets it apart from a list the caller gave. AUTO with
  // a list leaves the flag false.
  s.automatic_rule = !list_given && o.candidates == VORBR_CANDIDATES_AUTO;
  switch (list_given ? VORBR_CANDIDATES_LIST : o.candidates) {
    case VORBR_CANDIDATES_ALL:
      s.rule.kind = CandidateKind::all;
      break;
    case VORBR_CANDIDATES_GRID:
      s.rule.kind = CandidateKind::grid;
      s.rule.grid_step = o.grid_step;
      break;
    case VORBR_CANDIDATES_SCREEN:
      s.rule.kind = CandidateKind::screen;
      break;
    case VORBR_CANDIDATES_MULTISCALE:
      s.rule.kind = CandidateKind::multiscale;
      break;
    default:
      s.rule.kind = CandidateKind::list;
      break;
  }
  s.min_size = o.min_size;
  switch (o.selection) {
    case VORBR_SELECT_PENALTY:
      s.selection = SelectionKind::penalty;
      break;
    case VORBR_SELECT_CHANGES:
      s.selection = SelectionKind::changes;
      break;
    case VORBR_SELECT_MODULE:
      s.selection = SelectionKind::module;
      break;
    default:
      s.selection = SelectionKind::alpha;
      break;
  }
  s.alpha = o.alpha;
  s.penalty = o.penalty;
  s.changes = o.changes;
  // The module's selection has no dependence adjustment and its own ties.
  const bool module = s.selection == SelectionKind::module;
  // check_options tests dependence and ties under every selection, so a value out of range is
  // still an error with VORBR_SELECT_MODULE, although both flags are false there.
  s.adjust_for_dependence = !module && o.dependence == VORBR_DEPENDENCE_ADJUST;
  s.random_ties = !module && o.ties == VORBR_TIES_RANDOM;
  // The callbacks and their data pointers are passed on as given, so what they point to must stay
  // valid at least until the detection returns.
  s.progress = o.progress;
  s.progress_data = o.progress_data;
  s.stop = o.stop;
  s.stop_data = o.stop_data;
  return s;
}

// Runs the checks that need no look at the values, builds the engine's request, and turns its
// outcome into a status. *out is written only on success; after a failure it holds whatever the
// caller had there, so a caller that frees it regardless must set it to NULL first.
vorbr_status detect(const double* x, std::size_t n, const int* candidates, std::size_t ncand,
                    const vorbr_options* given, vorbr_result** out, vorbr_error* err) {
  using namespace vorbr::engine;
  vorbr_options options;
  if (const vorbr_status s = read_options(given, options, err); s != VORBR_OK) return s;

  if (out == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "out is NULL");
  // This has to come before n - 1 is formed below: for n = 0 that would wrap to the largest size_t
  // and let every ncand through.
  if (n == 0) return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = 0)");
  if (n > static_cast<std::size_t>(INT_MAX))
    return fail(err, VORBR_TOO_LARGE, "n = %zu is too large (at most %d)", n, INT_MAX);
  if (x == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "x is NULL but n = %zu", n);
  // With n already held to INT_MAX, this bound also makes the later cast of ncand to int fit.
  if (ncand > n - 1)
    return fail(err, VORBR_INVALID_ARGUMENT, "ncand = %zu is more than n - 1 = %zu", ncand, n - 1);
  if (candidates == nullptr && ncand > 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "candidates is NULL but ncand = %zu", ncand);
  // The pointer decides, not the count: a non-null pointer with ncand = 0 is an empty list and
  // turns the automatic rule off. vorbr_plan_detection has no pointer to look at and goes by ncand
  // under AUTO.
  const bool list_given = candidates != nullptr;
  if (const vorbr_status s = check_options(options, list_given, err); s != VORBR_OK) return s;

  Request request;
  request.n = static_cast<int>(n);
  request.x = x;
  request.maxseg = options.max_segments;
  request.ncand = static_cast<int>(ncand);
  request.cand = candidates;
  request.allow_infinite = false;
  DetectionOutcome outcome = detect_and_select(request, engine_options(options, list_given));
  switch (outcome.status) {
    case DetectionStatus::ok:
      break;
    case DetectionStatus::invalid:
      return explain(request, outcome.check, err);
    case DetectionStatus::refused:
      // The engine's text is passed as an argument to "%s" and not as the format, so a percent
      // sign in it is printed as it stands.
      return fail(err, VORBR_INVALID_ARGUMENT, "%s", outcome.message.c_str());
    case DetectionStatus::too_large:
      return fail(err, VORBR_TOO_LARGE, "%s", outcome.message.c_str());
    case DetectionStatus::out_of_memory:
      return fail(err, VORBR_OUT_OF_MEMORY, "%s",
                  outcome.message.empty() ? "out of memory" : outcome.message.c_str());
    case DetectionStatus::stopped:
      return fail(err, VORBR_STOPPED, "%s", outcome.message.c_str());
  }
  // The nothrow form returns null, which gives this failure its own message. Until release hands
  // the object over, unique_ptr owns it and would free it if the move threw; after that the caller
  // owns it and must call vorbr_result_free.
  std::unique_ptr<vorbr_result> result(new (std::nothrow) vorbr_result);
  if (result == nullptr) return fail(err, VORBR_OUT_OF_MEMORY, "out of memory for the result");
  result->d = std::move(outcome.detection);
  *out = result.release();
  return succeed(err);
}

// Positions first, first + step, ... up to n, as ints.
std::size_t positions(std::size_t n, std::size_t first, std::size_t step, int* out,
                      std::size_t capacity) {
  // A step of 0 would divide by zero and first > n would wrap the subtraction, so both give 0 at
  // once; n up to INT_MAX makes every position fit an int. For n = 10, first = 4, step = 3 the
  // count is (10 - 4) / 3 + 1 = 3: positions 4, 7 and 10.
  if (n > static_cast<std::size_t>(INT_MAX) || step == 0 || first > n) return 0;
  const std::size_t count = (n - first) / step + 1;
  // The count returned does not depend on capacity, so a caller can ask with a null out, allocate,
  // and call again. With capacity 2 in the example above, 4 and 7 are written and 3 is still
  // returned.
  if (out != nullptr)
    for (std::size_t i = 0; i < std::min(count, capacity); ++i)
      out[i] = static_cast<int>(first + i * step);
  return count;
}

}  // namespace

extern "C" {

void vorbr_options_init(vorbr_options* options) {
  if (options == nullptr) return;
  *options = vorbr_options{};
  // Fields not set by name here are already zero from the value initialisation above.
  options->size = sizeof(vorbr_options);
  options->max_segments = 0;
  options->threads = vorbr::engine::defaults::threads;
  options->candidates = VORBR_CANDIDATES_AUTO;
  options->grid_step = 0;
  options->min_size = 0;
  options->selection = VORBR_SELECT_ALPHA;
  options->alpha = vorbr::engine::defaults::alpha;
  options->penalty = 0.0;
  options->changes = 0;
  options->dependence = VORBR_DEPENDENCE_ADJUST;
  options->ties = VORBR_TIES_RANDOM;
  options->progress = nullptr;
  options->progress_data = nullptr;
  options->stop = nullptr;
  options->stop_data = nullptr;
}

vorbr_status vorbr_detect(const double* x, size_t n, const int* candidates, size_t ncand,
                          const vorbr_options* options, vorbr_result** out, vorbr_error* err) {
  try {
    return detect(x, n, candidates, ncand, options, out, err);
  } catch (...) {  // nothing above is expected to throw; never let it reach C
    // Whatever was thrown, the caller is told that memory ran out. fail writes into the caller's
    // own buffer, so reporting needs no new object.
    return fail(err, VORBR_OUT_OF_MEMORY, "out of memory");
  }
}

// Gives positions 2 to n, which is n - 1 of them, and none when n is below 2.
size_t vorbr_candidates_all(size_t n, int* out, size_t capacity) {
  return positions(n, 2, 1, out, capacity);
}

size_t vorbr_candidates_grid(size_t n, size_t step, int* out, size_t capacity) {
  // Refusing step >= n first keeps step + 1 from wrapping. With the largest size_t as step, first
  // would become 0 and positions would report a position 0. The smallest grid position is step +
  // 1, so n = 10 and step = 3 give 4, 7 and 10.
  if (step == 0 || step >= n) return 0;
  return positions(n, step + 1, step, out, capacity);
}

// A NULL result (say, from a call whose status was not checked) reads as
// empty rather than crashing the host.
int vorbr_result_selected(const vorbr_result* r) {
  return r != nullptr && r->d.answer == Answer::changes ? 1 : 0;
}
int vorbr_result_outcome(const vorbr_result* r) {
  return r == nullptr ? VORBR_OUTCOME_NOT_SEARCHED : outcome_of(r->d.answer);
}
const char* vorbr_outcome_name(int outcome) {
  switch (outcome) {
    case VORBR_OUTCOME_CHANGES:
      return "changes";
    case VORBR_OUTCOME_NO_CHANGE:
      return "no change";
    case VORBR_OUTCOME_NOT_SEARCHED:
      return "not searched";
    default:
      return "";
  }
}
// NaN stands for an absent number here and in the path accessors. It compares unequal even to
// itself, so a caller has to test for it with isnan.
double vorbr_result_penalty(const vorbr_result* r) {
  return r == nullptr ? std::numeric_limits<double>::quiet_NaN() : r->d.penalty;
}
const char* vorbr_result_penalty_source(const vorbr_result* r) {
  return r == nullptr ? "" : r->d.penalty_source.c_str();
}
// Without a result the factor reads 1 and the autocorrelation below reads 0, not NaN as the
// penalty does, so neither can serve as a test for a missing result.
double vorbr_result_dependence_factor(const vorbr_result* r) {
  return r == nullptr ? 1.0 : r->d.dependence_factor;
}
double vorbr_result_autocorrelation(const vorbr_result* r) {
  return r == nullptr ? 0.0 : r->d.autocorrelation;
}
int vorbr_result_min_size(const vorbr_result* r) { return r == nullptr ? 0 : r->d.min_size; }
int vorbr_result_max_segments(const vorbr_result* r) {
  return r == nullptr ? 0 : r->d.max_segments;
}
int vorbr_result_cap_reached(const vorbr_result* r) {
  return r != nullptr && r->d.cap_reached ? 1 : 0;
}
const char* vorbr_result_candidate_rule(const vorbr_result* r) {
  return r == nullptr ? "" : r->d.candidate_rule.c_str();
}
size_t vorbr_result_path_length(const vorbr_result* r) {
  return r == nullptr ? 0 : r->d.path.size();
}
double vorbr_result_path_cost(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->d.path.size() ? std::numeric_limits<double>::quiet_NaN()
                                               : r->d.path[k].cost;
}
const int* vorbr_result_path_change_points(const vorbr_result* r, size_t k) {
  // A null return means either that step k does not exist or that it has no change points;
  // comparing k with vorbr_result_path_length tells the two apart.
  if (r == nullptr || k >= r->d.path.size() || r->d.path[k].change_points.empty()) return nullptr;
  return r->d.path[k].change_points.data();
}
double vorbr_result_path_penalty_low(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->d.path.size() ? std::numeric_limits<double>::quiet_NaN()
                                               : r->d.path[k].penalty_low;
}
double vorbr_result_path_penalty_high(const vorbr_result* r, size_t k) {
  return r == nullptr || k >= r->d.path.size() ? std::numeric_limits<double>::quiet_NaN()
                                               : r->d.path[k].penalty_high;
}
// Writes one entry per step to cost, low and high, and packs the change points of all steps end to
// end with no separators. Each array may be NULL to skip it. The caller provides the room:
// vorbr_result_path_length entries for the first three, and for change_points the total returned
// here. Steps with 0, 1 and 2 points are written at offsets 0, 0 and 1, and the return is 3.
size_t vorbr_result_path_arrays(const vorbr_result* r, double* cost, double* low, double* high,
                                int* change_points) {
  if (r == nullptr) return 0;
  size_t written = 0;
  for (size_t k = 0; k < r->d.path.size(); ++k) {
    const vorbr::engine::PathStep& step = r->d.path[k];
    if (cost != nullptr) cost[k] = step.cost;
    if (low != nullptr) low[k] = step.penalty_low;
    if (high != nullptr) high[k] = step.penalty_high;
    if (change_points != nullptr)
      std::copy(step.change_points.begin(), step.change_points.end(), change_points + written);
    // Advances even when change_points is NULL, so a first call without arrays returns the length
    // to allocate.
    written += step.change_points.size();
  }
  return written;
}
size_t vorbr_result_change_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->d.change_points.size();
}
const int* vorbr_result_change_points(const vorbr_result* r) {
  return r == nullptr || r->d.change_points.empty() ? nullptr : r->d.change_points.data();
}
// A result may exist without a known criterion; it then reads the same as no result at all.
double vorbr_result_criterion(const vorbr_result* r) {
  return r == nullptr || !r->d.criterion_known ? VORBR_NO_SELECTION : r->d.criterion;
}
size_t vorbr_result_candidate_count(const vorbr_result* r) {
  return r == nullptr ? 0 : r->d.candidates.size();
}
const int* vorbr_result_candidates(const vorbr_result* r) {
  return r == nullptr || r->d.candidates.empty() ? nullptr : r->d.candidates.data();
}
// Boundaries are numbered 0 to side, the range from which vorbr_result_cost takes a and b, hence
// one more than side.
size_t vorbr_result_boundary_count(const vorbr_result* r) {
  return r == nullptr ? 0 : static_cast<size_t>(r->d.side) + 1;
}
double vorbr_result_cost(const vorbr_result* r, size_t a, size_t b) {
  // a < b makes b at least 1, so b - 1 below cannot wrap, and b <= side keeps the index under side
  // * side.
  if (r == nullptr || !(a < b && b <= static_cast<size_t>(r->d.side)))
    return std::numeric_limits<double>::quiet_NaN();
  // Costs lie column by column, with the start a as the row and the end b in column b - 1. With
  // side = 4, a = 1 and b = 3 the index is 1 + 2 * 4 = 9. Working in size_t keeps the product from
  // overflowing an int.
  return r->d.costs[a + (b - 1) * static_cast<size_t>(r->d.side)];
}
// The array has the layout that vorbr_result_cost indexes; a caller reading it directly must keep
// to a < b, as that function does.
const double* vorbr_result_costs(const vorbr_result* r) {
  return r == nullptr || r->d.costs.empty() ? nullptr : r->d.costs.data();
}

// Deleting a null pointer does nothing, so a result that was never made may be passed too.
void vorbr_result_free(vorbr_result* r) { delete r; }

// Lengths above INT_MAX, which vorbr_detect refuses, get the answer for INT_MAX.
int vorbr_default_min_size(size_t n) {
  return vorbr::engine::defaults::min_size(
      static_cast<long long>(std::min<size_t>(n, static_cast<size_t>(INT_MAX))));
}
vorbr_status vorbr_parse_candidate_rule(const char* text, int* rule, int* grid_step,
                                        vorbr_error* err) {
  if (text == nullptr || rule == nullptr || grid_step == nullptr)
    return fail(err, VORBR_INVALID_ARGUMENT, "text, rule and grid_step may not be NULL");
  bool automatic = false;
  vorbr::engine::CandidateRule read;
  // parse_rule returns an empty string on success and otherwise the reason. The message quotes at
  // most 100 bytes of the text ahead of that reason.
  if (const std::string problem = vorbr::engine::parse_rule(text, automatic, read);
      !problem.empty())
    return fail(err, VORBR_INVALID_ARGUMENT, "candidate rule \"%.100s\": %s", text,
                problem.c_str());
  if (automatic) {
    *rule = VORBR_CANDIDATES_AUTO;
    // Success leaves err untouched here and at the end, unlike the functions that finish with
    // succeed, so the caller must go by the returned status. grid_step is written only for a grid
    // rule and otherwise keeps the caller's value.
    return VORBR_OK;
  }
  switch (read.kind) {
    case vorbr::engine::CandidateKind::grid:
      *rule = VORBR_CANDIDATES_GRID;
      *grid_step = read.grid_step;
      break;
    case vorbr::engine::CandidateKind::screen:
      *rule = VORBR_CANDIDATES_SCREEN;
      break;
    case vorbr::engine::CandidateKind::multiscale:
      *rule = VORBR_CANDIDATES_MULTISCALE;
      break;
    default:
      *rule = VORBR_CANDIDATES_ALL;
      break;
  }
  return VORBR_OK;
}

size_t vorbr_auto_all_limit(void) { return vorbr::engine::defaults::auto_all_limit; }
int vorbr_module_max_segments(void) { return vorbr::engine::defaults::module_max_segments; }

size_t vorbr_candidates_screen(const double* x, size_t n, int min_size, int* out, size_t capacity,
                               vorbr_error* err) {
  // Refusal needs a value of its own because 0 is a real answer, that the screen found no
  // positions.
  constexpr size_t refused = static_cast<size_t>(-1);
  try {
    if (n > static_cast<std::size_t>(INT_MAX)) {
      fail(err, VORBR_TOO_LARGE, "n = %zu is too large (at most %d)", n, INT_MAX);
      return refused;
    }
    if (x == nullptr && n > 0) {
      fail(err, VORBR_INVALID_ARGUMENT, "x is NULL but n = %zu", n);
      return refused;
    }
    if (min_size < 0) {
      fail(err, VORBR_INVALID_ARGUMENT, "min_size = %d is negative", min_size);
      return refused;
    }
    if (out == nullptr && capacity > 0) {
      fail(err, VORBR_INVALID_ARGUMENT, "out is NULL but capacity = %zu", capacity);
      return refused;
    }
    if (value_fault(x, n, err) != VORBR_OK) return refused;
    const std::vector<int> positions =
        vorbr::engine::screened_positions(x, static_cast<int>(n), min_size);
    // The count returned may exceed capacity, in which case only the first positions are copied. A
    // capacity of 0 copies nothing, which is why a null out is accepted with it; asking for the
    // count that way and then calling again runs the whole screen twice.
    std::copy_n(positions.begin(), std::min(capacity, positions.size()), out);
    succeed(err);
    return positions.size();
  } catch (...) {  // bad_alloc
    fail(err, VORBR_OUT_OF_MEMORY, "out of memory for the screen of n = %zu", n);
    return refused;
  }
}

vorbr_status vorbr_segment_medians(const double* x, size_t n, const int* change_points,
                                   size_t count, double* medians, vorbr_error* err) {
  if (n == 0) return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = 0)");
  if (x == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "x is NULL but n = %zu", n);
  if (change_points == nullptr && count > 0)
    return fail(err, VORBR_INVALID_ARGUMENT, "change_points is NULL but count = %zu", count);
  if (medians == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "medians is NULL");
  for (size_t i = 0; i < count; ++i) {
    // The least value allowed next: 2 at the start, then one more than the point before. Points
    // are therefore strictly ascending and cut the series into count + 1 segments, none of them
    // empty; after a 5, another 5 is refused because low is 6. The sum is taken in long long since
    // a point may be INT_MAX.
    const long long low = i == 0 ? 2 : static_cast<long long>(change_points[i - 1]) + 1;
    // The first test has already refused negatives, so the unsigned cast in the second cannot turn
    // one into a huge value.
    if (change_points[i] < low || static_cast<unsigned long long>(change_points[i]) > n)
      return fail(err, VORBR_INVALID_ARGUMENT,
                  "change_points[%zu] = %d is outside %lld..%zu (ascending, each in 2..n)", i,
                  change_points[i], low, n);
  }
  if (const vorbr_status s = value_fault(x, n, err); s != VORBR_OK) return s;
  try {
    // There is no options argument here, so the thread count comes from the library's default.
    vorbr::engine::segment_medians({x, n}, {change_points, count}, medians,
                                   vorbr::frame::thread_count(vorbr::engine::defaults::threads));
  } catch (...) {  // bad_alloc
    return fail(err, VORBR_OUT_OF_MEMORY, "out of memory for the medians of n = %zu", n);
  }
  return succeed(err);
}

vorbr_status vorbr_plan_detection(size_t n, size_t ncand, const vorbr_options* given,
                                  vorbr_plan* plan, vorbr_error* err) {
  if (plan == nullptr) return fail(err, VORBR_INVALID_ARGUMENT, "plan is NULL");
  // The caller sets plan->size before the call, and it must reach through threads, the shortest
  // layout accepted.
  if (plan->size < offsetof(vorbr_plan, threads) + sizeof(int) || plan->size > (1u << 16))
    return fail(err, VORBR_INVALID_ARGUMENT,
                "plan->size = %zu is not the size of a vorbr_plan (set it to sizeof(vorbr_plan))",
                plan->size);
  vorbr_options options;
  if (const vorbr_status s = read_options(given, options, err); s != VORBR_OK) return s;
  if (n == 0) return fail(err, VORBR_INVALID_ARGUMENT, "series is empty (n = 0)");
  if (n > static_cast<std::size_t>(INT_MAX))
    return fail(err, VORBR_TOO_LARGE, "n = %zu is too large (at most %d)", n, INT_MAX);
  // A list of ncand is what the call is given with a list rule, or with
  // the automatic rule and ncand > 0.
  const bool list_given = options.candidates == VORBR_CANDIDATES_LIST ||
                          (options.candidates == VORBR_CANDIDATES_AUTO && ncand > 0);
  // Under a rule that makes its own list, ncand is neither checked nor used: the engine is given 0
  // in its place below.
  if (list_given && ncand > n - 1)
    return fail(err, VORBR_INVALID_ARGUMENT, "ncand = %zu is more than n - 1 = %zu", ncand, n - 1);
  // list_given is true only under LIST or AUTO, so the clash between a list and another rule that
  // check_options looks for cannot arise from here.
  if (const vorbr_status s = check_options(options, list_given && ncand > 0, err); s != VORBR_OK)
    return s;
  // The problem is worked out for every selection but refused only outside VORBR_SELECT_MODULE.
  if (const std::string problem =
          vorbr::engine::min_size_problem(static_cast<std::int64_t>(n), options.min_size);
      !problem.empty() && options.selection != VORBR_SELECT_MODULE)
    return fail(err, VORBR_INVALID_ARGUMENT, "%s", problem.c_str());
  const vorbr::engine::DetectionPlan p = vorbr::engine::plan_detection(
      static_cast<std::int64_t>(n), list_given ? static_cast<std::int64_t>(ncand) : 0,
      engine_options(options, list_given));
  vorbr_plan filled{};
  // The copy below covers the size field too, so filled carries the caller's own size to leave it
  // unchanged. A shorter plan receives only the fields it has, and bytes beyond this library's
  // struct in a longer one stay as they were.
  filled.size = plan->size;
  filled.threads = p.threads;
  filled.candidates = static_cast<size_t>(p.candidates);
  // An estimate that size_t cannot hold is reported as SIZE_MAX instead of wrapping to a small
  // number.
  filled.working_bytes = p.bytes >= SIZE_MAX ? SIZE_MAX : static_cast<size_t>(p.bytes);
  filled.seconds = p.seconds;
  filled.cost_matrix_side = static_cast<size_t>(p.matrix_side);
  std::memcpy(plan, &filled, std::min(plan->size, sizeof filled));
  return succeed(err);
}

const char* vorbr_version(void) { return VORBR_VERSION_STRING; }

// Reads the int behind data as a flag that another thread may set while a call runs; null never
// asks for a stop. The writer must store atomically as well, and the int must outlive the call.
// Relaxed order is enough for the flag alone but does not make other data written before it
// visible.
int vorbr_stop_when_set(void* data) {
  if (data == nullptr) return 0;
  return std::atomic_ref<int>(*static_cast<int*>(data)).load(std::memory_order_relaxed) != 0;
}

}  // extern "C"

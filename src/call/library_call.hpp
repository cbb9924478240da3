// The library's detection: rank, take candidates by rule or from the
// caller, score, search every number of change points under min_size, and
// select one, by a calibrated penalty (the default), a given penalty, a
// given number of change points, or exactly as the module does. Every
// library frame (C, C++, Python, R, command line) comes through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "call/request.hpp"
#include "candidates/candidate_rule.hpp"

namespace vorbr::engine {

enum class SelectionKind { alpha, penalty, changes, module };

struct SelectionOptions {
  int max_segments = 0;        // 0: the cap grows
  int threads = 1;             // threads to start, the caller's included (>= 1)
  bool automatic_rule = true;  // no list given: all up to the limit, the screen above
  CandidateRule rule;          // when not automatic (kind list: the caller's)
  int min_size = 0;            // 0: the default for n
  SelectionKind selection = SelectionKind::alpha;
  double alpha = 0.05;
  double penalty = 0.0;
  int changes = 0;
  bool adjust_for_dependence = true;
  bool random_ties = true;
  void (*progress)(void* data, const char* phase, double fraction) = nullptr;
  void* progress_data = nullptr;
  // Asked on the calling thread as the call goes; nonzero stops it.
  int (*stop)(void* data) = nullptr;
  void* stop_data = nullptr;
};

enum class Answer { changes, no_change, not_searched };

struct PathStep {
  double cost = 0.0;
  std::vector<int> change_points;
  double penalty_low = 0.0, penalty_high = 0.0;
};

struct Detection {
  Answer answer = Answer::not_searched;
  std::vector<int> change_points;
  bool criterion_known = false;  // false: the module selected nothing
  double criterion = 0.0;
  double penalty = 0.0;  // NaN when the number of change points is given
  std::string penalty_source;
  double dependence_factor = 1.0;
  double autocorrelation = 0.0;
  int min_size = 1;
  int max_segments = 0;
  bool cap_reached = false;
  std::string candidate_rule;
  std::vector<int> candidates;
  std::vector<PathStep> path;
  std::int64_t side = 0;      // ncand + 1
  std::vector<double> costs;  // side x side, column-major
};

// stopped: the caller's stop function asked the call to stop.
inline constexpr const char* stopped_message = "stopped: the caller asked the call to stop";
enum class DetectionStatus { ok, invalid, refused, too_large, out_of_memory, stopped };

struct DetectionOutcome {
  DetectionStatus status = DetectionStatus::ok;
  Check check;          // invalid: which argument of the request
  std::string message;  // refused, too_large, out_of_memory
  Detection detection;
};

struct DetectionPlan {
  int threads = 1;               // the most any phase starts, the caller's included
  std::int64_t candidates = 0;   // at most
  std::uint64_t bytes = 0;       // peak working storage and result
  double seconds = 0;            // about, on `threads` threads of the development machine
  double scoring_units = 0;      // the scoring's work (call/detection_plan.hpp)
  std::int64_t matrix_side = 0;  // side of the cost matrix the result keeps; 0 for none
};

// What detect_and_select will take for n observations (and a list of
// list_length when the rule is a list), before it runs.
DetectionPlan plan_detection(std::int64_t n, std::int64_t list_length,
                             const SelectionOptions& options);

// The threads (at most options.threads, at least 1) whose working storage
// and per-thread address space fit the room left under the process's
// address-space limit; options.threads when there is no limit. A call
// with fewer threads gives the same answer.
int threads_that_fit(std::int64_t n, std::int64_t list_length, const SelectionOptions& options);

// Why a min_size given for n observations cannot be met ("" when it can):
// it must leave a way to cut the series into two segments.
std::string min_size_problem(std::int64_t n, int min_size);

// The screen's positions for x (min_size 0: the default).
std::vector<int> screened_positions(const double* x, int n, int min_size);

// request.maxseg is options.max_segments; request.cand (ncand of them) is
// the caller's list when the rule is a list. Never throws.
DetectionOutcome detect_and_select(const Request& request,
                                   const SelectionOptions& options) noexcept;

}  // namespace vorbr::engine

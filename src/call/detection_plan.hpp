// What a call will take, known before it runs: the seconds of each of its
// steps (the weights of its progress, and the plan a frame shows), and the
// work of scoring, past whose bound a call is refused. One owner for the
// estimate, so that a change to how stretches are scored changes it here.
#pragma once

#include <cstdint>
#include <string>

#include "call/library_call.hpp"
#include "candidates/candidate_rule.hpp"
#include "run/progress.hpp"

namespace vorbr::engine {

// Work units of scoring every stretch between two boundaries on a grid of
// n points: a stretch of E observations costs min(E kPointsPerMember, n)
// units (by runs, or point by point). For ncand candidates spread evenly
// (a grid, every position; an estimate for a list whose positions are not
// known yet), and for the list itself (cand[0..ncand), ascending, each in
// 1..n+1).
double scoring_units(std::int64_t n, std::int64_t ncand);
double scoring_units(std::int64_t n, const int* cand, std::int64_t ncand);

// The most scoring work a call takes on: about two days on one core of
// the development machine, half a day on four. The bound is on the work,
// not on its seconds, so that no thread count or machine changes whether
// a call runs.
inline constexpr double kMostScoringUnits = 1e14;

// Why scoring `units` of work for ncand candidates on n observations is
// refused ("" when it is not): the message says how long it would take and
// names the cheaper rule.
std::string scoring_work_problem(std::int64_t n, std::int64_t ncand, double units);

// The scoring work of a call with these options and rule on n
// observations (a list rule: ncand of them, cand[0..ncand) when known, else
// spread evenly; another rule: the most candidates it can give).
double call_scoring_units(const CandidateRule& rule, std::int64_t n, std::int64_t ncand,
                          const int* cand, int min_size);

// Why such a call is refused for its scoring work ("" when it is not).
std::string call_work_problem(const CandidateRule& rule, std::int64_t n, std::int64_t ncand,
                              const int* cand, int min_size);

// The steps of such a call and their estimated seconds on options.threads
// threads: it ranks, screens when the rule is the screen, ranks again for
// the module's scoring, scores, and searches.
WorkPlan plan_call_work(const SelectionOptions& options, const CandidateRule& rule, std::int64_t n,
                        std::int64_t ncand, const int* cand, int min_size);

}  // namespace vorbr::engine

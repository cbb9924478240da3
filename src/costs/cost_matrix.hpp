// Scores every stretch between two boundaries into the sink, and clears
// every other cell the sink spans; shared out among the members of a team.
// The cost is any StretchCost (stretch_cost.hpp).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "costs/boundaries.hpp"
#include "costs/cost_sink.hpp"
#include "costs/stretch_cost.hpp"
#include "run/call_options.hpp"
#include "run/parallel.hpp"
#include "run/progress.hpp"

namespace vorbr::engine {

// How a call meets its stretches, settled before any output is written,
// like everything a call allocates.
// The stretches from distinct position `start` to the ends first_end,
// first_end + 1, ..., up to the cost's group of them (indices into
// Boundaries::distinct).
struct ScoringUnit {
  std::int32_t start, first_end;
};

struct ScoringPlan {
  Walk walk;
  std::vector<int> lengths;  // by_length: the lengths to score, ascending
  // by_start: the units of StretchScoring, costliest first, so that the
  // last ones handed out are the cheap ones and the members finish
  // together.
  std::vector<ScoringUnit> units;
};

// group: how many ends of one start the cost scores side by side.
ScoringPlan plan_scoring(const Boundaries& bounds, int n, int group);
// The work CountedCost tallies for the whole plan: by_start, the distance
// from each unit's start to its farthest end; by_length, one a stretch.
std::int64_t scoring_work(const Boundaries& bounds, const ScoringPlan& plan, int group);
// How many units a by_start plan lists for this many distinct positions.
std::int64_t scoring_units(std::int64_t distinct_positions, int group);
// The walk for this many distinct boundary positions on n observations.
Walk walk_for(std::int64_t distinct_positions, std::int64_t n);

template <StretchCost Cost>
class StretchScoring {
 public:
  // progress, when given, can stop the scoring (Progress::stopped): the
  // sink is then left part written.
  StretchScoring(const Boundaries& bounds, const ScoringPlan& plan, const CostSink& sink,
                 const Progress* progress = nullptr)
      : bounds_(bounds),
        plan_(plan),
        sink_(sink),
        progress_(progress),
        columns_(1, sink.columns, kColumnsPerShare) {}

  // Clears and scores until no work is left, or the call is stopped. A
  // member without a cost instance (it could not get the scratch) only
  // clears.
  void take_share(Cost* cost);

 private:
  // Columns a member clears at a time: clearing a column is one fill, so
  // shares twice the search's 32 keep the shared counter cool and are
  // still short beside the scoring that follows.
  static constexpr std::int64_t kColumnsPerShare = 64;
  // Consecutive lengths one member scores in a row. Lengths L and L + 1
  // write neighbouring cells of one column at neighbouring starts; handed
  // out one by one, members scoring them side by side would pass cache
  // lines back and forth at every stretch.
  static constexpr std::int64_t kLengthsPerUnit = 8;

  void clear_columns(std::int64_t first, std::int64_t last) const;
  void write(int i, int j, double c) const;
  void score_length(int length, Cost& cost) const;
  void score_from(const ScoringUnit& unit, Cost& cost) const;
  std::int64_t units() const;

  const Boundaries& bounds_;
  const ScoringPlan& plan_;
  CostSink sink_;
  const Progress* progress_;
  Shares columns_;
  std::atomic<std::int64_t> next_unit_{0};
};

// Scores every stretch on a team of `members` threads: the calling thread
// with `first`, each other member with a scorer of its own made from
// `shared` (one that cannot get its scratch only clears). The one way a
// call, the module's or the library's, sets up its scoring team.
template <StretchCost Cost>
void score_with_team(StretchScoring<Cost>& scoring, Cost& first,
                     const typename Cost::Shared& shared, Walk walk, int members) {
  Team::run(members, [&](int worker, Team&) {
    std::unique_ptr<Cost> extra;
    Cost* scorer = &first;
    if (worker != 0) {
      try {
        extra = std::make_unique<Cost>(shared, walk);
      } catch (...) {  // this member only clears
      }
      scorer = extra.get();
    }
    scoring.take_share(scorer);
  });
}

// Writes the cost of the stretch between distinct positions i < j to every
// cell of the boundary pairs it stands for.
template <StretchCost Cost>
void StretchScoring<Cost>::write(int i, int j, double c) const {
  for (int a = bounds_.first[i]; a <= bounds_.last[i]; ++a)
    for (int b = bounds_.first[j]; b <= bounds_.last[j]; ++b) sink_.at(a, b) = c;
}

// Cells that no stretch writes: in column b (boundary b, 1-based), the
// rows from b on; columns past the last boundary entirely.
template <StretchCost Cost>
void StretchScoring<Cost>::clear_columns(std::int64_t first, std::int64_t last) const {
  const std::int64_t boundaries = bounds_.count();
  for (std::int64_t b = first; b <= last; ++b) {
    const std::int64_t from_row = b < boundaries ? b : 0;
    std::fill(&sink_.at(from_row, b), &sink_.at(0, b) + sink_.ld, 0.0);
  }
}

// by_length: within a length, stretches are met in ascending start, so
// neighbours that start one or two observations apart are rescored
// incrementally, and the entropy terms of a length are computed once.
template <StretchCost Cost>
void StretchScoring<Cost>::score_length(int length, Cost& cost) const {
  const auto& pos = bounds_.distinct;
  const int m = static_cast<int>(pos.size());
  int j = 0;
  for (int i = 0; i < m; ++i) {
    const int target = pos[i] + length;
    while (j < m && pos[j] < target) ++j;
    if (j == m) break;
    if (pos[j] != target) continue;
    write(i, j, cost.cost(pos[i], pos[j]));
  }
}

template <StretchCost Cost>
std::int64_t StretchScoring<Cost>::units() const {
  return static_cast<std::int64_t>(plan_.units.size());
}

template <StretchCost Cost>
void StretchScoring<Cost>::score_from(const ScoringUnit& unit, Cost& cost) const {
  const auto& pos = bounds_.distinct;
  const int m = static_cast<int>(pos.size());
  constexpr int group = Cost::kGroup;
  const int i = unit.start, j0 = unit.first_end;
  const int count = std::min(group, m - j0);
  double out[group];
  cost.costs_from(pos[i], &pos[j0], count, out);
  for (int g = 0; g < count; ++g) write(i, j0 + g, out[g]);
}

template <StretchCost Cost>
void StretchScoring<Cost>::take_share(Cost* cost) {
  columns_.take([&](std::int64_t first, std::int64_t last) { clear_columns(first, last); });
  if (cost == nullptr) return;
  // Unit 0: repeated boundaries enclose empty stretches, which cost nothing.
  const std::int64_t lengths = static_cast<std::int64_t>(plan_.lengths.size());
  const std::int64_t last_unit =
      plan_.walk == Walk::by_length ? (lengths + kLengthsPerUnit - 1) / kLengthsPerUnit : units();
  for (std::int64_t u; (u = next_unit_.fetch_add(1, std::memory_order_relaxed)) <= last_unit;) {
    if (stopped(progress_)) return;
    if (u > 0) {
      if (plan_.walk == Walk::by_start) {
        score_from(plan_.units[static_cast<std::size_t>(u - 1)], *cost);
        continue;
      }
      const std::int64_t first = (u - 1) * kLengthsPerUnit;
      for (std::int64_t l = first; l < std::min(lengths, first + kLengthsPerUnit); ++l)
        score_length(plan_.lengths[l], *cost);
      continue;
    }
    for (std::size_t i = 0; i < bounds_.distinct.size(); ++i)
      for (int a = bounds_.first[i]; a < bounds_.last[i]; ++a)
        for (int b = a + 1; b <= bounds_.last[i]; ++b) sink_.at(a, b) = 0.0;
  }
}

}  // namespace vorbr::engine

// Scores every stretch between two boundaries into the sink, and clears
// every other cell the sink spans; shared out among the members of a team.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "boundaries.hpp"
#include "cost_sink.hpp"
#include "parallel.hpp"
#include "stretch_scorer.hpp"

namespace vorbr::engine {

struct ScoringOptions {
  int threads = 1;
  Summation summation = Summation::automatic;
  Vector vector = Vector::automatic;
};

// Stretch lengths to score, one unit of work each. Made before any output
// is written, like everything a call allocates.
std::vector<int> lengths_to_score(const Boundaries& bounds, int n);

class StretchScoring {
 public:
  StretchScoring(const Boundaries& bounds, const std::vector<int>& lengths, const CostSink& sink)
      : bounds_(bounds), lengths_(lengths), sink_(sink), columns_(1, sink.columns, 64) {}

  // Clears and scores until no work is left. A member without a scorer
  // (it could not get the storage) only clears.
  void take_share(StretchScorer* scorer);

 private:
  void clear_columns(std::int64_t first, std::int64_t last) const;
  void score_length(int length, StretchScorer& scorer) const;

  const Boundaries& bounds_;
  const std::vector<int>& lengths_;
  CostSink sink_;
  Shares columns_;
  std::atomic<std::size_t> next_length_{0};
};

}  // namespace vorbr::engine

// Scoring cut into consecutive slices of stretch lengths of about equal
// estimated work (a stretch touches the n grid points; a length's levels
// cost its length), so that progress can be told as slices complete. The
// cut depends on the sizes only, and each length is scored exactly as in
// one piece: results do not change. A list with repeated positions stays
// in one slice.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "boundaries.hpp"
#include "cost_matrix.hpp"
#include "cost_sink.hpp"
#include "parallel.hpp"
#include "progress.hpp"

namespace vorbr::engine {

class ScoringSlices {
 public:
  // Allocates everything up front; throws bad_alloc.
  ScoringSlices(const Boundaries& bounds, const std::vector<int>& lengths, int n,
                const CostSink& sink);

  // Every member of the team calls this once; worker 0 reports progress.
  // A member without a scorer (it could not get the storage) only clears.
  void take_share(StretchScorer* scorer, int worker, const Team& team, Progress* progress);

 private:
  std::vector<std::vector<int>> part_;
  std::vector<double> work_;
  double all_work_ = 0;
  std::vector<std::unique_ptr<StretchScoring>> scoring_;
  std::unique_ptr<std::atomic<int>[]> finished_;  // members done with each slice; -1 counted
  double done_ = 0;                               // worker 0's count
};

}  // namespace vorbr::engine

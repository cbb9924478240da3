// The library's pipeline up to its segmentation path: settles min_size and
// the candidate rule, ranks the series, takes the candidates, scores every
// stretch between them into the result's cost matrix, and builds the path
// over it. The selection (selection/library_selection.hpp) and the
// module's own answer work on what it leaves.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "call/library_call.hpp"
#include "costs/boundaries.hpp"
#include "costs/cost_sink.hpp"
#include "run/progress.hpp"
#include "search/segmentation_path.hpp"

namespace vorbr::engine {

struct Refusal {
  DetectionStatus status = DetectionStatus::refused;
  std::string message;
};

class LibraryPipeline {
 public:
  // detection receives min_size, the candidates, the rule's description
  // and the cost matrix. Steps throw bad_alloc (or length_error) when
  // their storage cannot be had.
  LibraryPipeline(const Request& request, const SelectionOptions& options, Detection& detection,
                  Progress& progress);

  std::optional<Refusal> settle();  // min_size and the rule
  void rank();
  void take_candidates();
  std::optional<Refusal> allocate_costs();
  // The path over the cost matrix, before its costs are scored.
  SegmentationPath& path();
  // Every stretch between two boundaries with the library's cost (a
  // constant series: all 0), those shorter than min_size at +infinity.
  void score();

  int n() const { return n_; }
  bool constant() const { return constant_; }
  const int* ranks() const { return rnk_.get(); }
  const CandidateRule& rule() const { return rule_; }
  const Boundaries& bounds() const { return *bounds_; }
  CostSink sink() const;

 private:
  bool module() const { return options_.selection == SelectionKind::module; }

  const Request& request_;
  const SelectionOptions& options_;
  Detection& d_;
  Progress& progress_;
  int n_ = 0;
  std::unique_ptr<int[]> rnk_;  // [1..n], written once, never cleared first
  bool constant_ = false;
  CandidateRule rule_;
  std::unique_ptr<Boundaries> bounds_;
  std::unique_ptr<SegmentationPath> path_;
};

}  // namespace vorbr::engine

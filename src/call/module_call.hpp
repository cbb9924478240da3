// The detection engine: ranks the series, scores every stretch between two
// boundaries into a caller-chosen sink, searches the segmentations and
// selects one. Frames (the module, the library interfaces) only say where
// the costs go and how many threads to use.
#pragma once

#include "call/request.hpp"
#include "costs/cost_sink.hpp"
#include "run/call_options.hpp"
#include "run/progress.hpp"
#include "search/search.hpp"

namespace vorbr::engine {

enum class Status { ok, invalid, out_of_memory, stopped };

struct Outcome {
  Status status = Status::ok;
  Check check;          // what is wrong, when invalid
  Selection selection;  // valid when ok
};

// The sink must hold the cells of every boundary pair. When the outcome is
// invalid or out of memory, nothing has been written to it; stopped (the
// progress's caller asked to stop), it may be part written. Never throws.
// Progress, when given, hears of ranking, scoring and searching on the
// calling thread.
Outcome detect(const Request& request, const CostSink& sink, const ScoringOptions& options,
               Progress* progress = nullptr) noexcept;

// Size of a sink that spans the boundaries only: ld = columns = ncand + 1.
inline std::int64_t compact_sink_side(int ncand) { return static_cast<std::int64_t>(ncand) + 1; }

}  // namespace vorbr::engine

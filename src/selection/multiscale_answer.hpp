// The multiscale rule's answer. The selection on the screen's path has
// decided that there is a change (so the screen's calibration holds); the
// answer is then searched again among the positions of the screen at every
// scale, the screen's own among them, under the same per-change penalty,
// with the dependence measured within the answer's segments until it
// stands, as the selection does. The path stays the screen's; the cost
// matrix is not kept, since the search scores only the stretches it meets.
#pragma once

#include "call/library_call.hpp"
#include "run/progress.hpp"
#include "selection/library_selection.hpp"

namespace vorbr::engine {

// detection holds the selection's answer on the screen's positions and is
// rewritten when that answer has a change and the selection is alpha or
// penalty; series.rule is multiscale. Throws bad_alloc as the steps do,
// and CallStopped when progress's caller asks to stop.
void answer_on_every_scale(const SeriesFacts& series, const SelectionOptions& options,
                           const double* x, Detection& detection, Progress* progress = nullptr);

}  // namespace vorbr::engine

// The multiscale rule's answer. Whether there is a change is decided in
// one of two ways, the false-alarm rate split between them: the selection
// on the screen's path, at screen_decision_alpha (the screen's calibration
// holds for it), or, where the screen saw none but the ranks hold serial
// structure beyond chance (many close changes, which the screen's wide
// windows average away, read as such), at least one change of the second
// search passing its own test (multiscale_confirmation.hpp) at the rest of
// alpha. Either way the answer is then searched again among the positions of the screen at every
// scale, the screen's own among them, under the same per-change penalty,
// with the dependence measured within the answer's segments until it
// stands, as the selection does. The path stays the screen's; the cost
// matrix is not kept, since the search scores only the stretches it meets.
#pragma once

#include "call/library_call.hpp"
#include "run/progress.hpp"
#include "selection/library_selection.hpp"

namespace vorbr::engine {

// The level the selection on the screen's path decides at under alpha:
// the rest, alpha - screen_decision_alpha(alpha), is the second way's.
double screen_decision_alpha(double alpha);

// detection holds the selection's answer on the screen's positions (made
// at screen_decision_alpha under alpha) and is rewritten when that answer
// has a change and the selection is alpha or penalty, or, under alpha,
// when it has none and the second way finds one; series.rule is
// multiscale. Throws bad_alloc as the steps do,
// and CallStopped when progress's caller asks to stop.
void answer_on_every_scale(const SeriesFacts& series, const SelectionOptions& options,
                           const double* x, Detection& detection, Progress* progress = nullptr);

}  // namespace vorbr::engine

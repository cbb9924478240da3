// The detection routine's calling convention over the engine: arguments by
// address, the n x n cost matrix as the sink, one-based change points.
// The module's export calls it with the thread count its environment asks
// for; tests call it with each engine path.
#pragma once

#include "run/call_options.hpp"

namespace vorbr::frame {

void vorbp_call(const int* n, const double* x, const int* maxseg, const int* ncand, const int* cand,
                int* nchange, int* chpos, double* segcost, double* bestcrit,
                const engine::ScoringOptions& options);

}  // namespace vorbr::frame

// The stretch costs calls score with: the lines to change (with the
// includes) when calls are to score with another StretchCost.
#pragma once

#include "costs/precise_entropy_cost.hpp"
#include "costs/rank_entropy_cost.hpp"

namespace vorbr::engine {

// The module's routine: its single-precision cost, bit for bit.
using ModuleCost = RankEntropyCost;
// The library's own selection, whose statistic is n times a difference of
// costs: the same cost in double precision.
using LibraryCost = PreciseEntropyCost;

}  // namespace vorbr::engine

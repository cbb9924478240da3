// The stretch cost every call scores with: the one line to change (with
// the include) when a call is to score with another StretchCost.
#pragma once

#include "stretch_scorer.hpp"

namespace vorbr::engine {

using CallCost = RankEntropyCost;

}  // namespace vorbr::engine

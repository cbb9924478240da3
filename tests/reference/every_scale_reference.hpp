// The screen at every scale as it first shipped: one scale after another,
// on one thread, each scale's statistic stored whole and its peaks found by
// one sliding window over all of it. The library's faster screen must give
// the same positions and strengths to the bit.
#pragma once

#include "candidates/screen.hpp"

namespace vorbr_reference {

vorbr::engine::EveryScaleScreen every_scale_reference(const int* rnk, int n, int min_size,
                                                      const double* x);

}  // namespace vorbr_reference

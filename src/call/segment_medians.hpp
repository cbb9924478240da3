// The median of each segment that change points cut a series into: the
// location summary, suited to a distribution-free method and heavy tails,
// that every interface reports beside the change points.
#pragma once

#include <span>

namespace vorbr::engine {

// Halfway between two finite values, never overflowing: 1.5e308 and
// -1.5e308 give 0, 1e308 and 1.7e308 give 1.35e308.
double midpoint(double a, double b);

// The median of v (not empty, no NaN): its middle value, or halfway between
// the two middle ones when the count is even. v is reordered.
double median_of(std::span<double> v);

// The same median read in place (v is left as it is), from counts of the
// top bits of its values: the way long segments are summarised. v: not
// empty, at most 2^32 - 1 values, no NaN.
double median_in_place(std::span<const double> v);

// medians[0..change_points.size()]: the median of each segment of x, the
// first ending before change_points[0] and the last at the end of x.
// change_points: strictly ascending positions in 2..x.size() (1-based, the
// first observation of each new segment); x: no NaN. Long segments are
// read by up to `threads` threads (the medians do not depend on it).
void segment_medians(std::span<const double> x, std::span<const int> change_points, double* medians,
                     int threads = 1);

}  // namespace vorbr::engine

#pragma once

namespace vorbr::engine {

// Starting value of every minimum search, and the criterion reported when
// no segmentation is selected.
inline constexpr double cost_ceiling = 10000000.0;

}  // namespace vorbr::engine

// The series --demo runs on: 600 observations with three changes of a
// different kind each, made by a fixed generator so every build and every
// machine shows the same picture.
#pragma once

#include <vector>

namespace vorbr::cli {

struct DemoSeries {
  std::vector<double> x;
  std::vector<int> true_change_points;
};

// Observations 1-150 normal(0, 1); 151-300 normal(2, 1), a change of
// level; 301-450 normal(2, 3), a change of spread; 451-600 two humps
// with the same mean 2 and spread 3, a change of shape alone.
DemoSeries demo_series();

}  // namespace vorbr::cli

// The null table as the lookup and its tests read it: rows of upper
// quantiles of n T on random permutations, written by
// tools/calibrate/calibrate.cpp into null_table.inc.
#pragma once

namespace vorbr::engine {

enum class NullTableRule { all, screen };

struct NullTableRow {
  NullTableRule rule;
  int n;
  int min_size;
  int replicates;
  double q[8];  // upper quantiles of n T at kNullTails
};

#include "selection/null_table.inc"

}  // namespace vorbr::engine

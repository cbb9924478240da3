// The null tables as the lookup and its tests read them, written by
// tools/calibrate/calibrate.cpp into null_table.inc:
//  - kNullTable: upper quantiles of n T on random permutations, the ranks
//    of independent data; read as they stand when the observations are
//    declared independent;
//  - kDependentTable: for the default selection, rows simulated on AR(1)
//    noise with a Gaussian copula and lag-one autocorrelation rho, each
//    series read with the dependence estimate the selection takes from it.
//    Each node rho sits on the estimate's axis at the median estimate of
//    its series and holds c, n times the penalty read there, so that the
//    penalty c(rho_hat) / n, interpolated linearly in rho_hat between the
//    nodes, is exceeded by T with probability at most the tail on the
//    series of every node.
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

struct DependentTableRow {
  NullTableRule rule;
  int n;
  int min_size;
  double rho;       // the AR(1) coefficient of the node's series
  double estimate;  // their median estimate: where the node sits on rho_hat's axis
  int replicates;
  double q[8];  // n times the penalty at kNullTails
};

#include "selection/null_table.inc"

}  // namespace vorbr::engine

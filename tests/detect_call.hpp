// One detection call's inputs and everything it may write, with sentinels
// in every output so that untouched elements can be told from written ones.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "vorbr.h"

namespace vorbr_test {

struct DetectCall {
  int n = 0, maxseg = 0, ncand = 0;
  std::vector<double> x;
  std::vector<int> cand;

  int nchange = -1;
  std::vector<int> chpos;
  std::vector<double> segcost;
  double bestcrit = -1.0;

  // Fills the outputs with sentinels: chpos gets max(min(maxseg, ncand + 1), 1) + 2
  // elements (as many as a call may write, and two more).
  void reset_outputs() {
    nchange = -1;
    bestcrit = -1.0;
    const int len = std::max(std::min(maxseg, ncand + 1), 1) + 2;
    chpos.assign(static_cast<std::size_t>(len), -1);
    const std::int64_t side = n > 0 ? n : 0;
    segcost.assign(static_cast<std::size_t>(side * side), std::numeric_limits<double>::quiet_NaN());
  }

  template <class Routine>
  void run(Routine vorbp) {
    reset_outputs();
    vorbp(&n, x.data(), &maxseg, &ncand, cand.data(), &nchange, chpos.data(), segcost.data(),
          &bestcrit);
  }
};

}  // namespace vorbr_test

// The boundary list of a call: boundary 0 before the first observation,
// one boundary before each candidate position, boundary R + 1 after the
// last observation. Repeated candidates give repeated positions; stretches
// between two positions are scored once and written to every cell they
// stand for.
#pragma once

#include <vector>

namespace vorbr::engine {

struct Boundaries {
  Boundaries(int n, int ncand, const int* cand);

  int count() const { return static_cast<int>(position.size()); }  // R + 2

  std::vector<int> position;  // [b] = observations before boundary b
  // Distinct positions ascending, and the boundaries [first, last] at each.
  std::vector<int> distinct;
  std::vector<int> first, last;
};

}  // namespace vorbr::engine

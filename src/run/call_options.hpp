// The options of one call as the engine takes them. A frame that only
// names options includes this header and nothing of the scoring.
#pragma once

namespace vorbr::engine {

enum class Summation {
  automatic,    // any order where it is proven exact, else the ascending order
  exact_order,  // always the ascending order (slow; for tests)
};

enum class Vector {
  automatic,  // the widest kernels the processor runs
  avx2,       // at most the AVX2 kernels (same bits; for tests)
  portable,   // the kernels every processor runs (same bits; for tests)
};

struct ScoringOptions {
  int threads = 1;  // members of the team, the calling thread included
  Summation summation = Summation::automatic;
  Vector vector = Vector::automatic;
};

}  // namespace vorbr::engine

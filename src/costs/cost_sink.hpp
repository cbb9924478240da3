// Where the costs of a call go: the cost of the stretch from boundary a to
// boundary b (0 <= a < b) lands at data[a + (b - 1) * ld]. The module hands
// over its caller's n x n matrix; the library interfaces pass a matrix
// that spans the boundaries only.
#pragma once

#include <cstdint>

namespace vorbr::engine {

struct CostSink {
  double* data;
  std::int64_t ld;       // leading dimension, >= number of boundaries - 1
  std::int64_t columns;  // columns the engine clears before it writes

  double& at(std::int64_t a, std::int64_t b) const { return data[a + (b - 1) * ld]; }
};

}  // namespace vorbr::engine

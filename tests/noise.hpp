// Test noise from a fixed recurrence, the same on every platform and
// library: roughly normal (a sum of four uniforms, centred and scaled).
#pragma once

#include <cmath>
#include <cstdint>

namespace vorbr::testing {

struct Noise {
  std::uint64_t state;
  double uniform() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) * 0x1.0p-53;
  }
  double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }
};

}  // namespace vorbr::testing

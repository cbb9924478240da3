#include "demo_series.hpp"

#include <cstdint>

namespace vorbr::cli {
namespace {

// A 64-bit linear congruential generator with the top 53 bits as a
// uniform in (0, 1): the standard library's distributions differ between
// implementations, these do not.
class Generator {
 public:
  double uniform() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  // Sum of twelve uniforms less six: mean 0, variance 1, close to normal,
  // and made of additions only, so no mathematical library can change it.
  double normal() {
    double sum = 0.0;
    for (int k = 0; k < 12; ++k) sum += uniform();
    return sum - 6.0;
  }

 private:
  std::uint64_t state_ = 6;
};

}  // namespace

DemoSeries demo_series() {
  DemoSeries d;
  Generator g;
  for (int i = 0; i < 150; ++i) d.x.push_back(g.normal());
  for (int i = 0; i < 150; ++i) d.x.push_back(2.0 + g.normal());
  for (int i = 0; i < 150; ++i) d.x.push_back(2.0 + 3.0 * g.normal());
  // Two narrow humps at 2 +- h with spread 0.5: variance h^2 + 0.25 = 9.
  const double h = 2.9580398915498085;  // sqrt(8.75)
  for (int i = 0; i < 150; ++i)
    d.x.push_back(2.0 + (g.uniform() < 0.5 ? -h : h) + 0.5 * g.normal());
  d.true_change_points = {151, 301, 451};
  return d;
}

}  // namespace vorbr::cli

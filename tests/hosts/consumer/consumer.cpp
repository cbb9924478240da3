// Detects the step of a small series through the installed C++ interface.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <vorbr/vorbr.hpp>

int main() {
  std::vector<double> x;
  for (int i = 0; i < 100; ++i) x.push_back((i * 37 % 11) / 10.0 + (i >= 50 ? 4.0 : 0.0));
  vorbr::Options options;  // the library's defaults: every position a candidate up to n = 2000
  options.max_segments = 4;
  const vorbr::Result r = vorbr::detect(x, options);
  std::printf("c++ change points:");
  for (int p : r.change_points) std::printf(" %d", p);
  std::printf("\n");
  try {
    vorbr::detect(x, std::vector<int>{5, 3});
  } catch (const std::invalid_argument& e) {
    std::printf("c++ error: %s\n", e.what());
  }
  return 0;
}

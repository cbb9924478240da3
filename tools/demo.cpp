// Loads the vorbr module the way a host does (by path, routines by name)
// and prints the change points of a small embedded series.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "vorbr.h"
#include "vorbr/vorbr_c.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VORBR_MODULE_PATH;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "vorbr-demo: cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  auto vorbp = reinterpret_cast<decltype(&vorbp_)>(dlsym(module, "vorbp_"));
  if (vorbp == nullptr) {
    std::fprintf(stderr, "vorbr-demo: %s has no vorbp_\n", path);
    return 2;
  }

  // 90 observations: level 0, then level 3 from observation 31, then the
  // same mean with a wider spread from observation 61. Deterministic noise.
  std::vector<double> x;
  unsigned state = 12345;
  auto noise = [&] {
    state = state * 1103515245u + 12345u;
    return ((state >> 8) & 0xffff) / 65536.0 - 0.5;
  };
  for (int i = 0; i < 30; ++i) x.push_back(noise());
  for (int i = 0; i < 30; ++i) x.push_back(3.0 + noise());
  for (int i = 0; i < 30; ++i) x.push_back(3.0 + 6.0 * noise());

  // Candidates on a grid of every fifth position: 6, 11, ..., 86.
  int n = static_cast<int>(x.size()), maxseg = 6, nchange = 0;
  std::vector<int> cand, chpos(maxseg, 0);
  for (int p = 6; p <= n; p += 5) cand.push_back(p);
  int ncand = static_cast<int>(cand.size());
  std::vector<double> segcost(static_cast<std::size_t>(n) * n);
  double bestcrit = 0.0;
  vorbp(&n, x.data(), &maxseg, &ncand, cand.data(), &nchange, chpos.data(), segcost.data(),
        &bestcrit);

  std::printf("series of %d observations; true changes at 31 and 61\n", n);
  if (bestcrit >= VORBR_NO_SELECTION) {
    std::printf("no change point selected\n");
  } else {
    std::printf("%d change point(s) at:", nchange);
    for (int a = 1; a <= nchange; ++a) std::printf(" %d", chpos[a]);
    std::printf("\ncriterion %.6f\n", bestcrit);
  }
  dlclose(module);
  return 0;
}

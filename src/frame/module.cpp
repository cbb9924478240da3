// The loadable module's three exports. They adapt the Fortran-style
// calling convention (every argument by address, one-based results) to the
// engine and never let an exception reach the host.
#include "vorbr.h"

#include <cstdint>

#include "../detect/engine.hpp"
#include "../sort/paired_quicksort.hpp"
#include "thread_count.hpp"

#define VORBR_EXPORT extern "C" __attribute__((visibility("default")))

VORBR_EXPORT void iquicksort_(const int* n, int* keys, int* idx) {
  vorbr::sort::paired_quicksort(keys, idx, *n);
}

VORBR_EXPORT void dquicksort_(const int* n, double* keys, int* idx) {
  vorbr::sort::paired_quicksort(keys, idx, *n);
}

VORBR_EXPORT void vorbp_(const int* n, const double* x, const int* maxseg, const int* ncand,
                         const int* cand, int* nchange, int* chpos, double* segcost,
                         double* bestcrit) {
  using namespace vorbr::engine;
  *bestcrit = cost_ceiling;
  Request request;
  request.n = *n;
  request.x = x;
  request.maxseg = *maxseg;
  request.ncand = *ncand;
  request.cand = cand;
  const std::int64_t side = request.n;
  const CostSink sink{segcost, side, side};
  ScoringOptions options;
  options.threads = vorbr::frame::threads_from_environment();
  const Outcome outcome = detect(request, sink, options);
  if (outcome.status != Status::ok || !outcome.selection.selected) return;
  *bestcrit = outcome.selection.criterion;
  const auto& points = outcome.selection.change_points;
  for (std::size_t a = 0; a < points.size(); ++a) chpos[a + 1] = points[a];
  *nchange = static_cast<int>(points.size());
}

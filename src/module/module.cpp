// The loadable module's three exports. They adapt the Fortran-style
// calling convention (every argument by address, one-based results) to the
// engine and never let an exception reach the host.
#include "vorbr.h"

#include "module/vorbp_call.hpp"
#include "run/thread_count.hpp"
#include "sort/paired_quicksort.hpp"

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
  vorbr::engine::ScoringOptions options;
  options.threads = vorbr::frame::threads_from_environment();
  vorbr::frame::vorbp_call(n, x, maxseg, ncand, cand, nchange, chpos, segcost, bestcrit, options);
}

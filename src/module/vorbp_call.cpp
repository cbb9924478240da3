/*
 * Turns by-address arguments into an engine request and copies the selection back; with no status
 * returned, a call without one leaves bestcrit at cost_ceiling.
 */
#include "module/vorbp_call.hpp"

#include <cstdint>

#include "call/module_call.hpp"
#include "run/crew.hpp"

namespace vorbr::frame {

void vorbp_call(const int* n, const double* x, const int* maxseg, const int* ncand, const int* cand,
                int* nchange, int* chpos, double* segcost, double* bestcrit,
                const engine::ScoringOptions& options) {
  using namespace vorbr::engine;
  *bestcrit = cost_ceiling;
  Request request;
  request.n = *n;
  request.x = x;
  request.maxseg = *maxseg;
  request.ncand = *ncand;
  request.cand = cand;
  const std::int64_t side = request.n;
  Crew crew;
  const Outcome outcome = detect(request, CostSink{segcost, side, side}, options);
  // nchange and chpos keep whatever the caller put there, so they must be initialised beforehand.
  if (outcome.status != Status::ok || !outcome.selection.selected) return;
  *bestcrit = outcome.selection.criterion;
  const auto& points = outcome.selection.change_points;
  // Three points fill chpos[1] to chpos[3]; chpos[0] is not written.
  for (std::size_t a = 0; a < points.size(); ++a) chpos[a + 1] = points[a];
  *nchange = static_cast<int>(points.size());
}

}  // namespace vorbr::frame

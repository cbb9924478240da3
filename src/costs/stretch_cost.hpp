// The seam between the scoring of a call and the cost it scores with.
//
// A stretch cost C gives the cost of the stretch of observations
// start + 1 .. end (0 <= start < end <= n) of one call's series. It comes
// in two parts:
//
//   C::Shared   built once per call, before any output is written, from
//               the ranked series and the options: C::Shared(const
//               RankedSeries&, const ScoringOptions&). It may allocate
//               storage proportional to n; every thread reads it, none
//               writes it. The ranks it points to are filled in after it is
//               built and before any cost is asked for.
//   C           one per thread: C(const C::Shared&, Walk). It allocates its
//               scratch in the constructor (throwing std::bad_alloc when it
//               cannot; that thread then takes no stretches) and never
//               after, so a call that has started runs to the end.
//
// The Walk says in which order the scoring will ask, so an instance keeps
// only the scratch that order needs:
//
//   by_length   cost(start, end): lengths ascending, and within a length,
//               starts ascending (neighbours can be rescored incrementally).
//   by_start    costs_from(start, ends, count, out): the stretches from one
//               start to `count` ascending ends at once; out[i] is the cost
//               of start + 1 .. ends[i].
//
// C::kGroup is how many ends costs_from scores best at once: the scoring
// hands out the stretches of a start in units of that many ends.
// scratch_bytes(n, walk) is what one instance allocates and shared_bytes(n)
// what C::Shared does, for plans of the memory a call needs. A second cost
// is one new file holding such a class plus the line in chosen_cost.hpp
// that names the cost calls score with.
#pragma once

#include <concepts>
#include <cstdint>

#include "run/call_options.hpp"

namespace vorbr::engine {

// The ranks of a call's series, one-based: rnk[i] (i = 1..n) is the rank of
// observation i, order[r - 1] (r = 1..n) the observation of rank r.
struct RankedSeries {
  int n = 0;
  const int* rnk = nullptr;
  const int* order = nullptr;
};

enum class Walk { by_length, by_start };

template <class C>
concept StretchCost =
    std::constructible_from<typename C::Shared, const RankedSeries&, const ScoringOptions&> &&
    std::constructible_from<C, const typename C::Shared&, Walk> &&
    requires(C& c, int start, int end, const int* ends, int count, double* out, int n, Walk w) {
  { c.cost(start, end) } -> std::same_as<double>;
  { c.costs_from(start, ends, count, out) } -> std::same_as<void>;
  { C::scratch_bytes(n, w) } -> std::same_as<std::int64_t>;
  { C::shared_bytes(n) } -> std::same_as<std::int64_t>;
  { C::kGroup } -> std::convertible_to<int>;
};

}  // namespace vorbr::engine

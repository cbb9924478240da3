// A result as one string: every accessor's answer, each double by its
// bits, so that two results compare equal only when they are the same bit
// for bit.
#pragma once

#include <cstddef>
#include <string>

#include "vorbr/vorbr_c.h"

namespace vorbr_reference {

inline std::string fingerprint(const vorbr_result* r) {
  std::string out;
  // Appends raw bytes, zeros included, so the string is for comparing whole with ==, not for
  // printing or for C string functions.
  const auto put = [&out](const void* p, std::size_t bytes) {
    out.append(static_cast<const char*>(p), bytes);
  };
  // Going by bits, 0.0 and -0.0 differ, while two NaNs with the same bits agree, unlike under ==.
  const auto number = [&put](double v) { put(&v, sizeof v); };
  const auto integer = [&put](long long v) { put(&v, sizeof v); };
  // The count goes first so that neighbouring lists cannot run together: {1}, {2, 3} and {1, 2},
  // {3} hold the same ints but give different bytes. A null p still writes its count.
  const auto ints = [&put, &integer](const int* p, std::size_t count) {
    integer(static_cast<long long>(count));
    if (p != nullptr) put(p, count * sizeof(int));
  };
  integer(vorbr_result_outcome(r));
  ints(vorbr_result_change_points(r), vorbr_result_change_count(r));
  number(vorbr_result_criterion(r));
  number(vorbr_result_penalty(r));
  out += vorbr_result_penalty_source(r);
  number(vorbr_result_dependence_factor(r));
  number(vorbr_result_autocorrelation(r));
  integer(vorbr_result_min_size(r));
  integer(vorbr_result_max_segments(r));
  integer(vorbr_result_cap_reached(r));
  out += vorbr_result_candidate_rule(r);
  ints(vorbr_result_candidates(r), vorbr_result_candidate_count(r));
  for (std::size_t k = 0; k < vorbr_result_path_length(r); ++k) {
    number(vorbr_result_path_cost(r, k));
    // Entry k is read as k change points; a null list is written as count 0.
    ints(vorbr_result_path_change_points(r, k),
         vorbr_result_path_change_points(r, k) == nullptr ? 0 : k);
    number(vorbr_result_path_penalty_low(r, k));
    number(vorbr_result_path_penalty_high(r, k));
  }
  // The costs are read as a side by side matrix, one row fewer than there are boundaries; a null
  // matrix adds nothing.
  const std::size_t side = vorbr_result_boundary_count(r) - 1;
  if (const double* costs = vorbr_result_costs(r)) put(costs, side * side * sizeof(double));
  return out;
}

}  // namespace vorbr_reference

// Every default of the library's own interfaces, in one place. The C
// library's vorbr_options_init, vorbr_default_min_size and
// vorbr_auto_all_limit read them; nothing else restates them.
#pragma once

#include <algorithm>
#include <cstddef>

namespace vorbr::engine::defaults {

// A series with no change gets one with this probability at most.
inline constexpr double alpha = 0.05;

// Threads: 0 asks for every core.
inline constexpr int threads = 0;
// A library call takes one thread for every this many observations at
// most: waking a team costs more than the whole call on a short series
// (n = 100: under 0.5 ms alone, several ms with every core).
inline constexpr int observations_per_thread = 64;

// With no cap given, the search starts at this many segments and doubles
// the cap while the selected number of change points comes within
// cap_margin of it.
inline constexpr int first_segment_cap = 10;
inline constexpr int cap_margin = 2;

// The module's own selection searches this many segments unless the
// caller gives another depth (the module's routines take it as maxseg).
inline constexpr int module_max_segments = 10;

// The automatic candidate rule takes every position up to this many
// observations and the rank-based screen above (from there the screen at
// every scale is as accurate as every position); up to auto_spread_limit
// the screen's positions are joined by evenly spread ones, fewer as n
// grows (candidate_rule.hpp), so that the time does not fall off a cliff.
inline constexpr int auto_all_limit = 1000;
inline constexpr int auto_spread_limit = 2000;

// Least observations in a segment: 5, so that an isolated outlier, or a
// short burst of them, never becomes a segment of its own and a change is
// placed only where the level holds; but never so many that a series
// cannot be cut in two (n / 2), and at least 1.
inline constexpr int min_size_cap = 5;
inline int min_size(long long n) {
  return static_cast<int>(std::clamp<long long>(n / 2, 1, min_size_cap));
}

// Rounds of the serial-dependence estimate: the whole series, then within
// the segments of the answer until the answer stands.
inline constexpr int dependence_rounds = 3;
inline constexpr double largest_autocorrelation = 0.95;
// Below this many observations the dependence cannot be told from noise:
// the factor stays 1.
inline constexpr int dependence_min_n = 30;
// The share of the largest squared sums and differences of consecutive
// normal scores the estimate leaves out (dependence.hpp): 5% outliers
// touch about 10% of the pairs, and not all of them are the largest.
inline constexpr double dependence_trim = 0.2;
// Scores ranked within a segment of L observations are centred on it, and
// the segments are where the series held its level, so within them a
// lag-one correlation reads low by about (1 + 4 rho) / L; the estimate
// takes that back, with 1 / L averaged over the pairs (dependence.hpp).
// How much it reads low varies with how many segments a series was cut
// into, and taking it back keeps that from spreading the estimate at
// short n. The average is capped where the lengths of a default min_size
// reach, so that a finer segmentation cannot blow the estimate up.
inline constexpr double dependence_centring_slope = 4.0;
inline constexpr double dependence_largest_centring = 0.2;

}  // namespace vorbr::engine::defaults

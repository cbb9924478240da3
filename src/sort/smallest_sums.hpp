// The sum of the `keep` smallest of a list of unsigned 64-bit values,
// exactly (128 bits), for several lists made in one pass over the items
// that give them. The sum of the smallest values does not depend on their
// order, so a team can find it: each member counts its values by a
// monotone bucket (a value's leading bits, like a float's exponent and
// mantissa), the buckets below the one holding the keep-th value are
// summed whole in a second pass, and only that bucket's values are
// selected among (about 1/128 of the values at most where they spread
// smoothly). The result has the same bits on any number of threads.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "run/parallel.hpp"

namespace vorbr::engine {

namespace smallest_sums_detail {

// Buckets of 2^7 steps an octave: below 2^7 a value is its own bucket;
// above, its exponent and its next 7 bits. Monotone in the value.
inline constexpr int kMantissa = 7;
inline constexpr std::size_t kBuckets = (65 - kMantissa) << kMantissa;

inline std::size_t bucket(std::uint64_t v) {
  const int width = std::bit_width(v);
  if (width <= kMantissa) return static_cast<std::size_t>(v);
  const int shift = width - kMantissa - 1;
  return (static_cast<std::size_t>(shift + 1) << kMantissa) +
         static_cast<std::size_t>((v >> shift) - (std::uint64_t{1} << kMantissa));
}

// The sum of the keep smallest of w (all of it when keep >= its size).
inline unsigned __int128 serial_smallest_sum(std::vector<std::uint64_t>& w, std::size_t keep) {
  if (keep < w.size()) {
    std::nth_element(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(keep), w.end());
    w.resize(keep);
  }
  unsigned __int128 sum = 0;
  for (std::uint64_t v : w) sum += v;
  return sum;
}

}  // namespace smallest_sums_detail

// Items first..last; visit(from, to, emit) calls emit(list, value) for
// each value that items from..to give, list in [0, K), the same values
// whenever it is called on the same items. keep[j]: how many of list j's
// smallest to sum. Items are shared out in chunks of per_share among up
// to `threads` members.
template <std::size_t K, class Visit>
std::array<unsigned __int128, K> smallest_sums(std::int64_t first, std::int64_t last,
                                               const std::array<std::size_t, K>& keep, int threads,
                                               std::int64_t per_share, const Visit& visit) {
  namespace d = smallest_sums_detail;
  using u128 = unsigned __int128;
  std::array<u128, K> out{};
  if (last < first) return out;
  const std::int64_t chunks = (last - first) / per_share + 1;
  const int members = static_cast<int>(std::clamp<std::int64_t>(chunks, 1, std::max(threads, 1)));
  // Each member's counts, then sums and the values of the deciding bucket.
  struct Member {
    std::vector<std::uint64_t> count;  // K x kBuckets
    std::array<u128, K> below{};
    std::array<std::vector<std::uint64_t>, K> at{};
  };
  std::vector<Member> member(static_cast<std::size_t>(members));
  std::array<std::size_t, K> deciding{};  // the bucket holding each list's keep-th value
  std::array<std::uint64_t, K> before{};  // the values in the buckets below it
  Shares shares(first, last, per_share);
  Team::run(members, [&](int w, Team& team) {
    Member& me = member[static_cast<std::size_t>(w)];
    me.count.assign(K * d::kBuckets, 0);
    shares.take([&](std::int64_t from, std::int64_t to) {
      visit(from, to,
            [&](std::size_t j, std::uint64_t v) { ++me.count[j * d::kBuckets + d::bucket(v)]; });
    });
    team.wait([&] {
      for (std::size_t j = 0; j < K; ++j) {
        std::uint64_t seen = 0;
        std::size_t b = 0;
        for (; b < d::kBuckets; ++b) {
          std::uint64_t here = 0;
          for (const Member& m : member)
            if (!m.count.empty()) here += m.count[j * d::kBuckets + b];
          if (seen + here >= keep[j]) break;
          seen += here;
        }
        deciding[j] = b;
        before[j] = seen;
      }
      shares.restart();
    });
    shares.take([&](std::int64_t from, std::int64_t to) {
      visit(from, to, [&](std::size_t j, std::uint64_t v) {
        const std::size_t b = d::bucket(v);
        if (b < deciding[j])
          me.below[j] += v;
        else if (b == deciding[j])
          me.at[j].push_back(v);
      });
    });
  });
  for (std::size_t j = 0; j < K; ++j) {
    if (keep[j] == 0) continue;
    std::vector<std::uint64_t> at;
    for (Member& m : member) {
      out[j] += m.below[j];
      at.insert(at.end(), m.at[j].begin(), m.at[j].end());
    }
    out[j] += d::serial_smallest_sum(at, keep[j] - before[j]);
  }
  return out;
}

}  // namespace vorbr::engine

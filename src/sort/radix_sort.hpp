// Least-significant-digit radix sort of unsigned 64- or 32-bit keys on a field of
// their bits, at most twelve bits a pass (a 32 KB count table stays in the
// core's first cache), the field split evenly among the passes; stable, so
// keys equal on the field keep their order. For keys whose field is short
// (ranks of a chunk of a long series: 24 bits at n = 10^7, two passes) this
// is several times faster than a comparison sort.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace vorbr::sort {

// Sorts keys[0..count) (count below 2^32) by bits [low, low + width) of
// each key, low + width <= its bits, using spare[0..count) as scratch; bits
// outside the field are carried along.
template <class Key>
void radix_sort_field(Key* keys, Key* spare, std::size_t count, int low, int width) {
  constexpr int kWidest = 12;
  const int passes = (width + kWidest - 1) / kWidest;
  if (passes == 0) return;
  const int digit = (width + passes - 1) / passes;
  std::array<std::uint32_t, std::size_t{1} << kWidest> start;
  Key* from = keys;
  Key* to = spare;
  for (int pass = 0, shift = low; pass < passes; ++pass, shift += digit) {
    // The last pass may be narrower: bits past the field must not count.
    const int bits = std::min(digit, low + width - shift);
    const Key mask = static_cast<Key>((std::uint64_t{1} << bits) - 1);
    std::fill(start.begin(), start.begin() + static_cast<std::ptrdiff_t>(mask + 1), 0u);
    for (std::size_t i = 0; i < count; ++i) ++start[(from[i] >> shift) & mask];
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b <= mask; ++b) sum += std::exchange(start[b], sum);
    for (std::size_t i = 0; i < count; ++i) to[start[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + count, keys);
}

}  // namespace vorbr::sort

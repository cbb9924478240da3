// A small random generator specified here to the bit, so that anything
// drawn from it is the same on every machine and standard library: the
// splitmix64 sequence, a hash of a series' bits to seed it, and uniform
// integers below a bound by multiply-and-reject.
#pragma once

#include <cstdint>
#include <cstring>

namespace vorbr::engine {

// splitmix64's output function: a bijection of 64-bit words that mixes
// every input bit into every output bit.
inline std::uint64_t mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix64(state_);
  }

  // Uniform in 0..bound-1 (bound >= 1), without bias: the high word of a
  // 64 x 64-bit product, rejecting the low words that would favour some
  // values (Lemire's method).
  std::uint64_t below(std::uint64_t bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
      const std::uint64_t threshold = (0 - bound) % bound;
      while (low < threshold) {
        product = static_cast<unsigned __int128>(next()) * bound;
        low = static_cast<std::uint64_t>(product);
      }
    }
    return static_cast<std::uint64_t>(product >> 64);
  }

 private:
  std::uint64_t state_;
};

// Seed from a series: its length and the bits of every value, with -0.0
// read as +0.0 (they compare equal, so they are the same observation).
inline std::uint64_t series_seed(const double* x, long long n) {
  std::uint64_t h = mix64(0x76f2b4c1d3a5e987ULL ^ static_cast<std::uint64_t>(n));
  for (long long i = 0; i < n; ++i) {
    const double v = x[i] == 0.0 ? 0.0 : x[i];
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    h = mix64(h ^ bits) + 0x9e3779b97f4a7c15ULL;
  }
  return h;
}

}  // namespace vorbr::engine

// Random permutations for calibrating on change-free data. The ranks of n
// independent, identically distributed observations (ties ordered at
// random) form a uniformly random permutation, so a permutation of 1..n is
// the whole null model. The generator is written out here, not taken from
// the standard library, so that a table made today is made again bit for
// bit by any compiler.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace vorbr::engine {

// SplitMix64: a 64-bit state advanced by a constant, finished by a mixer.
class NullRandom {
 public:
  explicit NullRandom(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

  // Uniform on 0..bound-1 (bound >= 1), without the bias of a plain modulo.
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % bound);
    for (;;) {
      const std::uint64_t v = next();
      if (v < limit) return v % bound;
    }
  }

 private:
  std::uint64_t state_;
};

// Which calibration a seed serves, by a number written here and nowhere
// else, so that no renumbering of a rule in any interface moves the table
// or a simulated penalty.
enum class NullSeedFamily : std::uint32_t {
  table_all = 1,     // the table's rows for every position
  call_time = 2,     // a grid or a caller's list simulated at call time
  table_screen = 3,  // the table's rows for the screen
  // The AR(1) table's rows (the node's index beside min_size).
  table_ar1_all = 0x41,
  table_ar1_screen = 0x43,
  call_time_ar1 = 0x42,  // a grid or a caller's list under AR(1) noise at call time
  // The AR(1) rows' series with exponential and with t(3) innovations.
  table_ar1_exponential_all = 0x51,
  table_ar1_exponential_screen = 0x53,
  table_ar1_t3_all = 0x61,
  table_ar1_t3_screen = 0x63,
};

// Seed of one replicate of one cell: the cell's numbers and the replicate
// index, mixed so that neighbouring cells draw unrelated series.
inline std::uint64_t null_seed(NullSeedFamily family, int n, int min_size, int replicate) {
  NullRandom mix((static_cast<std::uint64_t>(static_cast<std::uint32_t>(family)) << 56) ^
                 (static_cast<std::uint64_t>(static_cast<std::uint32_t>(min_size)) << 48) ^
                 (static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) << 16));
  NullRandom again(mix.next() ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(replicate)));
  return again.next();
}

// 1..n in a uniformly random order (Fisher-Yates).
inline std::vector<int> random_permutation(int n, NullRandom& random) {
  std::vector<int> p(static_cast<std::size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) p[static_cast<std::size_t>(i)] = i + 1;
  for (int i = n - 1; i > 0; --i) {
    const auto j = static_cast<std::size_t>(random.below(static_cast<std::uint64_t>(i) + 1));
    std::swap(p[static_cast<std::size_t>(i)], p[j]);
  }
  return p;
}

}  // namespace vorbr::engine

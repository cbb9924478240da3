// Fuzzes the two paired sorts with any n and any keys, NaN included, and
// with patterns that make the partitions lopsided (where the scans' stops
// come from a tree) edited by the bytes. Checks that nothing outside
// keys[0..n-1] and idx[0..n-1] is touched, that the (key, idx) pairs are
// the ones passed in, and that the result is the literal method's,
// exchange for exchange. Also the team sort that ranks
// distinct keys on several threads, on any keys, sizes and team sizes,
// against std::sort; and the radix sort of a field of 64-bit keys, on any
// keys and fields, against std::stable_sort.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "byte_source.hpp"
#include "literal.hpp"
#include "sort/parallel_sort.hpp"
#include "sort/radix_sort.hpp"
#include "vorbr.h"

namespace vorbr_fuzz {
namespace {

constexpr int kGuard = 16;         // canary elements on each side
constexpr int kBytesCap = 2048;    // n when keys come from the bytes
constexpr int kPatternCap = 8192;  // n for generated patterns

[[noreturn]] void fail(const char* what, int n) {
  std::fprintf(stderr, "sort fault: %s (n = %d)\n", what, n);
  std::abort();
}

template <class Key>
Key canary();
template <>
int canary<int>() {
  return 0x5a5a5a5a;
}
template <>
double canary<double>() {
  const std::uint64_t bits = 0x7ff4dead5a5a5a5aULL;  // a signalling NaN payload
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

template <class Key>
bool same(const Key& a, const Key& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class Key>
Key key_from(ByteSource& in) {
  if constexpr (std::is_same_v<Key, int>)
    return pick_int(in);
  else
    return pick_double(in);
}

// Keys that defeat the middle pivot or crowd it with ties: rise then fall
// (distinct, each value twice, few values), falling, sawtooth, organ pipes
// repeated, few values, all equal, sorted, and a random half beside a
// rise-then-fall half; then the bytes edit some keys (a value near the
// pivot's, a copy of a neighbour, an extreme, NaN for doubles), so that
// mixes of the shapes reach the scan tree's every path.
template <class Key>
std::vector<Key> pattern(ByteSource& in, int shape, int n) {
  std::vector<Key> keys(static_cast<std::size_t>(n));
  const int period = in.in_range(2, 300);
  for (int i = 0; i < n; ++i) {
    const int up = i <= n / 2 ? i : n - i;
    const int tooth = i % period, pipe = tooth <= period / 2 ? tooth : period - tooth;
    switch (shape) {
      case 0:
        keys[i] = static_cast<Key>(2 * up + (i > n / 2));
        break;
      case 1:
        keys[i] = static_cast<Key>(up);
        break;
      case 2:
        keys[i] = static_cast<Key>(up % 3);
        break;
      case 3:
        keys[i] = static_cast<Key>(n - i);
        break;
      case 4:
        keys[i] = static_cast<Key>(tooth);
        break;
      case 5:
        keys[i] = static_cast<Key>(pipe + (i / period) * (period / 4));
        break;
      case 6:
        keys[i] = static_cast<Key>((i * 7919) % period % 4);
        break;
      case 7:
        keys[i] = static_cast<Key>(period);
        break;
      case 8:
        keys[i] = static_cast<Key>(i / period);
        break;
      default:
        keys[i] = static_cast<Key>(i < n / 2 ? (i * 7919) % (n + 1) : up);
        break;
    }
  }
  for (int edits = n > 0 ? in.in_range(0, 24) : 0; edits > 0; --edits) {
    const int at = in.in_range(0, n - 1);
    switch (in.in_range(0, 3)) {
      case 0: {
        const Key mid = keys[n / 2];
        const Key step = static_cast<Key>(in.in_range(0, 2));
        keys[at] = mid > std::numeric_limits<Key>::lowest() + step ? mid - step : mid;
        break;
      }
      case 1:
        keys[at] = keys[in.in_range(0, n - 1)];
        break;
      case 2:
        keys[at] = std::numeric_limits<Key>::max();
        break;
      default:
        if constexpr (std::is_same_v<Key, double>)
          keys[at] = __builtin_nan("");
        else
          keys[at] = std::numeric_limits<Key>::lowest();
        break;
    }
  }
  return keys;
}

template <class Key>
void check_sort(ByteSource& in, std::uint8_t header) {
  const int mode = (header >> 1) % 8;
  int n;
  std::vector<Key> keys;
  if (mode == 0) {
    n = pick_int(in);  // anything, mostly small or negative
    if (n > kBytesCap) n %= kBytesCap;
  } else if (mode < 5) {
    n = in.in_range(0, kBytesCap);
  } else {
    const int shape = in.in_range(0, 9);
    n = in.in_range(0, kPatternCap - 1);
    keys = pattern<Key>(in, shape, n);
  }
  const int len = std::max(n, 0);
  if (keys.empty())
    for (int i = 0; i < len; ++i) keys.push_back(key_from<Key>(in));
  keys.resize(static_cast<std::size_t>(len));

  std::vector<Key> kbuf(static_cast<std::size_t>(len) + 2 * kGuard, canary<Key>());
  std::vector<int> ibuf(static_cast<std::size_t>(len) + 2 * kGuard, canary<int>());
  for (int i = 0; i < len; ++i) {
    kbuf[kGuard + i] = keys[i];
    ibuf[kGuard + i] = i + 1;
  }
  // One spare element so that even n <= 0 hands the literal real pointers.
  std::vector<Key> ref_keys = keys;
  ref_keys.push_back(Key{});
  std::vector<int> ref_idx(static_cast<std::size_t>(len) + 1);
  for (int i = 0; i < len; ++i) ref_idx[i] = i + 1;

  if constexpr (std::is_same_v<Key, int>)
    iquicksort_(&n, kbuf.data() + kGuard, ibuf.data() + kGuard);
  else
    dquicksort_(&n, kbuf.data() + kGuard, ibuf.data() + kGuard);

  for (int g = 0; g < kGuard; ++g) {
    if (!same(kbuf[g], canary<Key>()) || !same(kbuf[kGuard + len + g], canary<Key>()))
      fail("key written outside 1..n", n);
    if (ibuf[g] != canary<int>() || ibuf[kGuard + len + g] != canary<int>())
      fail("idx written outside 1..n", n);
  }

  // Each idx names the position its key came from, so the pairs are intact
  // exactly when idx is a permutation and every key matches its origin.
  std::vector<char> seen(static_cast<std::size_t>(len) + 1, 0);
  for (int i = 0; i < len; ++i) {
    const int from = ibuf[kGuard + i];
    if (from < 1 || from > len || seen[from]) fail("idx is no longer a permutation", n);
    seen[from] = 1;
    if (!same(kbuf[kGuard + i], keys[from - 1])) fail("a key left its companion", n);
  }

  // The literal method takes time growing with n squared on the patterns,
  // and recursion n/2 deep: both stay small below kPatternCap.
  if constexpr (std::is_same_v<Key, int>)
    vorbr_literal::iquicksort(&n, ref_keys.data(), ref_idx.data());
  else
    vorbr_literal::dquicksort(&n, ref_keys.data(), ref_idx.data());
  for (int i = 0; i < len; ++i)
    if (!same(kbuf[kGuard + i], ref_keys[i]) || ibuf[kGuard + i] != ref_idx[i])
      fail("order differs from the literal exchanges", n);
}

// (key, position) pairs in lexicographic order, distinct by position:
// runs, samples and merges of a small team, whatever the keys (ties,
// infinities, extremes; NaN keys become their position).
void check_team_sort(ByteSource& in) {
  using Pair = std::pair<double, int>;
  const int n = in.in_range(0, 4096);
  const int members = in.in_range(1, 5);
  std::vector<Pair> data(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double k =
        in.in_range(0, 3) == 0 ? static_cast<double>(in.in_range(0, 3)) : pick_double(in);
    data[i] = {k == k ? k : static_cast<double>(i), i};
  }
  std::vector<Pair> expected = data, out(static_cast<std::size_t>(n) + 1, Pair{-1.0, -1});
  std::sort(expected.begin(), expected.end());
  const std::less<Pair> less;
  vorbr::sort::TeamSort<Pair, std::less<Pair>> sort(data.data(), out.data(), n, members, less);
  vorbr::engine::Team::run(
      members, [&](int worker, vorbr::engine::Team& team) { sort.take_share(worker, team); });
  if (out[static_cast<std::size_t>(n)] != Pair{-1.0, -1}) fail("team sort wrote past n", n);
  out.pop_back();
  if (out != expected) fail("team sort differs from std::sort", n);
}

// Any keys, any field [low, low + width) of their bits, any count; the
// storage past count on either array stays untouched.
void check_radix_sort(ByteSource& in) {
  const int n = in.in_range(0, 4096);
  const int low = in.in_range(0, 63);
  const int width = in.in_range(0, 64 - low);
  constexpr std::uint64_t kMark = 0x5a5a5a5a5a5a5a5aULL;
  std::vector<std::uint64_t> keys(static_cast<std::size_t>(n) + kGuard, kMark),
      spare(static_cast<std::size_t>(n) + kGuard, kMark);
  for (int i = 0; i < n; ++i) {
    std::uint64_t k = 0;
    for (int b = in.in_range(0, 8); b > 0; --b) k = (k << 8) | in.byte();
    keys[static_cast<std::size_t>(i)] = k << in.in_range(0, 63);
  }
  const auto field = [&](std::uint64_t k) {
    return width == 0 ? 0 : (k >> low) & (~std::uint64_t{0} >> (64 - width));
  };
  std::vector<std::uint64_t> expected(keys.begin(), keys.begin() + n);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](std::uint64_t a, std::uint64_t b) { return field(a) < field(b); });
  vorbr::sort::radix_sort_field(keys.data(), spare.data(), static_cast<std::size_t>(n), low, width);
  for (int g = 0; g < kGuard; ++g)
    if (keys[static_cast<std::size_t>(n + g)] != kMark ||
        spare[static_cast<std::size_t>(n + g)] != kMark)
      fail("radix sort wrote past n", n);
  if (!std::equal(expected.begin(), expected.end(), keys.begin()))
    fail("radix sort differs from the stable sort by its field", n);
}

}  // namespace
}  // namespace vorbr_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorbr_fuzz::ByteSource in(data, size);
  const std::uint8_t header = in.byte();
  if ((header >> 4) % 4 == 3)
    vorbr_fuzz::check_team_sort(in);
  else if ((header >> 4) % 8 == 6)
    vorbr_fuzz::check_radix_sort(in);
  else if (header & 1)
    vorbr_fuzz::check_sort<double>(in, header);
  else
    vorbr_fuzz::check_sort<int>(in, header);
  return 0;
}

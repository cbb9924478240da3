#include "call/segment_medians.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

// Segments from this long are summarised in place: a pass counts the top
// bits of every value, and only the values in the buckets of the middle
// ranks are copied and selected. A copy of the whole segment and a
// selection over it cost about ten times as much on long segments.
constexpr std::size_t kInPlaceFrom = std::size_t{1} << 16;
constexpr int kBucketBits = 16;

// An unsigned key in the order of the values (finite or infinite, never
// NaN); both zeros take one key, as they compare equal.
std::uint64_t order_key(double v) {
  const double one_zero = v + 0.0;  // -0.0 + 0.0 is +0.0; every other value stays
  std::uint64_t bits;
  std::memcpy(&bits, &one_zero, sizeof bits);
  // Negative values: every bit flipped; the others: the sign bit set. No
  // branch: the signs of a series come in no order a predictor could learn.
  const std::uint64_t negative = std::uint64_t{0} - (bits >> 63);
  return bits ^ (negative | (std::uint64_t{1} << 63));
}

std::size_t bucket_of(double v) {
  return static_cast<std::size_t>(order_key(v) >> (64 - kBucketBits));
}

// The values at ranks low_rank <= high_rank (0-based, ascending) lie in
// the buckets first..last; `below` values lie in the buckets before first.
struct MiddleBuckets {
  std::size_t first, last, below;
};

MiddleBuckets middle_buckets(const std::vector<std::uint32_t>& count, std::size_t low_rank,
                             std::size_t high_rank) {
  std::size_t below = 0, b = 0;
  while (below + count[b] <= low_rank) below += count[b++];
  const std::size_t first = b, before_first = below;
  while (below + count[b] <= high_rank) below += count[b++];
  return {first, b, before_first};
}

// v's value at ascending position `at`, or for `even` the midpoint of it
// and the largest value before it. v is reordered.
double middle_at(std::span<double> v, std::size_t at, bool even) {
  const auto upper_at = v.begin() + static_cast<std::ptrdiff_t>(at);
  std::nth_element(v.begin(), upper_at, v.end());
  const double upper = *upper_at;
  if (!even) return upper;
  return midpoint(*std::max_element(v.begin(), upper_at), upper);
}

// The counts of the top bits of x[0..n), in `count`; shared out among
// `threads` members, each counting its shares apart, for long segments.
void count_buckets(const double* x, std::size_t n, std::vector<std::uint32_t>& count, int threads) {
  count.assign(std::size_t{1} << kBucketBits, 0);
  const int members = static_cast<int>(std::clamp<std::size_t>(
      n / static_cast<std::size_t>(kPassShare), 1, static_cast<std::size_t>(std::max(threads, 1))));
  if (members == 1) {
    for (std::size_t i = 0; i < n; ++i) ++count[bucket_of(x[i])];
    return;
  }
  std::vector<std::vector<std::uint32_t>> apart(static_cast<std::size_t>(members));
  Shares shares(0, static_cast<std::int64_t>(n) - 1, kPassShare);
  Team::run(members, [&](int worker, Team&) {
    std::vector<std::uint32_t>& mine = apart[static_cast<std::size_t>(worker)];
    mine.assign(std::size_t{1} << kBucketBits, 0);
    shares.take([&](std::int64_t from, std::int64_t to) {
      for (std::int64_t i = from; i <= to; ++i) ++mine[bucket_of(x[i])];
    });
  });
  for (const auto& mine : apart)
    if (!mine.empty())
      for (std::size_t b = 0; b < count.size(); ++b) count[b] += mine[b];
}

double median_in_place(const double* x, std::size_t n, std::vector<std::uint32_t>& count,
                       std::vector<double>& scratch, int threads) {
  count_buckets(x, n, count, threads);
  const std::size_t mid = n / 2;
  const MiddleBuckets m = middle_buckets(count, n % 2 == 1 ? mid : mid - 1, mid);
  std::size_t copied = 0;
  for (std::size_t b = m.first; b <= m.last; ++b) copied += count[b];
  scratch.clear();
  scratch.reserve(copied);
  // The middle buckets' values in any order: the selection below does not
  // depend on it.
  auto middle = [&](std::size_t i) {
    return bucket_of(x[i]) - m.first <= m.last - m.first;  // first <= b <= last
  };
  const int members = static_cast<int>(std::clamp<std::size_t>(
      n / static_cast<std::size_t>(kPassShare), 1, static_cast<std::size_t>(std::max(threads, 1))));
  if (members == 1) {
    for (std::size_t i = 0; i < n; ++i)
      if (middle(i)) scratch.push_back(x[i]);
  } else {
    std::vector<std::vector<double>> apart(static_cast<std::size_t>(members));
    Shares shares(0, static_cast<std::int64_t>(n) - 1, kPassShare);
    Team::run(members, [&](int worker, Team&) {
      std::vector<double>& mine = apart[static_cast<std::size_t>(worker)];
      shares.take([&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i <= to; ++i)
          if (middle(static_cast<std::size_t>(i))) mine.push_back(x[i]);
      });
    });
    for (const auto& mine : apart) scratch.insert(scratch.end(), mine.begin(), mine.end());
  }
  // The upper middle rank within the copy; for an even count the lower
  // middle value lies in the copy before it.
  return middle_at(scratch, mid - m.below, n % 2 == 0);
}

}  // namespace

double midpoint(double a, double b) {
  // Of opposite signs the sum cannot overflow; of one sign the difference cannot.
  if ((a < 0) != (b < 0)) return (a + b) / 2;
  return a + (b - a) / 2;
}

double median_in_place(std::span<const double> v) {
  std::vector<std::uint32_t> count;
  std::vector<double> scratch;
  return median_in_place(v.data(), v.size(), count, scratch, 1);
}

double median_of(std::span<double> v) { return middle_at(v, v.size() / 2, v.size() % 2 == 0); }

void segment_medians(std::span<const double> x, std::span<const int> change_points, double* medians,
                     int threads) {
  std::vector<double> scratch;
  std::vector<std::uint32_t> count;
  std::size_t start = 0;  // 0-based first observation of the segment
  for (std::size_t s = 0; s <= change_points.size(); ++s) {
    const std::size_t end =
        s < change_points.size() ? static_cast<std::size_t>(change_points[s]) - 1 : x.size();
    const std::size_t length = end - start;
    if (length >= kInPlaceFrom && length <= std::numeric_limits<std::uint32_t>::max()) {
      medians[s] = median_in_place(x.data() + start, length, count, scratch, threads);
    } else {
      scratch.assign(x.begin() + static_cast<std::ptrdiff_t>(start),
                     x.begin() + static_cast<std::ptrdiff_t>(end));
      medians[s] = median_of(scratch);
    }
    start = end;
  }
}

}  // namespace vorbr::engine

// Fuzzes the candidate screen through the C library (vorbr_candidates_screen)
// with any series, NaN, infinities and heavy ties included, any min_size and
// any buffer: a refusal must say why, an answer must be ascending, at least
// min_size apart and from either end, within the budget, and the same for a
// short buffer. The sliding statistic must equal windows from scratch and
// not depend on the thread count. Segment medians (vorbr_segment_medians)
// of the same series at change points drawn from the bytes must refuse
// exactly the invalid calls and otherwise equal each sorted segment's middle,
// and so must the in-place median that long segments take.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "byte_source.hpp"
#include "call/segment_medians.hpp"
#include "candidates/screen.hpp"
#include "vorbr/vorbr_c.h"

namespace {

constexpr int kMaxN = 400;

[[noreturn]] void fail(const char* what, std::size_t n) {
  std::fprintf(stderr, "screen fault: %s (n = %zu)\n", what, n);
  std::abort();
}

// Change points from the bytes (any values, mostly ascending), and the
// medians of the segments they cut x into.
void check_medians(vorbr_fuzz::ByteSource& in, const std::vector<double>& x, bool finite) {
  const std::size_t n = x.size(), count = in.byte() % 6;
  std::vector<int> points;
  bool valid = finite && n > 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = in.byte();
    const int p = b < 240 ? (points.empty() ? 1 : points.back()) + b % 50 : INT_MIN + b;
    valid = valid && p >= (points.empty() ? 2 : points.back() + 1) &&
            static_cast<long long>(p) <= static_cast<long long>(n);
    points.push_back(p);
  }
  std::vector<double> medians(count + 2, -7.0);
  vorbr_error err;
  std::memset(&err, 'x', sizeof err);
  const vorbr_status status =
      vorbr_segment_medians(x.data(), n, points.data(), count, medians.data(), &err);
  if (std::memchr(err.message, '\0', sizeof err.message) == nullptr)
    fail("medians: message not terminated", n);
  if ((status == VORBR_OK) != valid)
    fail("medians: refused a valid call or took an invalid one", n);
  if (status != VORBR_OK) {
    if (err.message[0] == '\0') fail("medians: refusal without a reason", n);
    return;
  }
  if (medians[count + 1] != -7.0) fail("medians: wrote past the segments", n);
  std::size_t start = 0;
  for (std::size_t s = 0; s <= count; ++s) {
    const std::size_t end = s < count ? static_cast<std::size_t>(points[s]) - 1 : n;
    std::vector<double> part(x.begin() + static_cast<std::ptrdiff_t>(start),
                             x.begin() + static_cast<std::ptrdiff_t>(end));
    std::sort(part.begin(), part.end());
    const std::size_t mid = part.size() / 2;
    const double want =
        part.size() % 2 ? part[mid] : vorbr::engine::midpoint(part[mid - 1], part[mid]);
    if (!(medians[s] == want)) fail("medians: not the segment's middle", n);
    // Long segments take the in-place way; here it is made to run on short ones.
    const double in_place =
        vorbr::engine::median_in_place({x.data() + start, static_cast<std::size_t>(end - start)});
    if (!(in_place == want)) fail("medians: the in-place median is not the segment's middle", n);
    if (!(part.front() <= medians[s] && medians[s] <= part.back()))
      fail("medians: outside the segment's range", n);
    start = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorbr_fuzz;
  ByteSource in(data, size);
  const std::uint8_t flags = in.byte();
  const auto n = static_cast<std::size_t>(in.in_range(0, kMaxN));
  std::vector<double> x;
  bool finite = true;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = flags & 1 ? static_cast<double>(in.byte() % 4) : pick_double(in);
    finite = finite && v - v == 0;
    x.push_back(v);
  }
  check_medians(in, x, finite);
  const std::uint8_t m = in.byte();
  const int min_size = m < 200 ? m % 40 : m < 250 ? -(m - 199) : INT_MAX - (m - 250);
  const std::size_t capacity = in.byte() % 8 == 0 ? in.byte() % 4 : 1000;
  std::vector<int> out(capacity, -7);
  vorbr_error err;
  std::memset(&err, 'x', sizeof err);
  const std::size_t count = vorbr_candidates_screen(
      x.data(), n, min_size, capacity ? out.data() : nullptr, capacity, &err);
  if (std::memchr(err.message, '\0', sizeof err.message) == nullptr)
    fail("message not terminated", n);
  const bool valid = finite && min_size >= 0;
  if (count == static_cast<std::size_t>(-1)) {
    if (err.status == VORBR_OK || err.message[0] == '\0') fail("refusal without a reason", n);
    if (valid && err.status != VORBR_OUT_OF_MEMORY) fail("valid series refused", n);
    return 0;
  }
  if (!valid) fail("invalid series accepted", n);
  if (err.status != VORBR_OK || err.message[0] != '\0') fail("success with a message", n);
  const int ms = std::max(1, min_size > 0 ? min_size : vorbr_default_min_size(n));
  const auto plan = vorbr::engine::screen_plan(static_cast<int>(n), ms);
  if (count > static_cast<std::size_t>(std::max(plan.budget, 0))) fail("over the budget", n);
  const std::size_t shown = std::min(count, capacity);
  for (std::size_t i = 0; i < shown; ++i) {
    if (out[i] < ms + 1 || out[i] > static_cast<long long>(n) - ms + 1) fail("too near an end", n);
    if (i > 0 && out[i] - out[i - 1] < ms) fail("closer than min_size", n);
  }
  for (std::size_t i = shown; i < capacity; ++i)
    if (out[i] != -7) fail("wrote past the count", n);

  // The statistic itself, on a permutation drawn from the same bytes.
  if (n >= 2) {
    std::vector<int> rnk(n + 1, 0);
    std::iota(rnk.begin() + 1, rnk.end(), 1);
    for (std::size_t i = n; i > 1; --i) std::swap(rnk[i], rnk[1 + in.byte() % i]);
    const int w = 1 + in.byte() % 60;
    const auto one = vorbr::engine::screen_statistic(rnk.data(), static_cast<int>(n), w, 1);
    if (one != vorbr::engine::screen_statistic(rnk.data(), static_cast<int>(n), w, 3))
      fail("statistic depends on the threads", n);
    for (int t = 2; t <= static_cast<int>(n); ++t)
      if (one[static_cast<std::size_t>(t)] !=
          vorbr::engine::window_statistic(rnk.data(), static_cast<int>(n), t, w))
        fail("sliding statistic differs from scratch", n);
    // The screen at every scale on the same ranks: ascending, distinct,
    // clear of the ends, within its budget, the same on any number of
    // threads.
    const int nn = static_cast<int>(n);
    const double* values = nullptr;
    const auto every = vorbr::engine::screen_every_scale(rnk.data(), nn, ms, 1, nullptr, values);
    const auto& p = every.positions;
    if (static_cast<std::int64_t>(p.size()) > vorbr::engine::screen_every_scale_budget(nn))
      fail("every scale: over the budget", n);
    for (std::size_t i = 0; i < p.size(); ++i) {
      if (p[i] < ms + 1 || p[i] > nn - ms + 1) fail("every scale: too near an end", n);
      if (i > 0 && p[i] <= p[i - 1]) fail("every scale: not ascending", n);
    }
    if (vorbr::engine::screen_every_scale(rnk.data(), nn, ms, 3, nullptr, values).positions != p)
      fail("every scale: depends on the threads", n);
  }
  return 0;
}

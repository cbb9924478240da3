#include "selection/dependence.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ranks/segment_ranks.hpp"
#include "run/parallel.hpp"
#include "selection/defaults.hpp"
#include "selection/exact_log.hpp"
#include "sort/smallest_sums.hpp"

namespace vorbr::engine {
namespace {

using u128 = unsigned __int128;

// The two trimmed sums, M and P, and what each member's counts of them take.
constexpr std::size_t kTrimmedSums = 2;
constexpr std::int64_t kSumBytesPerMember =
    8 * static_cast<std::int64_t>(smallest_sums_detail::kBuckets);

// Calls f(a, e) for each segment [a, e) the change points cut 1..n into.
template <typename F>
void for_each_segment(int n, const std::vector<int>& change_points, F f) {
  std::size_t next = 0;
  for (std::int64_t a = 1; a <= n;) {
    while (next < change_points.size() && change_points[next] <= a) ++next;
    const std::int64_t e =
        next < change_points.size() ? std::min<std::int64_t>(change_points[next], n + 1) : n + 1;
    f(a, e);
    a = e;
  }
}

// The standard normal quantile at p in (0, 1/2]: the rational
// approximations of Wichura (Applied Statistics, algorithm AS 241, about
// 1e-16 relative), from IEEE arithmetic, sqrt and exact_log alone, so the
// same bits on every machine and build.
double horner(const double (&c)[8], double x) {
  double v = c[7];
  for (int k = 6; k >= 0; --k) v = v * x + c[k];
  return v;
}
constexpr double kCentralUp[8] = {3.3871328727963666080e+0, 1.3314166789178437745e+2,
                                  1.9715909503065514427e+3, 1.3731693765509461125e+4,
                                  4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                  3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr double kCentralDown[8] = {1.0,
                                    4.2313330701600911252e+1,
                                    6.8718700749205790830e+2,
                                    5.3941960214247511077e+3,
                                    2.1213794301586595867e+4,
                                    3.9307895800092710610e+4,
                                    2.8729085735721942674e+4,
                                    5.2264952788528545610e+3};
constexpr double kNearUp[8] = {1.42343711074968357734e+0, 4.63033784615654529590e+0,
                               5.76949722146069140550e+0, 3.64784832476320460504e+0,
                               1.27045825245236838258e+0, 2.41780725177450611770e-1,
                               2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr double kNearDown[8] = {1.0,
                                 2.05319162663775882187e+0,
                                 1.67638483018380384940e+0,
                                 6.89767334985100004550e-1,
                                 1.48103976427480074590e-1,
                                 1.51986665636164571966e-2,
                                 5.47593808499534494600e-4,
                                 1.05075007164441684324e-9};
constexpr double kFarUp[8] = {6.65790464350110377720e+0, 5.46378491116411436990e+0,
                              1.78482653991729133580e+0, 2.96560571828504891230e-1,
                              2.65321895265761230930e-2, 1.24266094738807843860e-3,
                              2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr double kFarDown[8] = {1.0,
                                5.99832206555887937690e-1,
                                1.36929880922735805310e-1,
                                1.48753612908506148525e-2,
                                7.86869131145613259100e-4,
                                1.84631831751005468180e-5,
                                1.42151175831644588870e-7,
                                2.04426310338993978564e-15};

double normal_quantile_below_half(double p) {
  const double q = p - 0.5;
  if (q >= -0.425) {
    const double r = 0.180625 - q * q;
    return q * horner(kCentralUp, r) / horner(kCentralDown, r);
  }
  double r = std::sqrt(-exact_log(p));
  if (r <= 5.0) {
    r -= 1.6;
    return -(horner(kNearUp, r) / horner(kNearDown, r));
  }
  r -= 5.0;
  return -(horner(kFarUp, r) / horner(kFarDown, r));
}

}  // namespace

std::int32_t normal_score(int rank, int n) {
  // Odd in the middle rank, so that the scores of 1..n sum to 0 exactly.
  const std::int64_t mirrored = static_cast<std::int64_t>(n) + 1 - rank;
  const std::int64_t low = std::min<std::int64_t>(rank, mirrored);
  if (2 * low == static_cast<std::int64_t>(n) + 1) return 0;
  const double p = static_cast<double>(2 * low - 1) / (2.0 * static_cast<double>(n));
  const auto z = static_cast<std::int32_t>(std::llround(normal_quantile_below_half(p) * 0x1p26));
  return rank == low ? z : -z;
}

std::int64_t dependence_bytes(std::int64_t n, int threads, bool lent_order) {
  // The scores, and beside them the ranks' order while ranking within
  // segments; then each member's counts of the trimmed sums.
  return 4 * (n + 1) + segment_ranking_bytes(n, threads, lent_order) +
         static_cast<std::int64_t>(std::max(1, threads)) * kTrimmedSums * kSumBytesPerMember;
}

namespace {

// The first observation of each segment the change points cut 1..n into,
// then n + 1.
std::vector<int> segment_starts(int n, const std::vector<int>& change_points) {
  std::vector<int> starts{1};
  for (int c : change_points)
    if (c > starts.back() && c <= n) starts.push_back(c);
  starts.push_back(n + 1);
  return starts;
}

// z[t] = the normal score of observation t's rank within its segment,
// t = 1..n (0 for a rank outside 1..L). Each value is its own, so the
// bits do not depend on the team.
std::unique_ptr<std::int32_t[]> segment_scores(const int* rnk, int n,
                                               const std::vector<int>& starts, int team,
                                               const int* order_of_rank) {
  auto z = std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(n) + 1);
  z[0] = 0;
  const bool whole = starts.size() == 2;
  if (!whole) ranks_within_segments(rnk, n, starts, z.get(), team, order_of_rank);
  share_out(team, 1, n, 1 << 15, [&](std::int64_t from, std::int64_t to) {
    auto k = static_cast<std::size_t>(
        std::upper_bound(starts.begin(), starts.end(), static_cast<int>(from)) - starts.begin() -
        1);
    for (std::int64_t t = from; t <= to; ++t) {
      while (t >= starts[k + 1]) ++k;
      const int length = starts[k + 1] - starts[k];
      const std::int32_t v = whole ? rnk[t] : z[static_cast<std::size_t>(t)];
      z[static_cast<std::size_t>(t)] = v >= 1 && v <= length ? normal_score(v, length) : 0;
    }
  });
  return z;
}

}  // namespace

Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads, const int* order_of_rank) {
  Dependence out;
  if (n < defaults::dependence_min_n) return out;
  out.lag_one = lag_one_autocorrelation(rnk, n, change_points);
  const int team = n >= (1 << 16) ? std::max(1, threads) : 1;
  // Each observation's score from its rank within its own segment, so
  // that every segment's scores are the same symmetric set whatever the
  // levels around it (a shift leaves a segment's ranks a block of 1..n).
  const std::vector<int> starts = segment_starts(n, change_points);
  const std::unique_ptr<std::int32_t[]> z = segment_scores(rnk, n, starts, team, order_of_rank);
  // Pairs of consecutive scores within a segment: the squares of their
  // differences (M) and of their sums (P). Scores are below 6.2 * 2^26 <
  // 2^29 in size for n < 2^31, and each segment's sum to 0, so |s| and
  // |d| are below 2^30 and their squares fit 64 bits; n of them fit 128.
  const std::size_t pairs = static_cast<std::size_t>(n) - (starts.size() - 1);
  // The sum over the pairs of 1 / L, L the length of their segment, is
  // the sum over segments of 1 - 1 / L: counted in units of 2^-52, an
  // integer whatever the order of the segments.
  std::int64_t paired_segments = 0;
  u128 inverse_lengths = 0;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::int64_t length = starts[k + 1] - starts[k];
    if (length < 2) continue;
    ++paired_segments;
    inverse_lengths += (std::uint64_t{1} << 52) / static_cast<std::uint64_t>(length);
  }
  if (pairs == 0) return out;
  // The same count kept of both, so that P and M are means over as many.
  const auto trim =
      static_cast<std::size_t>(static_cast<double>(pairs) * defaults::dependence_trim);
  const std::size_t keep = pairs - std::min(trim, pairs - 1);
  const auto [m, p] = smallest_sums<kTrimmedSums>(
      2, n, {keep, keep}, team, 1 << 15, [&](std::int64_t from, std::int64_t to, auto emit) {
        auto k = static_cast<std::size_t>(
            std::upper_bound(starts.begin(), starts.end(), static_cast<int>(from)) -
            starts.begin() - 1);
        for (std::int64_t t = from; t <= to; ++t) {
          while (t >= starts[k + 1]) ++k;
          if (t == starts[k]) continue;  // a segment's first observation has no pair
          const std::int64_t now = z[static_cast<std::size_t>(t)];
          const std::int64_t before = z[static_cast<std::size_t>(t - 1)];
          const std::int64_t d = now - before, v = now + before;
          emit(0, static_cast<std::uint64_t>(d * d));
          emit(1, static_cast<std::uint64_t>(v * v));
        }
      });
  if (p + m == 0) return out;
  const double difference = p >= m ? static_cast<double>(p - m) : -static_cast<double>(m - p);
  // Within segments the ratio reads about rho - (1 + b rho) c, c the mean
  // over the pairs of 1 / L: solved for rho.
  const u128 centring = (static_cast<u128>(paired_segments) << 52) - inverse_lengths;
  const double c =
      std::min(std::ldexp(static_cast<double>(centring), -52) / static_cast<double>(pairs),
               defaults::dependence_largest_centring);
  out.unclamped = (difference / static_cast<double>(p + m) + c) /
                  (1.0 - defaults::dependence_centring_slope * c);
  out.autocorrelation = std::clamp(out.unclamped, 0.0, defaults::largest_autocorrelation);
  out.factor = (1.0 + out.autocorrelation) / (1.0 - out.autocorrelation);
  return out;
}

const Dependence& DependenceMemo::within(const int* rnk, int n,
                                         const std::vector<int>& change_points, int threads,
                                         const int* order_of_rank) {
  for (const auto& [points, d] : seen_)
    if (points == change_points) return d;
  seen_.emplace_back(change_points,
                     estimate_dependence(rnk, n, change_points, threads, order_of_rank));
  return seen_.back().second;
}

double lag_one_autocorrelation(const int* rnk, int n, const std::vector<int>& change_points) {
  // Per segment [a, e): S = sum R, Q = sum R^2, P = sum R_t R_{t-1},
  // all exact; then with L observations and m = S / L,
  //   L sum (R - m)^2 = L Q - S^2,
  //   sum (R_t - m)(R_{t-1} - m) = P - m (A + B) + (L - 1) m^2,
  // A + B = 2 S - R_a - R_{e-1} the sums of R_t and R_{t-1} over the pairs.
  double cross = 0.0, square = 0.0;
  for_each_segment(n, change_points, [&](std::int64_t a, std::int64_t e) {
    const std::int64_t length = e - a;
    if (length < 2) return;
    u128 s = 0, q = 0, p = 0;
    for (std::int64_t t = a; t < e; ++t) {
      const auto r = static_cast<std::uint64_t>(rnk[t]);
      s += r;
      q += static_cast<u128>(r) * r;
      if (t > a) p += static_cast<u128>(r) * static_cast<std::uint64_t>(rnk[t - 1]);
    }
    const double l = static_cast<double>(length);
    const double m = static_cast<double>(s) / l;
    const double spread = static_cast<double>(static_cast<u128>(length) * q - s * s) / l;
    const double pairs_sum = static_cast<double>(2 * s - static_cast<std::uint64_t>(rnk[a]) -
                                                 static_cast<std::uint64_t>(rnk[e - 1]));
    cross += static_cast<double>(p) - m * pairs_sum + (l - 1.0) * m * m;
    square += spread;
  });
  return square > 0.0 ? cross / square : 0.0;
}

}  // namespace vorbr::engine

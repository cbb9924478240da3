#include "selection/dependence.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "selection/defaults.hpp"

namespace vorbr::engine {

std::int64_t dependence_bytes(std::int64_t n, int threads) {
  (void)n;
  (void)threads;
  return 0;  // a few sums a segment, nothing kept
}

Dependence estimate_dependence(const int* rnk, int n, const std::vector<int>& change_points,
                               int threads) {
  (void)threads;
  Dependence out;
  if (n < defaults::dependence_min_n) return out;
  // Per segment [a, e): S = sum R, Q = sum R^2, P = sum R_t R_{t-1},
  // A = sum of R_t and B = sum of R_{t-1} over its pairs, all exact; then
  // with L observations and m = S / L,
  //   L sum (R - m)^2 = L Q - S^2,
  //   sum (R_t - m)(R_{t-1} - m) = P - m (A + B) + (L - 1) m^2.
  // Ranks are below 2^31 and n below 2^31, so every sum fits 128 bits.
  using u128 = unsigned __int128;
  double cross = 0.0, square = 0.0;
  std::size_t next = 0;
  for (std::int64_t a = 1; a <= n;) {
    while (next < change_points.size() && change_points[next] <= a) ++next;
    const std::int64_t e =
        next < change_points.size() ? std::min<std::int64_t>(change_points[next], n + 1) : n + 1;
    const std::int64_t length = e - a;
    if (length >= 2) {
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
    }
    a = e;
  }
  if (!(square > 0.0)) return out;
  out.unclamped = cross / square;
  out.autocorrelation = std::clamp(out.unclamped, 0.0, defaults::largest_autocorrelation);
  out.factor = (1.0 + out.autocorrelation) / (1.0 - out.autocorrelation);
  return out;
}

}  // namespace vorbr::engine

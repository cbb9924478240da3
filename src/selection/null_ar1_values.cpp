/*
 * Finds by trial how far a rising base curve must be lifted so that each node's simulated series
 * stay within their quota of exceedances. Every trial writes a whole candidate curve into the
 * shared buffer c, which the node checks then read back through the axis lookup. With a
 * neighbourhood, a first pass lifts the curve locally before the same search runs over all nodes
 * at once; one failed search leaves the result empty.
 */
#include "selection/null_ar1_values.hpp"

#include <algorithm>

namespace vorbr::engine {

double read_on_axis(const std::vector<double>& axis, const std::vector<double>& values,
                    double rho) {
  const std::size_t m = values.size();
  if (rho <= axis.front()) return values.front();
  if (rho >= axis.back()) return values.back();
  // Stopping at m - 2 keeps axis[j + 1] in range. On axis {0, 0.2, 0.5}, rho 0.3 gives j = 1 and w
  // = 1/3.
  std::size_t j = 0;
  while (j + 2 < m && rho >= axis[j + 1]) ++j;
  const double w = (rho - axis[j]) / (axis[j + 1] - axis[j]);
  return values[j] + w * (values[j + 1] - values[j]);
}

std::optional<NodeValues> ar1_node_values(std::span<const NodeSeries> families,
                                          const std::vector<double>& axis,
                                          const std::vector<double>& base,
                                          const NodeValuesRule& rule) {
  constexpr double kLargestFactor = 1e6;
  const std::size_t m = base.size();
  std::vector<double> c = base;
  // Node j holds for every family at the values c.
  auto within = [&](std::size_t j) {
    for (const NodeSeries& family : families) {
      const std::vector<double>& nt = family.nt[j];
      const std::vector<double>& estimate = family.estimate[j];
      std::size_t exceed = 0;
      for (std::size_t i = 0; i < nt.size(); ++i)
        exceed += nt[i] > read_on_axis(axis, c, estimate[i]);
      // A value equal to the curve does not count, and exactly the allowed number still passes.
      if (exceed > rule.allowed(nt.size())) return false;
    }
    return true;
  };
  auto all_within = [&] {
    for (std::size_t j = 0; j < m; ++j)
      if (!within(j)) return false;
    return true;
  };
  // The least factor f >= 1 with ok() once every value is from * f: by
  // doubling, then 50 halvings of the bracket (its upper end).
  auto least_factor = [&](const std::vector<double>& from,
                          const auto& ok) -> std::optional<double> {
    // All of c is rewritten even when ok checks one node, since that node's estimates can fall
    // between other nodes' places.
    auto holds = [&](double f) {
      for (std::size_t j = 0; j < m; ++j) c[j] = from[j] * f;
      return ok();
    };
    if (holds(1.0)) return 1.0;
    double lo = 1.0, hi = 2.0;
    while (!holds(hi)) {
      lo = hi;
      hi *= 2.0;
      if (hi > kLargestFactor) return std::nullopt;
    }
    // lo has failed and hi has held throughout, so hi is returned. If 5 is needed, 2 and 4 fail, 8
    // holds, and halving starts from 4..8.
    for (int step = 0; step < 50; ++step) {
      const double mid = 0.5 * (lo + hi);
      (holds(mid) ? hi : lo) = mid;
    }
    return hi;
  };

  NodeValues out;
  std::vector<double> scaled = base;
  if (rule.neighbourhood >= 0) {
    const auto reach = static_cast<std::size_t>(rule.neighbourhood);
    out.own.resize(m);
    for (std::size_t j = 0; j < m; ++j) {
      const auto f = least_factor(base, [&] { return within(j); });
      if (!f) return std::nullopt;
      out.own[j] = *f;
    }
    for (std::size_t k = 0; k < m; ++k) {
      double f = 1.0;
      for (std::size_t j = k >= reach ? k - reach : 0; j < std::min(m, k + reach + 1); ++j)
        f = std::max(f, out.own[j]);
      scaled[k] = base[k] * f;
      // With reach 0, base {10, 12} and own factors {1.5, 1} give {15, 12}, raised to {15, 15}.
      if (k > 0) scaled[k] = std::max(scaled[k], scaled[k - 1]);
    }
  }
  // Own factors were measured with the whole curve scaled alike, so the unevenly scaled one is
  // tested afresh.
  const auto common = least_factor(scaled, all_within);
  if (!common) return std::nullopt;
  out.common = *common;
  out.values.resize(m);
  for (std::size_t j = 0; j < m; ++j) out.values[j] = scaled[j] * out.common;
  return out;
}

}  // namespace vorbr::engine

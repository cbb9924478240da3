#include "search.hpp"

#include <algorithm>

#include "constants.hpp"
#include "entropy.hpp"

namespace vorbr::engine {

SegmentationSearch::SegmentationSearch(int n, int maxseg, const Boundaries& bounds)
    : n_(n), bounds_(bounds) {
  const int r = bounds.count() - 2;
  lmax_ = std::max(0, std::min(maxseg - 1, r));
  width_ = r + 1;
  tot_.resize(static_cast<std::size_t>(lmax_ + 1) * static_cast<std::size_t>(width_));
  from_.resize(static_cast<std::size_t>(lmax_) * static_cast<std::size_t>(width_), 0);
  path_.resize(static_cast<std::size_t>(lmax_) + 1);
}

void SegmentationSearch::run(const CostSink& costs, Selection& out) {
  out.selected = false;
  out.change_points.clear();
  if (lmax_ < 1) return;
  const std::int64_t w = width_;
  // tot(j, F) and from(j, F), boundaries F = 1..R+1, rows j from 1.
  auto tot = [&](std::int64_t j, std::int64_t f) -> double& { return tot_[(j - 1) * w + (f - 1)]; };
  auto from = [&](std::int64_t j, std::int64_t f) -> std::int32_t& {
    return from_[(j - 1) * w + (f - 1)];
  };

  for (std::int64_t f = 1; f <= w; ++f) tot(1, f) = costs.at(0, f);

  const float nf = static_cast<float>(n_);
  const float lg = slog(nf);
  const float penalty = (lg * lg) * 0.5f;
  double best_crit = cost_ceiling;
  int best_l = 0;

  for (int l = 1; l <= lmax_; ++l) {
    // Row l + 1 from row l. Cells left of column l are unreachable in row l
    // (fewer boundaries than stretches) and hold the ceiling, which no sum
    // with a non-negative cost improves on, so the scan starts at column l.
    const std::int64_t j = l;
    tot(j + 1, 1) = cost_ceiling;
    const double* prev = &tot(j, 1);
    for (std::int64_t f = 2; f <= w; ++f) {
      const double* col = &costs.at(0, f);  // col[g] = cost of boundary g to f
      double best = cost_ceiling;
      std::int32_t arg = 0;
      for (std::int64_t g = std::max<std::int64_t>(j, 1); g <= f - 1; ++g) {
        const double c = static_cast<float>(prev[g - 1] + col[g]);
        if (best > c) {
          best = c;
          arg = static_cast<std::int32_t>(g);
        }
      }
      if (arg != 0) from(j, f) = arg;
      tot(j + 1, f) = best;
    }
    const double crit =
        static_cast<double>(static_cast<float>(static_cast<float>(l) * penalty) / nf) +
        tot(l + 1, w);
    if (best_crit > crit) {
      best_crit = crit;
      best_l = l;
    }
  }
  if (best_l == 0) return;

  path_[best_l] = static_cast<int>(w);
  for (int a = best_l; a >= 1; --a) path_[a - 1] = from(a, path_[a]);
  for (int a = 1; a <= best_l; ++a) out.change_points.push_back(bounds_.position[path_[a - 1]] + 1);
  out.selected = true;
  out.criterion = best_crit;
}

}  // namespace vorbr::engine

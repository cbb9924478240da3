#include "scoring_slices.hpp"

#include <algorithm>
#include <numeric>

namespace vorbr::engine {

ScoringSlices::ScoringSlices(const Boundaries& bounds, const std::vector<int>& lengths, int n,
                             const CostSink& sink) {
  const auto& pos = bounds.distinct;
  const std::size_t m = pos.size();
  std::vector<double> weight(lengths.size(), 0.0);
  if (m <= 4096) {  // count the stretches of each length
    for (std::size_t i = 0; i < m; ++i)
      for (std::size_t j = i + 1; j < m; ++j) {
        const auto at = std::lower_bound(lengths.begin(), lengths.end(), pos[j] - pos[i]);
        if (at != lengths.end() && *at == pos[j] - pos[i]) weight[at - lengths.begin()] += n;
      }
  } else {
    const double each = static_cast<double>(m) * static_cast<double>(m - 1) / 2 /
                        static_cast<double>(std::max<std::size_t>(lengths.size(), 1)) * n;
    std::fill(weight.begin(), weight.end(), each);
  }
  for (std::size_t k = 0; k < lengths.size(); ++k) weight[k] += lengths[k];
  const double all = std::accumulate(weight.begin(), weight.end(), 0.0);
  // Every slice zeroes the stretches between repeated boundaries (its unit
  // 0); two slices doing so at once would write the same cells, so a list
  // with repeated positions is scored in one slice.
  bool repeats = false;
  for (std::size_t i = 0; i < m; ++i) repeats = repeats || bounds.first[i] < bounds.last[i];
  const int kSlices = repeats ? 1 : 64;
  double sum = 0;
  std::size_t from = 0;
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    sum += weight[k];
    const bool cut = kSlices > 1 && sum * kSlices >= all * static_cast<double>(part_.size() + 1);
    if (cut || k + 1 == lengths.size()) {
      part_.emplace_back(lengths.begin() + static_cast<std::ptrdiff_t>(from),
                         lengths.begin() + static_cast<std::ptrdiff_t>(k + 1));
      work_.push_back(std::accumulate(weight.begin() + static_cast<std::ptrdiff_t>(from),
                                      weight.begin() + static_cast<std::ptrdiff_t>(k + 1), 0.0));
      from = k + 1;
    }
  }
  if (part_.empty()) {  // no length: the slice still clears the sink
    part_.emplace_back();
    work_.push_back(0.0);
  }
  all_work_ = all;
  // Slice 0 clears the cells no stretch writes; the others only score.
  const CostSink scores_only{sink.data, sink.ld, 0};
  for (std::size_t s = 0; s < part_.size(); ++s)
    scoring_.push_back(
        std::make_unique<StretchScoring>(bounds, part_[s], s == 0 ? sink : scores_only));
  finished_ = std::make_unique<std::atomic<int>[]>(part_.size());
  for (std::size_t s = 0; s < part_.size(); ++s) finished_[s].store(0);
}

void ScoringSlices::take_share(StretchScorer* scorer, int worker, const Team& team,
                               Progress* progress) {
  for (std::size_t s = 0; s < scoring_.size(); ++s) {
    scoring_[s]->take_share(scorer);
    finished_[s].fetch_add(1, std::memory_order_acq_rel);
    if (worker != 0) continue;
    // A slice every member has left is complete.
    for (std::size_t d = 0; d <= s; ++d) {
      if (finished_[d].load(std::memory_order_acquire) != team.size()) continue;
      done_ += work_[d];
      finished_[d].store(-1, std::memory_order_relaxed);
    }
    report(progress, Phase::scoring, done_, all_work_);
  }
}

}  // namespace vorbr::engine

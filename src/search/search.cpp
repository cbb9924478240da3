#include "search/search.hpp"

#include <algorithm>
#include <thread>

#include "costs/entropy.hpp"

namespace vorbr::engine {

SegmentationSearch::SegmentationSearch(int n, int maxseg, const Boundaries& bounds, Vector vector)
    : n_(n),
      bounds_(bounds),
      kernels_(vector_kernels(vector)),
      most_changes_(std::max(0, std::min(maxseg - 1, bounds.count() - 2))),
      last_boundary_(bounds.count() - 1) {
  least_.resize(static_cast<std::size_t>(most_changes_ + 1) *
                static_cast<std::size_t>(last_boundary_));
  last_cut_.resize(
      static_cast<std::size_t>(most_changes_) * static_cast<std::size_t>(last_boundary_), 0);
  cuts_.resize(static_cast<std::size_t>(most_changes_) + 1);
  block_columns_ =
      std::max<std::int64_t>(1, kBlockBytes / (8 * std::max<std::int64_t>(last_boundary_, 1)));
  const std::int64_t columns = std::max<std::int64_t>(0, last_boundary_ - 1);  // 2..last
  blocks_ = (columns + block_columns_ - 1) / block_columns_;
  rows_done_ = std::make_unique<std::atomic<int>[]>(static_cast<std::size_t>(blocks_) + 1);
}

int SegmentationSearch::useful_members(int threads) const {
  // A member takes a block at a time and is started for about 2^18 cell
  // updates at least (a row costs about boundaries^2 / 2).
  const double boundaries = static_cast<double>(last_boundary_ + 1);
  const double cells = most_changes_ * boundaries * boundaries / 2;
  return static_cast<int>(std::clamp(
      cells / (1 << 18), 1.0,
      static_cast<double>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, blocks_)))));
}

void SegmentationSearch::run(const CostSink& costs, Selection& out) {
  begin(costs);
  for (std::int64_t block = 0; block < blocks_; ++block) fill_block(block, costs);
  finish(out);
}

void SegmentationSearch::take_share(const CostSink& costs, Team& team) {
  team.wait([&] { begin(costs); });
  for (std::int64_t block; (block = next_block_.fetch_add(1, std::memory_order_relaxed)) < blocks_;)
    fill_block(block, costs);
}

// Rows 1..most_changes of one block of columns. Before row k, every block
// before this one has finished row k - 1, and so has this one: the block
// then says so for the blocks after it.
void SegmentationSearch::fill_block(std::int64_t block, const CostSink& costs) {
  const std::int64_t first = 2 + block * block_columns_;
  const std::int64_t last = std::min(last_boundary_, first + block_columns_ - 1);
  for (int k = 1; k <= most_changes_; ++k) {
    wait_for_row(block - 1, k - 1);
    publish_row(block, k - 1);
    fill(k, first, last, costs);
  }
  wait_for_row(block - 1, most_changes_);
  publish_row(block, most_changes_);
}

void SegmentationSearch::wait_for_row(std::int64_t block, int row) {
  if (block < 0) return;
  std::atomic<int>& done = rows_done_[static_cast<std::size_t>(block)];
  // The block before is usually ahead, or a few microseconds behind: look
  // again, then let others run, and only after that sleep until it says
  // more (waking a sleeper costs more than a block's row).
  for (int looks = 0;; ++looks) {
    const int seen = done.load(std::memory_order_acquire);
    if (seen >= row) return;
    if (looks >= 2048)
      done.wait(seen, std::memory_order_acquire);
    else if (looks >= 64)
      std::this_thread::yield();
  }
}

void SegmentationSearch::publish_row(std::int64_t block, int row) {
  std::atomic<int>& done = rows_done_[static_cast<std::size_t>(block)];
  if (done.load(std::memory_order_relaxed) >= row) return;
  done.store(row, std::memory_order_release);
  done.notify_all();
}

void SegmentationSearch::begin(const CostSink& costs) {
  best_criterion_ = cost_ceiling;
  best_changes_ = 0;
  next_block_.store(0, std::memory_order_relaxed);
  for (std::int64_t block = 0; block <= blocks_; ++block)
    rows_done_[static_cast<std::size_t>(block)].store(0, std::memory_order_relaxed);
  if (most_changes_ < 1) return;
  for (std::int64_t b = 1; b <= last_boundary_; ++b) least(0, b) = costs.at(0, b);
  n_single_ = static_cast<float>(n_);
  const float lg = slog(n_single_);
  penalty_times_n_ = (lg * lg) * 0.5f;
}

// Row k from row k - 1, boundaries first..last. Cells of row k - 1 left of
// boundary k are unreachable (fewer boundaries than segments) and hold the
// ceiling, which no sum with a non-negative cost improves on, so each scan
// starts at boundary k; ties go to the smallest boundary.
void SegmentationSearch::fill(int changes, std::int64_t first_boundary, std::int64_t last_boundary,
                              const CostSink& costs) {
  first_boundary = std::max<std::int64_t>(first_boundary, 2);
  const double* previous = &least(changes - 1, 1);  // previous[g - 1]: row k - 1 at boundary g
  for (std::int64_t b = first_boundary; b <= last_boundary; ++b) {
    const double* into_b = &costs.at(0, b);  // into_b[g]: cost from boundary g to b
    const FirstMinimum best =
        kernels_.first_minimum(previous, into_b, changes, b - 1, cost_ceiling);
    if (best.at != 0) last_cut(changes, b) = static_cast<std::int32_t>(best.at);
    least(changes, b) = best.value;
  }
}

void SegmentationSearch::end_row(int changes) {
  least(changes, 1) = cost_ceiling;
  const double criterion =
      static_cast<double>(static_cast<float>(static_cast<float>(changes) * penalty_times_n_) /
                          n_single_) +
      least(changes, last_boundary_);
  if (best_criterion_ > criterion) {
    best_criterion_ = criterion;
    best_changes_ = changes;
  }
}

void SegmentationSearch::finish(Selection& out) {
  for (int k = 1; k <= most_changes_; ++k) end_row(k);
  out.selected = false;
  out.change_points.clear();
  if (best_changes_ == 0) return;
  // cuts_[k] is the boundary where segment k + 1 starts, cuts_[best] the last.
  cuts_[best_changes_] = static_cast<int>(last_boundary_);
  for (int k = best_changes_; k >= 1; --k) cuts_[k - 1] = last_cut(k, cuts_[k]);
  for (int k = 1; k <= best_changes_; ++k)
    out.change_points.push_back(bounds_.position[cuts_[k - 1]] + 1);
  out.selected = true;
  out.criterion = best_criterion_;
}

}  // namespace vorbr::engine

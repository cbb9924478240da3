// A stretch cost that counts the work it does, so that progress can be
// told from the work actually done: every member adds its count to one
// shared tally (in batches, to keep the counter cool), and the calling
// thread's instance reports it. A group of stretches from one start is
// one pass over the observations to its farthest end, and counts them;
// a stretch met by length is rescored from its neighbour, and counts one
// (scoring_work gives the whole call's). The costs themselves are the
// wrapped cost's, bit for bit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "costs/stretch_cost.hpp"
#include "run/progress.hpp"

namespace vorbr::engine {

template <StretchCost Inner>
class CountedCost {
 public:
  struct Shared {
    Shared(const RankedSeries& series, const ScoringOptions& options) : inner(series, options) {}
    typename Inner::Shared inner;
    std::atomic<std::int64_t> done{0};
    std::int64_t total = 1;  // work to do (scoring_work)
  };
  static constexpr int kGroup = Inner::kGroup;

  CountedCost(const Shared& shared, Walk walk)
      : inner_(shared.inner, walk), shared_(const_cast<Shared*>(&shared)) {}
  ~CountedCost() { flush(); }

  // Only the calling thread's instance reports.
  void report_to(Progress* progress) { progress_ = progress; }

  double cost(int start, int end) {
    const double c = inner_.cost(start, end);
    tally(1, 1);
    return c;
  }
  void costs_from(int start, const int* ends, int count, double* out) {
    inner_.costs_from(start, ends, count, out);
    tally(count, count > 0 ? std::max<std::int64_t>(ends[count - 1] - start, 1) : 0);
  }
  static std::int64_t scratch_bytes(int n, Walk walk) { return Inner::scratch_bytes(n, walk); }
  static std::int64_t shared_bytes(int n) { return Inner::shared_bytes(n); }

 private:
  // Stretches, or observations passed over, between two additions to the
  // tally: a few milliseconds of work at most, so that the calling
  // thread's reports (and a caller's stop) come often on long series too.
  static constexpr std::int64_t kBatch = 64, kWorkBatch = 1 << 20;

  void tally(int stretches, std::int64_t work) {
    unflushed_stretches_ += stretches;
    unflushed_ += work;
    if (unflushed_stretches_ >= kBatch || unflushed_ >= kWorkBatch) flush();
  }
  void flush() {
    if (unflushed_ == 0) return;
    const std::int64_t now =
        shared_->done.fetch_add(unflushed_, std::memory_order_relaxed) + unflushed_;
    unflushed_ = 0;
    unflushed_stretches_ = 0;
    report(progress_, Phase::scoring, static_cast<double>(now),
           static_cast<double>(shared_->total));
  }

  Inner inner_;
  Shared* shared_;
  Progress* progress_ = nullptr;
  std::int64_t unflushed_ = 0, unflushed_stretches_ = 0;
};

// Stretches a scoring of these boundaries meets: pairs of distinct positions.
inline std::int64_t stretches_to_score(std::int64_t distinct_positions) {
  return distinct_positions * (distinct_positions - 1) / 2;
}

}  // namespace vorbr::engine

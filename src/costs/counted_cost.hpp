// A stretch cost that counts the stretches it scores, so that progress can
// be told from the work actually done: every member adds its count to one
// shared tally (in batches, to keep the counter cool), and the calling
// thread's instance reports it. The costs themselves are the wrapped
// cost's, bit for bit.
#pragma once

#include <atomic>
#include <cstdint>

#include "run/progress.hpp"
#include "costs/stretch_cost.hpp"

namespace vorbr::engine {

template <StretchCost Inner>
class CountedCost {
 public:
  struct Shared {
    Shared(const RankedSeries& series, const ScoringOptions& options) : inner(series, options) {}
    typename Inner::Shared inner;
    std::atomic<std::int64_t> done{0};
    std::int64_t total = 1;  // stretches to score
  };
  static constexpr int kGroup = Inner::kGroup;

  CountedCost(const Shared& shared, Walk walk)
      : inner_(shared.inner, walk), shared_(const_cast<Shared*>(&shared)) {}
  ~CountedCost() { flush(); }

  // Only the calling thread's instance reports.
  void report_to(Progress* progress) { progress_ = progress; }

  double cost(int start, int end) {
    const double c = inner_.cost(start, end);
    tally(1);
    return c;
  }
  void costs_from(int start, const int* ends, int count, double* out) {
    inner_.costs_from(start, ends, count, out);
    tally(count);
  }
  static std::int64_t scratch_bytes(int n, Walk walk) { return Inner::scratch_bytes(n, walk); }
  static std::int64_t shared_bytes(int n) { return Inner::shared_bytes(n); }

 private:
  static constexpr std::int64_t kBatch = 64;

  void tally(int count) {
    unflushed_ += count;
    if (unflushed_ >= kBatch) flush();
  }
  void flush() {
    if (unflushed_ == 0) return;
    const std::int64_t now =
        shared_->done.fetch_add(unflushed_, std::memory_order_relaxed) + unflushed_;
    unflushed_ = 0;
    report(progress_, Phase::scoring, static_cast<double>(now),
           static_cast<double>(shared_->total));
  }

  Inner inner_;
  Shared* shared_;
  Progress* progress_ = nullptr;
  std::int64_t unflushed_ = 0;
};

// Stretches a scoring of these boundaries meets: pairs of distinct positions.
inline std::int64_t stretches_to_score(std::int64_t distinct_positions) {
  return distinct_positions * (distinct_positions - 1) / 2;
}

}  // namespace vorbr::engine

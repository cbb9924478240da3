#include "selection/multiscale_confirmation.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>

#include "candidates/candidate_rule.hpp"
#include "costs/chosen_cost.hpp"
#include "run/parallel.hpp"
#include "selection/null_calibration.hpp"
#include "sort/radix_sort.hpp"

namespace vorbr::engine {

double standalone_gain(const int* rnk, int start, const std::vector<int>& cuts, int end,
                       const double* j_log_j) {
  const int length = end - start;
  if (length <= 0) return 0.0;
  // Each part's ranks in order (distinct, so their bits alone order them);
  // their order among the stretch is its own ranks'.
  std::vector<int> from{0};
  for (int c : cuts) from.push_back(c - start);
  from.push_back(length);
  std::vector<std::uint32_t> sorted(static_cast<std::size_t>(length));
  {
    std::vector<std::uint32_t> spare(sorted.size());
    for (int i = start + 1; i <= end; ++i)
      sorted[static_cast<std::size_t>(i - start - 1)] = static_cast<std::uint32_t>(rnk[i]);
    for (std::size_t p = 0; p + 1 < from.size(); ++p) {
      const auto first = static_cast<std::size_t>(from[p]);
      const auto count = static_cast<std::size_t>(from[p + 1]) - first;
      std::uint32_t widest = 1;
      for (std::size_t i = first; i < first + count; ++i) widest = std::max(widest, sorted[i]);
      sort::radix_sort_field(sorted.data() + first, spare.data(), count, 0, std::bit_width(widest));
    }
  }
  std::unique_ptr<double[]> own;
  if (j_log_j == nullptr) {
    own = LibraryCost::j_log_j_table(2 * std::int64_t{length});
    j_log_j = own.get();
  }
  const int parts = static_cast<int>(from.size()) - 1;
  std::vector<double> cost(static_cast<std::size_t>(parts) + 1);
  LibraryCost::stretch_and_parts(sorted.data(), from.data(), parts, j_log_j, cost.data());
  double gain = cost[0];
  for (int p = 1; p <= parts; ++p) gain -= cost[static_cast<std::size_t>(p)];
  return std::max(0.0, gain);
}

std::array<int, 4> StandaloneGains::key(int start, const std::vector<int>& cuts, int end) {
  return {start, end, cuts.empty() ? -1 : cuts[0], cuts.size() > 1 ? cuts[1] : -1};
}

bool StandaloneGains::known(int start, int c, int d, int end) {
  const std::lock_guard<std::mutex> hold(mutex_);
  return known_.contains({start, end, c, d});
}

double StandaloneGains::gain(const int* rnk, int start, const std::vector<int>& cuts, int end,
                             const double* j_log_j) {
  if (cuts.size() > 2) return standalone_gain(rnk, start, cuts, end, j_log_j);
  const std::array<int, 4> k = key(start, cuts, end);
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    if (const auto it = known_.find(k); it != known_.end()) return it->second;
  }
  const double g = standalone_gain(rnk, start, cuts, end, j_log_j);
  const std::lock_guard<std::mutex> hold(mutex_);
  known_.emplace(k, g);
  return g;
}

std::int64_t standalone_gain_bytes(std::int64_t length, bool lent_j_log_j) {
  const std::int64_t e = std::max<std::int64_t>(length, 0);
  // Its ranks in order and their sort's spare, the costs' scratch for at
  // most three parts, and a table of j ln j when none is lent.
  return 8 * e + LibraryCost::stretch_and_parts_bytes(3) + 4096 +
         (lent_j_log_j ? 0 : 8 * (2 * e + 1));
}

std::int64_t confirmation_bytes(std::int64_t n, int threads, bool lent_j_log_j) {
  return standalone_gain_bytes(n, lent_j_log_j) +
         (std::max(threads, 1) - 1) * standalone_gain_bytes(0, lent_j_log_j);
}

namespace {

// The bytes the tests in flight hold, against confirmation_bytes: a test
// starts, in the order they were handed out, once the bytes it takes fit
// beside those in flight, or alone. Any one test fits alone (its stretch is
// at most the series), so about one series' length of stretches is tested
// at once whatever the threads, rather than up to five (every cut's stretch
// is tested alone and beside each neighbour), a thread each.
class BytesInFlight {
 public:
  explicit BytesInFlight(std::int64_t budget) : budget_(budget) {}

  void enter(int ticket, std::int64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return ticket == next_ && (held_ == 0 || held_ + bytes <= budget_); });
    held_ += bytes;
    ++next_;
    changed_.notify_all();
  }
  void leave(std::int64_t bytes) {
    const std::lock_guard<std::mutex> hold(mutex_);
    held_ -= bytes;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t budget_;
  std::int64_t held_ = 0;
  int next_ = 0;  // the ticket to start next
};

// Where a cut's p-value stands among the levels alpha / d, d = 1 ..
// family, that Holm's step-down compares it with: the largest d at whose
// level the gain still beats the all-positions table for `length`
// observations (times factor), 0 where it fails even at alpha. The
// table's penalty rises as the level falls, so d is found by halving.
int holm_depth(double gain, int length, const CandidateRule& every, int m, double factor,
               double alpha, int family) {
  auto passes = [&](int d) {
    const double penalty = table_penalty(length, every, m, alpha / d).per_change * factor;
    return penalty <= 0.0 || gain > penalty;
  };
  if (passes(family)) return family;
  if (!passes(1)) return 0;
  int lo = 1, hi = family;  // passes at lo, fails at hi
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (passes(mid) ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace

bool confirm_added_changes(const int* rnk, int n, std::vector<int>& cuts,
                           const std::vector<int>& decided, const ConfirmationPlan& plan,
                           int threads, Progress* progress, StandaloneGains* known) {
  const int count = static_cast<int>(cuts.size());
  // The decided changes keep the cut nearest them.
  std::vector<char> tested(static_cast<std::size_t>(count), 1);
  for (int point : decided) {
    const int before = point - 1;
    int nearest = -1;
    for (int i = 0; i < count; ++i) {
      const int off = std::abs(cuts[static_cast<std::size_t>(i)] - before);
      if (off <= plan.exempt_reach &&
          (nearest < 0 || off < std::abs(cuts[static_cast<std::size_t>(nearest)] - before)))
        nearest = i;
    }
    if (nearest >= 0) tested[static_cast<std::size_t>(nearest)] = 0;
  }
  const int family = static_cast<int>(std::count(tested.begin(), tested.end(), 1));
  if (family == 0) return false;
  if (progress != nullptr) progress->stop_here();
  CandidateRule every;
  every.kind = CandidateKind::all;
  const int m = std::max(1, plan.min_size);
  auto at = [&](int i) { return i < 0 ? 0 : i >= count ? n : cuts[static_cast<std::size_t>(i)]; };
  // Test j < count: cut j alone between its neighbours; j >= count: cuts
  // j - count and j - count + 1 as a pair, where both are tested. Each
  // against the answer as the search left it, once: dropping one cut and
  // testing its neighbours again on the longer stretch would, between
  // alternating levels, take the true changes down one after another.
  std::vector<double> margin(2 * static_cast<std::size_t>(count), 2.0);
  std::vector<int> depth(static_cast<std::size_t>(count), 0);
  std::vector<int> work;
  for (int i = 0; i < count; ++i)
    if (tested[static_cast<std::size_t>(i)]) {
      work.push_back(i);
      if (i + 1 < count && tested[static_cast<std::size_t>(i) + 1]) work.push_back(count + i);
    }
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_lock;
  const int team = std::clamp(threads, 1, static_cast<int>(work.size()));
  const bool lent = plan.j_log_j != nullptr;
  BytesInFlight flight(confirmation_bytes(n, team, lent));
  Team::run(team, [&](int, Team&) {
    for (int w;
         (w = next.fetch_add(1, std::memory_order_relaxed)) < static_cast<int>(work.size());) {
      const int j = work[static_cast<std::size_t>(w)];
      const int first = j < count ? j : j - count, last = j < count ? j : j - count + 1;
      const int start = at(first - 1), end = at(last + 1);
      // A gain measured in an earlier round takes no storage.
      const int c = cuts[static_cast<std::size_t>(first)],
                d = last != first ? cuts[static_cast<std::size_t>(last)] : -1;
      const std::int64_t bytes = known != nullptr && known->known(start, c, d, end)
                                     ? 0
                                     : standalone_gain_bytes(end - start, lent);
      // Every ticket enters, so that the ones after it are not held back.
      flight.enter(w, bytes);
      if (!failed.load(std::memory_order_relaxed)) {
        try {  // nothing may leave a team's member
          std::vector<int> inner{c};
          if (d >= 0) inner.push_back(d);
          // A pair at alpha: it guards against the bias of a neighbour
          // chosen with the cut, while the single tests carry the
          // family's level.
          const double gain =
              (known != nullptr ? known->gain(rnk, start, inner, end, plan.j_log_j)
                                : standalone_gain(rnk, start, inner, end, plan.j_log_j)) /
              static_cast<double>(inner.size());
          if (last != first) {
            const double penalty =
                table_penalty(end - start, every, m, plan.alpha).per_change * plan.factor;
            margin[static_cast<std::size_t>(j)] =
                penalty > 0.0 ? gain / penalty : std::numeric_limits<double>::infinity();
          } else {
            depth[static_cast<std::size_t>(j)] =
                holm_depth(gain, end - start, every, m, plan.factor, plan.alpha, family);
          }
        } catch (...) {
          const std::lock_guard<std::mutex> hold(error_lock);
          if (!error) error = std::current_exception();
          failed.store(true, std::memory_order_relaxed);
        }
      }
      flight.leave(bytes);
    }
  });
  if (error) std::rethrow_exception(error);
  // Holm's step-down over the single tests: the smallest p-value against
  // alpha over the family, the next against alpha over one fewer, and so
  // on to the first that fails. The chance that any cut without support
  // passes stays at most alpha, as with alpha over the family for each,
  // but once the strong changes have passed the weak ones among many are
  // held to far less (a thousand alternating one-sd changes lost about a
  // fiftieth of recall to the fixed level). In depths (the p-values'
  // places among the levels alpha / d), the j-th deepest passes while its
  // depth is at least family - j.
  std::vector<int> order;
  for (int i = 0; i < count; ++i)
    if (tested[static_cast<std::size_t>(i)]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return depth[static_cast<std::size_t>(a)] > depth[static_cast<std::size_t>(b)];
  });
  std::vector<char> single(static_cast<std::size_t>(count), 0);
  for (int j = 0; j < family; ++j) {
    const auto s = static_cast<std::size_t>(order[static_cast<std::size_t>(j)]);
    if (depth[s] < family - j) break;
    single[s] = 1;
  }
  std::vector<int> kept;
  for (int i = 0; i < count; ++i) {
    const auto s = static_cast<std::size_t>(i);
    const bool pairs = (i == 0 || margin[s + count - 1] > 1.0) && margin[s + count] > 1.0;
    const bool passes = !tested[s] || (single[s] && pairs);
    if (passes) kept.push_back(cuts[s]);
  }
  const bool dropped = static_cast<int>(kept.size()) < count;
  cuts.swap(kept);
  return dropped;
}

}  // namespace vorbr::engine

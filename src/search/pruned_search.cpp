#include "search/pruned_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "costs/chosen_cost.hpp"
#include "run/parallel.hpp"
#include "search/split_gain_bound.hpp"

namespace vorbr::engine {
namespace {

constexpr double unreachable = std::numeric_limits<double>::infinity();
using Cost = LibraryCost;
// The bound on what a cut gains is written for this cost's formula.
static_assert(std::is_same_v<Cost, PreciseEntropyCost>);
constexpr int kGroup = Cost::kGroup;
// A refined cut first tries the places this near, all at once.
constexpr int kNear = 2;
static_assert(2 * kNear + 1 <= kGroup);
// Blocks of costs kept for the next search, at most this many a boundary.
constexpr std::size_t kKeptPerBoundary = 8;
// A start is bounded against at most this many earlier starts.
constexpr int kReferences = 4;

}  // namespace

struct PrunedSearch::Members {
  std::vector<int> order;  // [r - 1]: the observation of rank r
  std::unique_ptr<Cost::Shared> shared;
  std::vector<std::unique_ptr<Cost>> cost;  // one a member
  // What the last search scored, for the next over the same boundaries (a
  // selection searches them again at another penalty, and the costs do
  // not depend on it): the boundaries, and the costs from a start to a
  // block's boundaries, keyed start << 32 | block.
  std::vector<int> pos;
  std::unordered_map<std::uint64_t, std::array<double, kGroup>> kept;
  // What a cut at a boundary may gain, for the same boundaries.
  std::unique_ptr<SplitGainBound> bound;
  // The last refinement's cuts, reach and min_size, and what it made of them.
  std::vector<int> refined_from;
  int refined_reach = -1, refined_min_size = -1;
  PenalisedAnswer refined;
};

PrunedSearch::PrunedSearch(const int* rnk, int n, int threads, Progress* progress)
    : n_(n),
      threads_(std::max(1, threads)),
      progress_(progress),
      members_(std::make_unique<Members>()) {
  Members& m = *members_;
  m.order.resize(static_cast<std::size_t>(std::max(n, 1)));
  for (int i = 1; i <= n; ++i) m.order[static_cast<std::size_t>(rnk[i] - 1)] = i;
  rnk_ = rnk;
  ready();
}

void PrunedSearch::ready() {
  Members& m = *members_;
  if (!m.shared) {
    ScoringOptions options;
    options.threads = threads_;
    m.shared = std::make_unique<Cost::Shared>(RankedSeries{n_, rnk_, m.order.data()}, options);
  }
  while (static_cast<int>(m.cost.size()) < threads_)
    m.cost.push_back(std::make_unique<Cost>(*m.shared, Walk::by_start));
}

void PrunedSearch::rest(bool tables) {
  members_->cost.clear();
  members_->bound.reset();
  if (tables) members_->shared.reset();
}

PrunedSearch::~PrunedSearch() = default;

const double* PrunedSearch::j_log_j() {
  ready();
  return members_->shared->j_log_j;
}

const int* PrunedSearch::order() const { return members_->order.data(); }

std::int64_t pruned_search_bytes(std::int64_t n, std::int64_t boundaries, int threads) {
  const int small_n = static_cast<int>(std::clamp<std::int64_t>(n, 1, INT_MAX));
  // The rank order; per boundary its position, best sum and start, an open
  // start with its block of costs and references (twice, as the list
  // grows), a job's ends and costs, the caller's
  // lists of positions, the boundaries kept, and the blocks of costs kept
  // for the next search (a hash table's node each, about 128 bytes).
  // The bound on what cuts gain has its counts besides.
  return 4 * n + Cost::shared_bytes(small_n) +
         std::max(threads, 1) * Cost::scratch_bytes(small_n, Walk::by_start) + 360 * boundaries +
         128 * static_cast<std::int64_t>(kKeptPerBoundary) * (boundaries + 1) +
         SplitGainBound::bytes(n, boundaries + 2) + 4096;
}

double PrunedSearch::cost(int start, int end) {
  ready();
  double out = 0.0;
  members_->cost[0]->costs_from(start, &end, 1, &out);
  return out;
}

std::vector<double> PrunedSearch::split_gains(const std::vector<int>& positions, int apart,
                                              int reaches) {
  ready();
  const int count = static_cast<int>(positions.size());
  std::vector<double> gain(positions.size(), 0.0);
  std::atomic<int> next{0};
  Team::run(std::min(threads_, std::max(count, 1)), [&](int worker, Team&) {
    Cost& cost = *members_->cost[static_cast<std::size_t>(worker)];
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      const int t = positions[static_cast<std::size_t>(i)];
      double best = 0.0;
      for (int r = 0, reach = apart; r < std::max(1, reaches); ++r, reach *= 2) {
        const auto below = std::lower_bound(positions.begin(), positions.end(), t - reach + 1);
        const auto above = std::upper_bound(positions.begin(), positions.end(), t + reach - 1);
        const int p = below == positions.begin() ? 0 : *std::prev(below);
        const int q = above == positions.end() ? n_ : *above;
        if (!(p < t && t < q)) continue;
        const int ends[2] = {t, q};
        double from_p[2] = {0.0, 0.0}, right = 0.0;
        cost.costs_from(p, ends, 2, from_p);
        cost.costs_from(t, &q, 1, &right);
        best = std::max(best, from_p[1] - from_p[0] - right);
      }
      gain[static_cast<std::size_t>(i)] = best;
    }
  });
  return gain;
}

std::vector<BestSplit> PrunedSearch::best_splits(const std::vector<std::pair<int, int>>& stretches,
                                                 int min_size) {
  ready();
  const int count = static_cast<int>(stretches.size());
  std::vector<BestSplit> best(stretches.size());
  if (count == 0) return best;
  std::atomic<int> next{0};
  Team::run(std::min(threads_, count), [&](int worker, Team&) {
    Cost& cost = *members_->cost[static_cast<std::size_t>(worker)];
    std::vector<int> ends;
    std::vector<double> left;
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      const auto [start, end] = stretches[static_cast<std::size_t>(i)];
      const int first = start + std::max(min_size, 1), last = end - std::max(min_size, 1);
      if (first > last) continue;
      // The costs from start to every cut and to the end, in one walk.
      ends.clear();
      for (int t = first; t <= last; ++t) ends.push_back(t);
      ends.push_back(end);
      left.assign(ends.size(), 0.0);
      cost.costs_from(start, ends.data(), static_cast<int>(ends.size()), left.data());
      const double whole = left.back();
      BestSplit& b = best[static_cast<std::size_t>(i)];
      for (int t = first; t <= last; ++t) {
        double right = 0.0;
        cost.costs_from(t, &end, 1, &right);
        const double gain = whole - left[static_cast<std::size_t>(t - first)] - right;
        if (gain > b.gain) b = BestSplit{t, gain};
      }
    }
  });
  return best;
}

std::vector<char> PrunedSearch::gains_above(const std::vector<int>& positions, int apart,
                                            int reaches, double least,
                                            const std::vector<char>& settled) {
  ready();
  const int count = static_cast<int>(positions.size());
  std::vector<char> above(positions.size(), 0);
  if (count == 0) return above;
  // Boundaries 0, the positions, n: a position's neighbours are among them.
  std::vector<int> pos{0};
  pos.insert(pos.end(), positions.begin(), positions.end());
  pos.push_back(n_);
  const Members& mem = *members_;
  const SplitGainBound bound(mem.order.data(), n_, pos, mem.shared->through.get(),
                             mem.shared->weight_exponent, mem.shared->j_log_j, threads_);
  const double over = std::nextafter(least, std::numeric_limits<double>::infinity());
  std::atomic<int> next{0};
  Team::run(std::min(threads_, count), [&](int worker, Team&) {
    Cost& cost = *members_->cost[static_cast<std::size_t>(worker)];
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      if (settled[static_cast<std::size_t>(i)]) continue;
      const int t = positions[static_cast<std::size_t>(i)];
      bool is_above = least < 0.0;
      for (int r = 0, reach = apart; r < std::max(1, reaches) && !is_above; ++r, reach *= 2) {
        const auto below = std::lower_bound(positions.begin(), positions.end(), t - reach + 1);
        const auto beyond = std::upper_bound(positions.begin(), positions.end(), t + reach - 1);
        // Indices into pos: the position itself is i + 1.
        const int c = static_cast<int>(below - positions.begin());
        const int b = static_cast<int>(beyond - positions.begin()) + 1;
        const int p = pos[static_cast<std::size_t>(c)], q = pos[static_cast<std::size_t>(b)];
        if (!(p < t && t < q)) continue;
        if (bound.pays_for(q - p)) {
          if (bound.gain_below(c, i + 1, b, least)) continue;
          if (bound.gain_above(c, i + 1, b, over)) {
            is_above = true;
            continue;
          }
        }
        const int ends[2] = {t, q};
        double from_p[2] = {0.0, 0.0}, right = 0.0;
        cost.costs_from(p, ends, 2, from_p);
        cost.costs_from(t, &q, 1, &right);
        is_above = std::max(0.0, from_p[1] - from_p[0] - right) > least;
      }
      above[static_cast<std::size_t>(i)] = is_above;
    }
  });
  return above;
}

PenalisedAnswer PrunedSearch::search(const std::vector<int>& positions, int min_size,
                                     double penalty) {
  ready();
  const int m = std::max(1, min_size);
  std::vector<int> pos{0};
  for (int p : positions)
    if (p > pos.back() && p < n_) pos.push_back(p);
  pos.push_back(n_);
  const int last = static_cast<int>(pos.size()) - 1;
  Members& mem = *members_;
  if (pos != mem.pos) {
    mem.pos = pos;
    mem.kept.clear();
    mem.bound.reset();
  }
  if (!mem.bound)
    mem.bound = std::make_unique<SplitGainBound>(
        mem.order.data(), n_, pos, mem.shared->through.get(), mem.shared->weight_exponent,
        mem.shared->j_log_j, threads_);
  const SplitGainBound& bound = *mem.bound;
  const std::size_t keep_at_most = kKeptPerBoundary * pos.size();
  auto key = [](int a, int block) {
    return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint32_t>(block);
  };
  constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

  // best[b]: least penalised cost of observations 1..pos[b], a penalty for
  // every segment (the first's taken off at the end); from[b] its last
  // segment's start.
  std::vector<double> best(pos.size(), unreachable);
  std::vector<int> from(pos.size(), 0);
  best[0] = 0.0;

  // An open start: its boundary, the position from which it may be
  // dropped (INT_MAX while it may still win), the costs from it to the
  // boundaries of the current block (NaN: not scored), those of them it is
  // known to lose at unscored, and the cost of its best way's last segment.
  struct Open {
    int a;
    int drop_from;
    int block;  // the block its costs are for (-1: none)
    unsigned loses;
    // Of those, the ones where it loses by more than a penalty, so that
    // the pruning drops it as if scored: it is behind by more than
    // `dominance` there without its penalty.
    unsigned dominated;
    double dominance;
    // The starts with the least sums at a (from[a] first), and their costs
    // to a: the references a is bounded against.
    int references;
    int reference[kReferences];
    double arrival[kReferences];
    double to[kGroup];
  };
  std::vector<Open> open{{0, INT_MAX, -1, 0u, 0u, 0.0, 0, {}, {}, {}}};
  // Sums carry the rounding of every cost and addition before them; a
  // start is dropped only when it loses by more than all of that.
  const double slack_per_cost = std::ldexp(4.0 * n_, -49);
  constexpr double eps = std::numeric_limits<double>::epsilon();

  // A start a whose best way ends with a segment from r = from[a] loses
  // at b to r (or to what beats r) without being scored when a cut at a
  // gains less than a penalty on the stretch from r to b: its sum
  // best[a] + C(a, b) is best[r] + C(r, b) + (best[a] - best[r] - C(r, a))
  // less that gain, and the bracket is a's penalty. In a segment without
  // a change that holds for nearly every start, which the pruning keeps
  // open to the segment's end.
  auto run_jobs = [&](std::size_t jobs, const auto& job) {
    if (jobs > 1 && threads_ > 1) {
      std::atomic<std::size_t> next{0};
      Team::run(std::min<int>(threads_, static_cast<int>(jobs)), [&](int worker, Team&) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs;)
          job(i, *members_->cost[static_cast<std::size_t>(worker)]);
      });
    } else {
      for (std::size_t i = 0; i < jobs; ++i) job(i, *members_->cost[0]);
    }
  };
  struct Job {
    std::size_t open;       // index into open
    std::vector<int> ends;  // indices into pos, ascending
    std::vector<double> out;
  };
  std::vector<Job> jobs;
  // The costs of the starts the block's boundaries will open, from each
  // to the later boundaries of the block: scored with the open starts at
  // the block's first boundary, by one team, where otherwise each would
  // be a team of one at the boundary after its own. Only the ends a new
  // start scores without a bound (short stretches) are scored ahead.
  std::array<std::array<double, kGroup>, kGroup> coming{};
  int coming_block = -1;

  for (int b = 1; b <= last; ++b) {
    if (progress_ != nullptr) {
      report(progress_, Phase::searching, b, last);
      progress_->stop_here();
    }
    const int block = (b - 1) / kGroup;
    const int block_first = block * kGroup + 1;
    const int block_count = std::min(kGroup, last - block_first + 1);
    const int block_last = block_first + block_count - 1;
    const int k = b - block_first;
    std::erase_if(open, [&](const Open& o) { return o.drop_from <= pos[b]; });
    for (Open& o : open) {
      if (o.block == block) continue;
      o.block = block;
      o.loses = 0;
      o.dominated = 0;
      std::fill(std::begin(o.to), std::end(o.to), unknown);
      if (const auto hit = mem.kept.find(key(o.a, block)); hit != mem.kept.end())
        std::copy(hit->second.begin(), hit->second.end(), o.to);
    }

    // Which starts must be scored at the boundaries of this block from b
    // on: those not known to lose.
    jobs.clear();
    {
      std::vector<std::size_t> undecided;
      for (std::size_t i = 0; i < open.size(); ++i)
        if (std::isnan(open[i].to[k]) && !(open[i].loses >> k & 1u)) undecided.push_back(i);
      // The start that won at the last boundary reached.
      int winner = -1;
      for (int c = b - 1; c > 0 && winner < 0; --c)
        if (!std::isinf(best[static_cast<std::size_t>(c)]))
          winner = from[static_cast<std::size_t>(c)];
      // At the block's first boundary, the starts its later boundaries
      // will open (a boundary opens one when it is reachable and leaves
      // room for a last segment; one that does not only wastes the work).
      std::vector<int> ahead_of;  // boundaries
      if (k == 0) {
        coming_block = block;
        for (int c = 0; c < kGroup; ++c) coming[static_cast<std::size_t>(c)].fill(unknown);
        for (int a = block_first; a < block_last; ++a)
          if (a < last && pos[a] >= m && n_ - pos[a] >= m) ahead_of.push_back(a);
      }
      std::vector<Job> need(undecided.size());
      // Each start decided and scored by one member: one team a boundary.
      run_jobs(undecided.size() + ahead_of.size(), [&](std::size_t u, Cost& cost) {
        if (u >= undecided.size()) {
          const int a = ahead_of[u - undecided.size()];
          double* to = coming[static_cast<std::size_t>(a - block_first)].data();
          if (const auto hit = mem.kept.find(key(a, block)); hit != mem.kept.end())
            std::copy(hit->second.begin(), hit->second.end(), to);
          int at[kGroup];
          int ends[kGroup];
          int count = 0;
          for (int e = a + 1; e <= block_last; ++e)
            if (std::isnan(to[e - block_first]) &&
                !(pos[e] - pos[a] >= m && bound.pays_for(pos[e] - pos[a]))) {
              ends[count] = e;
              at[count++] = pos[static_cast<std::size_t>(e)];
            }
          if (count == 0) return;
          double out[kGroup];
          cost.costs_from(pos[static_cast<std::size_t>(a)], at, count, out);
          for (int i = 0; i < count; ++i) to[ends[i] - block_first] = out[i];
          return;
        }
        Open& o = open[undecided[u]];
        need[u].open = undecided[u];
        // What a is ahead of each reference r without the gain of its cut:
        // best[a] - best[r] - C(r, a), a's penalty when r = from[a].
        double ahead[kReferences], margin[kReferences];
        for (int i = 0; i < o.references; ++i) {
          const auto r = static_cast<std::size_t>(o.reference[i]);
          const auto a = static_cast<std::size_t>(o.a);
          ahead[i] = best[a] - best[r] - o.arrival[i];
          margin[i] =
              2.0 * slack_per_cost +
              64 * eps * (std::fabs(best[a]) + std::fabs(best[r]) + std::fabs(o.arrival[i]) + 1.0);
        }
        // Against the last winner w after a: a's sum at e is behind =
        // best[a] + C(a, w) - best[w] above w's, plus what a cut at w
        // gains on a's stretch to e. Where C(a, w) was never scored,
        // behind is at least minus a penalty, since best[w] is at most
        // a's sum at w (a scored there, or shown to lose there).
        const int w = winner;
        double behind = 0.0, behind_margin = 0.0;
        bool behind_known = false;
        if (w > o.a) {
          double to_w = std::numeric_limits<double>::quiet_NaN();
          const int w_block = (w - 1) / kGroup;
          if (w_block == block) {
            to_w = o.to[w - block_first];
          } else if (const auto hit = mem.kept.find(key(o.a, w_block)); hit != mem.kept.end()) {
            to_w = hit->second[static_cast<std::size_t>(w - (w_block * kGroup + 1))];
          }
          const auto a = static_cast<std::size_t>(o.a), ww = static_cast<std::size_t>(w);
          if (!std::isnan(to_w)) {
            behind = best[a] + to_w - best[ww];
            behind_margin =
                2.0 * slack_per_cost +
                64 * eps * (std::fabs(best[a]) + std::fabs(to_w) + std::fabs(best[ww]) + 1.0);
            behind_known = true;
          } else if (pos[ww] - pos[a] >= m) {
            behind = -penalty;
            behind_margin = 3.0 * slack_per_cost +
                            256 * eps * (std::fabs(best[a]) + std::fabs(best[ww]) + penalty + 1.0);
            behind_known = true;
          }
        }
        // What a dominated start's sum is shown to lose by, beyond the
        // roundings the loss is made of: at least the slack of the drop.
        const double dominance =
            4.0 * slack_per_cost +
            256 * eps *
                (std::fabs(best[static_cast<std::size_t>(o.a)]) +
                 (w > 0 ? std::fabs(best[static_cast<std::size_t>(w)]) : 0.0) + penalty + 1.0);
        for (int j = k; j < block_count; ++j) {
          const int e = block_first + j;
          if (e <= o.a || !std::isnan(o.to[j]) || (o.loses >> j & 1u)) continue;
          bool loses = false;
          if (pos[e] - pos[o.a] >= m && bound.pays_for(pos[e] - pos[o.a])) {
            // Once what a is behind w at e is more than a penalty, a's
            // sum less its penalty loses too, by more than the margin
            // below, and the pruning drops a for good as if it were
            // scored. Otherwise a start that only loses would stay open
            // and be bounded at every boundary after (with many changes,
            // a hundred starts a boundary, never dropped).
            if (behind_known && pos[e] - pos[w] >= m && w < e) {
              const double loss = behind_margin - behind;
              const double drop = loss + penalty + behind_margin + dominance;
              const double gain = bound.gain_at_least(o.a, w, e, drop);
              loses = gain >= loss;
              if (gain >= drop) {
                // The least margin shown, should another turn of the
                // block have shown one too.
                o.dominance = o.dominated == 0u ? dominance : std::min(o.dominance, dominance);
                o.dominated |= 1u << j;
              }
            }
            for (int i = 0; i < o.references && !loses; ++i)
              loses = ahead[i] > margin[i] &&
                      bound.gain_below(o.reference[i], o.a, e, ahead[i] - margin[i]);
          }
          if (loses) {
            o.loses |= 1u << j;
            continue;
          }
          need[u].ends.push_back(e);
        }
        Job& job = need[u];
        if (job.ends.empty()) return;
        std::vector<int> at;
        for (int e : job.ends) at.push_back(pos[static_cast<std::size_t>(e)]);
        job.out.resize(at.size());
        cost.costs_from(pos[static_cast<std::size_t>(o.a)], at.data(), static_cast<int>(at.size()),
                        job.out.data());
      });
      for (Job& j : need)
        if (!j.ends.empty()) jobs.push_back(std::move(j));
    }
    for (const Job& job : jobs) {
      Open& o = open[job.open];
      for (std::size_t i = 0; i < job.ends.size(); ++i)
        o.to[job.ends[i] - block_first] = job.out[i];
      // Kept as soon as scored: a start dropped within the block is often
      // met again by the next search, at a lower penalty.
      if (const auto hit = mem.kept.find(key(o.a, block)); hit != mem.kept.end())
        hit->second = std::to_array(o.to);
      else if (mem.kept.size() < keep_at_most)
        mem.kept.emplace(key(o.a, block), std::to_array(o.to));
    }
    double least = unreachable;
    int at = 0;
    // The starts with the least sums here, least first, and their costs to b.
    int leaders = 0;
    int leader[kReferences];
    double leader_sum[kReferences], leader_cost[kReferences];
    for (const Open& o : open) {
      if (pos[b] - pos[o.a] < m || std::isnan(o.to[k])) continue;
      const double sum = best[o.a] + o.to[k] + penalty;
      if (sum < least) {
        least = sum;
        at = o.a;
      }
      int i = leaders < kReferences ? leaders++ : kReferences;
      if (i == kReferences && !(sum < leader_sum[kReferences - 1])) continue;
      if (i == kReferences) i = kReferences - 1;
      for (; i > 0 && sum < leader_sum[i - 1]; --i) {
        leader[i] = leader[i - 1];
        leader_sum[i] = leader_sum[i - 1];
        leader_cost[i] = leader_cost[i - 1];
      }
      leader[i] = o.a;
      leader_sum[i] = sum;
      leader_cost[i] = o.to[k];
    }
    best[b] = least;
    from[b] = at;
    if (std::isinf(least)) continue;
    const double slack =
        slack_per_cost + 64 * std::numeric_limits<double>::epsilon() * (std::fabs(least) + 1.0);
    for (Open& o : open)
      if (o.drop_from == INT_MAX && pos[b] - pos[o.a] >= m &&
          (std::isnan(o.to[k]) ? (o.dominated >> k & 1u) && o.dominance > slack + slack_per_cost
                               : best[o.a] + o.to[k] > least + slack))
        o.drop_from = pos[b] + m;
    if (b < last && n_ - pos[b] >= m) {
      Open o{b, INT_MAX, -1, 0u, 0u, 0.0, leaders, {}, {}, {}};
      std::copy(leader, leader + leaders, o.reference);
      std::copy(leader_cost, leader_cost + leaders, o.arrival);
      if (coming_block == block && b < block_last) {
        const auto& to = coming[static_cast<std::size_t>(b - block_first)];
        o.block = block;
        std::copy(to.begin(), to.end(), o.to);
        if (std::any_of(to.begin(), to.end(), [](double c) { return !std::isnan(c); })) {
          if (const auto hit = mem.kept.find(key(b, block)); hit != mem.kept.end())
            hit->second = to;
          else if (mem.kept.size() < keep_at_most)
            mem.kept.emplace(key(b, block), to);
        }
      }
      open.push_back(o);
    }
  }

  PenalisedAnswer answer;
  if (std::isinf(best[static_cast<std::size_t>(last)])) return answer;
  answer.found = true;
  for (int b = from[static_cast<std::size_t>(last)]; b > 0; b = from[static_cast<std::size_t>(b)])
    answer.cuts.push_back(pos[static_cast<std::size_t>(b)]);
  std::reverse(answer.cuts.begin(), answer.cuts.end());
  const double segments = static_cast<double>(answer.cuts.size() + 1);
  answer.cost = best[static_cast<std::size_t>(last)] - segments * penalty;
  return answer;
}

void PrunedSearch::refine(PenalisedAnswer& answer, int min_size, int reach) {
  ready();
  const int m = std::max(1, min_size);
  std::vector<int>& cuts = answer.cuts;
  const int count = static_cast<int>(cuts.size());
  if (count == 0 || reach < 1) return;
  // The same cuts as the last time (a selection's next round often finds
  // them again): the same places.
  Members& mem = *members_;
  if (cuts == mem.refined_from && reach == mem.refined_reach && m == mem.refined_min_size) {
    answer.cuts = mem.refined.cuts;
    answer.cost = mem.refined.cost;
    return;
  }
  mem.refined_from = cuts;
  mem.refined_reach = -1;  // until this one is done
  // Cut i between its neighbours: the place with the least cost of the two
  // segments it closes, the nearest to where it stands on ties. Even and
  // odd cuts take turns, so that each moves with its neighbours held. A
  // cut that stood still between the same neighbours stands again: its
  // place depends on nothing else.
  const auto size = static_cast<std::size_t>(count);
  std::vector<char> moved(size, 0), stood(size, 0);
  std::vector<int> held_before(size, -1), held_after(size, -1);
  // A cut's places within kNear first, their stretches (the left ones in
  // one pass, each right one a pass of its own) shared out among the team
  // with those of the other cuts of its turn; then on step by step while
  // the best is at the edge and the sum falls.
  struct Near {
    int before, after, lo, hi, near_lo, places;
    double left[2 * kNear + 1], right[2 * kNear + 1];
  };
  std::vector<Near> near(size);
  std::vector<int> turn;
  struct Stretch {
    int cut;
    int g;  // -1: the left stretches; else the right one from place g
  };
  std::vector<Stretch> stretches;
  auto score_near = [&](const Stretch& st, Cost& cost) {
    Near& c = near[static_cast<std::size_t>(st.cut)];
    if (st.g < 0) {
      int ends[2 * kNear + 1];
      for (int g = 0; g < c.places; ++g) ends[g] = c.near_lo + g;
      cost.costs_from(c.before, ends, c.places, c.left);
    } else {
      int after = c.after;
      cost.costs_from(c.near_lo + st.g, &after, 1, &c.right[st.g]);
    }
  };
  auto place = [&](int i, Cost& cost) {
    const auto u = static_cast<std::size_t>(i);
    const Near& c = near[u];
    const int before = c.before, after = c.after, lo = c.lo, hi = c.hi, here = cuts[u];
    auto sum_at = [&](int t) {
      double l = 0.0, r = 0.0;
      cost.costs_from(before, &t, 1, &l);
      cost.costs_from(t, &after, 1, &r);
      return l + r;
    };
    const int near_lo = c.near_lo, near_hi = c.near_lo + c.places - 1;
    int best_t = here;
    double best_sum = unreachable;
    for (int g = 0; g < c.places; ++g) {
      const double sum = c.left[g] + c.right[g];
      const int t = near_lo + g;
      if (sum < best_sum || (sum == best_sum && std::abs(t - here) < std::abs(best_t - here))) {
        best_sum = sum;
        best_t = t;
      }
    }
    for (int step : {-1, 1}) {
      if (best_t != (step < 0 ? near_lo : near_hi)) continue;
      for (int t = best_t + step; t >= lo && t <= hi; t += step) {
        const double sum = sum_at(t);
        if (!(sum < best_sum)) break;
        best_sum = sum;
        best_t = t;
      }
    }
    moved[u] = best_t != here;
    stood[u] = best_t == here;
    held_before[u] = before;
    held_after[u] = after;
    cuts[u] = best_t;
  };
  for (int pass = 0; pass < 4; ++pass) {
    bool any = false;
    for (int parity = 0; parity < 2; ++parity) {
      if (progress_ != nullptr) progress_->stop_here();
      turn.clear();
      stretches.clear();
      for (int i = parity; i < count; i += 2) {
        const auto u = static_cast<std::size_t>(i);
        const int before = i == 0 ? 0 : cuts[u - 1];
        const int after = i + 1 == count ? n_ : cuts[u + 1];
        const int here = cuts[u];
        if (stood[u] && held_before[u] == before && held_after[u] == after) {
          moved[u] = 0;
          continue;
        }
        stood[u] = 0;
        const int lo = std::max(here - reach, before + m), hi = std::min(here + reach, after - m);
        if (lo > hi) continue;
        Near& c = near[u];
        c.before = before;
        c.after = after;
        c.lo = lo;
        c.hi = hi;
        c.near_lo = std::max(lo, std::min(here, hi) - kNear);
        c.places = std::min(hi, std::max(here, lo) + kNear) - c.near_lo + 1;
        turn.push_back(i);
        stretches.push_back({i, -1});
        for (int g = 0; g < c.places; ++g) stretches.push_back({i, g});
      }
      std::atomic<std::size_t> next_stretch{0};
      Team::run(std::min<int>(threads_, std::max<int>(static_cast<int>(stretches.size()), 1)),
                [&](int worker, Team&) {
                  Cost& cost = *members_->cost[static_cast<std::size_t>(worker)];
                  for (std::size_t j; (j = next_stretch.fetch_add(1, std::memory_order_relaxed)) <
                                      stretches.size();)
                    score_near(stretches[j], cost);
                });
      const int turns = static_cast<int>(turn.size());
      std::atomic<int> next{0};
      Team::run(std::min(threads_, std::max(turns, 1)), [&](int worker, Team&) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < turns;)
          place(turn[static_cast<std::size_t>(j)],
                *members_->cost[static_cast<std::size_t>(worker)]);
      });
      for (int i = parity; i < count; i += 2) any = any || moved[static_cast<std::size_t>(i)];
    }
    if (!any) break;
  }
  // The segments' costs again, for the criterion: scored by a team, summed
  // in order.
  std::vector<double> segment(size + 1, 0.0);
  std::atomic<int> next{0};
  Team::run(std::min(threads_, count + 1), [&](int worker, Team&) {
    Cost& cost = *members_->cost[static_cast<std::size_t>(worker)];
    for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) <= count;) {
      const int start = j == 0 ? 0 : cuts[static_cast<std::size_t>(j - 1)];
      int end = j == count ? n_ : cuts[static_cast<std::size_t>(j)];
      cost.costs_from(start, &end, 1, &segment[static_cast<std::size_t>(j)]);
    }
  });
  double total = 0.0;
  for (std::size_t j = 0; j < size; ++j) total += segment[j];
  answer.cost = total + segment[size];
  mem.refined = answer;
  mem.refined_reach = reach;
  mem.refined_min_size = m;
}

}  // namespace vorbr::engine

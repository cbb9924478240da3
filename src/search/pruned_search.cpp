#include "search/pruned_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_map>

#include "costs/chosen_cost.hpp"
#include "run/parallel.hpp"

namespace vorbr::engine {
namespace {

constexpr double unreachable = std::numeric_limits<double>::infinity();
using Cost = LibraryCost;
constexpr int kGroup = Cost::kGroup;
// A refined cut first tries the places this near, all at once.
constexpr int kNear = 2;
static_assert(2 * kNear + 1 <= kGroup);
// Blocks of costs kept for the next search, at most this many a boundary.
constexpr std::size_t kKeptPerBoundary = 8;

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
  ScoringOptions options;
  options.threads = threads_;
  m.shared = std::make_unique<Cost::Shared>(RankedSeries{n, rnk, m.order.data()}, options);
  for (int t = 0; t < threads_; ++t)
    m.cost.push_back(std::make_unique<Cost>(*m.shared, Walk::by_start));
}

PrunedSearch::~PrunedSearch() = default;

std::int64_t pruned_search_bytes(std::int64_t n, std::int64_t boundaries, int threads) {
  const int small_n = static_cast<int>(std::clamp<std::int64_t>(n, 1, INT_MAX));
  // The rank order; per boundary its position, best sum and start, an open
  // start with its block of costs (twice, as the list grows), the caller's
  // lists of positions, the boundaries kept, and the blocks of costs kept
  // for the next search (a hash table's node each, about 128 bytes).
  return 4 * n + Cost::shared_bytes(small_n) +
         std::max(threads, 1) * Cost::scratch_bytes(small_n, Walk::by_start) + 260 * boundaries +
         128 * static_cast<std::int64_t>(kKeptPerBoundary) * (boundaries + 1) + 4096;
}

double PrunedSearch::cost(int start, int end) {
  double out = 0.0;
  members_->cost[0]->costs_from(start, &end, 1, &out);
  return out;
}

std::vector<double> PrunedSearch::split_gains(const std::vector<int>& positions, int apart,
                                              int reaches) {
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

PenalisedAnswer PrunedSearch::search(const std::vector<int>& positions, int min_size,
                                     double penalty) {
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
  }
  const std::size_t keep_at_most = kKeptPerBoundary * pos.size();
  auto key = [](int a, int block) {
    return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint32_t>(block);
  };

  // best[b]: least penalised cost of observations 1..pos[b], a penalty for
  // every segment (the first's taken off at the end); from[b] its last
  // segment's start.
  std::vector<double> best(pos.size(), unreachable);
  std::vector<int> from(pos.size(), 0);
  best[0] = 0.0;

  // An open start: its boundary, the position from which it may be
  // dropped (INT_MAX while it may still win), and the costs from it to
  // the boundaries of the current block.
  struct Open {
    int a;
    int drop_from;
    int block;  // the block its costs are for (-1: none)
    double to[kGroup];
  };
  std::vector<Open> open{{0, INT_MAX, -1, {}}};
  std::vector<std::size_t> stale;
  // Sums carry the rounding of every cost and addition before them; a
  // start is dropped only when it loses by more than all of that.
  const double slack_per_cost = std::ldexp(4.0 * n_, -49);

  for (int b = 1; b <= last; ++b) {
    if (progress_ != nullptr) {
      report(progress_, Phase::searching, b, last);
      progress_->stop_here();
    }
    const int block = (b - 1) / kGroup;
    const int block_first = block * kGroup + 1;
    const int block_count = std::min(kGroup, last - block_first + 1);
    std::erase_if(open, [&](const Open& o) { return o.drop_from <= pos[b]; });
    stale.clear();
    for (std::size_t i = 0; i < open.size(); ++i) {
      Open& o = open[i];
      if (o.block == block) continue;
      if (const auto hit = mem.kept.find(key(o.a, block)); hit != mem.kept.end()) {
        std::copy(hit->second.begin(), hit->second.end(), o.to);
        o.block = block;
      } else {
        stale.push_back(i);
      }
    }
    auto score = [&](std::size_t i, Cost& cost) {
      Open& o = open[stale[i]];
      const int first = std::max(block_first, o.a + 1);
      const int count = block_first + block_count - first;
      cost.costs_from(pos[o.a], &pos[first], count, o.to + (first - block_first));
      o.block = block;
    };
    if (stale.size() > 1 && threads_ > 1) {
      std::atomic<std::size_t> next{0};
      Team::run(std::min<int>(threads_, static_cast<int>(stale.size())), [&](int worker, Team&) {
        for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < stale.size();)
          score(i, *members_->cost[static_cast<std::size_t>(worker)]);
      });
    } else {
      for (std::size_t i = 0; i < stale.size(); ++i) score(i, *members_->cost[0]);
    }
    for (std::size_t i : stale) {
      if (mem.kept.size() >= keep_at_most) break;
      mem.kept.emplace(key(open[i].a, block), std::to_array(open[i].to));
    }

    const int k = b - block_first;
    double least = unreachable;
    int at = 0;
    for (const Open& o : open) {
      if (pos[b] - pos[o.a] < m) continue;
      const double sum = best[o.a] + o.to[k] + penalty;
      if (sum < least) {
        least = sum;
        at = o.a;
      }
    }
    best[b] = least;
    from[b] = at;
    if (std::isinf(least)) continue;
    const double slack =
        slack_per_cost + 64 * std::numeric_limits<double>::epsilon() * (std::fabs(least) + 1.0);
    for (Open& o : open)
      if (o.drop_from == INT_MAX && pos[b] - pos[o.a] >= m && best[o.a] + o.to[k] > least + slack)
        o.drop_from = pos[b] + m;
    if (b < last && n_ - pos[b] >= m) open.push_back({b, INT_MAX, -1, {}});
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
  auto place = [&](int i, Cost& cost) {
    const auto u = static_cast<std::size_t>(i);
    const int before = i == 0 ? 0 : cuts[u - 1];
    const int after = i + 1 == count ? n_ : cuts[u + 1];
    const int here = cuts[u];
    if (stood[u] && held_before[u] == before && held_after[u] == after) {
      moved[u] = 0;
      return;
    }
    stood[u] = 0;
    const int lo = std::max(here - reach, before + m), hi = std::min(here + reach, after - m);
    if (lo > hi) return;
    // The places within kNear first (one pass of the left stretches), then
    // on step by step while the best is at the edge and the sum falls: a
    // stretch with another start costs a pass of its own.
    auto sum_at = [&](int t) {
      double l = 0.0, r = 0.0;
      cost.costs_from(before, &t, 1, &l);
      cost.costs_from(t, &after, 1, &r);
      return l + r;
    };
    const int near_lo = std::max(lo, std::min(here, hi) - kNear);
    const int near_hi = std::min(hi, std::max(here, lo) + kNear);
    const int places = near_hi - near_lo + 1;
    int ends[2 * kNear + 1];
    double left[2 * kNear + 1];
    for (int g = 0; g < places; ++g) ends[g] = near_lo + g;
    cost.costs_from(before, ends, places, left);
    int best_t = here;
    double best_sum = unreachable;
    for (int g = 0; g < places; ++g) {
      double right = 0.0;
      cost.costs_from(ends[g], &after, 1, &right);
      const double sum = left[g] + right;
      const int t = ends[g];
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
      const int turns = (count - parity + 1) / 2;
      std::atomic<int> next{0};
      Team::run(std::min(threads_, std::max(turns, 1)), [&](int worker, Team&) {
        for (int j; (j = next.fetch_add(1, std::memory_order_relaxed)) < turns;)
          place(parity + 2 * j, *members_->cost[static_cast<std::size_t>(worker)]);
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

#include "candidates/screen.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <type_traits>

#include "run/parallel.hpp"
#include "run/progress.hpp"
#include "sort/radix_sort.hpp"

namespace vorbr::engine {
namespace {

// Added to the threshold's square. On change-free series of 10^5 a scale
// then puts a few to a dozen positions above it; lower offsets add
// positions (and search time) but hardly any change found
// (bench/accuracy.cpp --only many).
constexpr double kEveryScaleOffset = 0.5;
// The same for the rank sums' level, on the scale of a normal tail. At -6
// the recall of 1000 one-sd changes in 10^5 rose from 0.77 to 0.79 only,
// while a change-free series gave 250 positions in place of 60 to 80: each
// is a start the search carries along a long segment.
constexpr double kRankSumOffset = -1.0;

// sqrt(a b / (a + b)) * D, where D = gap / (a b) is the distance between
// the two empirical distribution functions. One formula for every path so
// that they agree to the bit.
double scaled(std::int64_t gap, std::int64_t a, std::int64_t b) {
  const double ab = static_cast<double>(a) * static_cast<double>(b);
  return std::sqrt(ab / static_cast<double>(a + b)) * (static_cast<double>(gap) / ab);
}

// v[r] = (#left window with rank <= r) - (#right window with rank <= r)
// for full windows of w observations each side of t, and the largest |v|.
// Each rank holds +1 (left window), -1 (right window) or 0; leaves are
// blocks of kBlock consecutive ranks, rescanned when one of their ranks
// changes, and inner nodes combine the blocks' sums and largest and
// smallest prefix sums. Between two runs every rank is back at 0. Only
// the order of the observations within the windows matters, so a run over
// a chunk of positions works on the ranks among the chunk's observations
// alone, which keeps its storage small enough to stay in cache.
class WindowGap {
 public:
  // Short leaves: a leaf's rescan is one chain of adds, so eight ranks
  // (one level more) beat sixteen.
  static constexpr int kBlock = 8;
  // The nodes of the top slide() leaves to settle(): a settle costs about
  // as much as the levels a few slides leave out.
  static constexpr int kTop = 32;

  explicit WindowGap(int n) {
    const int blocks = (n + kBlock - 1) / kBlock;
    leaves_ = 1;
    while (leaves_ < blocks) leaves_ *= 2;
    member_.assign(static_cast<std::size_t>(leaves_) * kBlock + 1, 0);
    last_of_value_.assign(member_.size(), 1);
    node_.assign(2 * static_cast<std::size_t>(leaves_), Node{});
    top_ = std::min(leaves_, kTop);
  }

  // Whether rank r (1..n) is the last of its value; v is compared only
  // there, so that tied observations count as equal whatever their order.
  std::uint8_t* last_of_value() { return last_of_value_.data(); }

  // Windows around t, in O(w log n); rank[i - first] is the rank of
  // observation i.
  void start(int t, int w, const int* rank, int first) {
    t_ = t;
    w_ = w;
    rank_ = rank;
    first_ = first;
    // Both windows' ranks first, then every node once from the leaves up:
    // a path from each of the 2 w ranks would cost far more.
    for (int i = t - w; i < t; ++i) member_[static_cast<std::size_t>(rank_of(i))] = 1;
    for (int i = t; i < t + w; ++i) member_[static_cast<std::size_t>(rank_of(i))] = -1;
    for (int b = 0; b < leaves_; ++b) node_[static_cast<std::size_t>(leaves_ + b)] = leaf(b);
    for (int k = leaves_ - 1; k >= 1; --k) combine(static_cast<std::size_t>(k));
  }
  // Windows around t + 1: observation t joins the left window, t - w
  // leaves it, t + w joins the right one. The three leaves' paths to the
  // root are walked together, a level at a time, so that their chains of
  // combines overlap instead of waiting on each other; where paths meet,
  // the node is combined again from the same finished children. The short
  // loops here and in leaf() are unrolled by request, as -O2 would not.
  void advance() {
    std::size_t k[3];
    touch(k);
    for (int level = leaves_; level > 1; level /= 2)
#pragma GCC unroll 3
      for (int j = 0; j < 3; ++j) combine(k[j] /= 2);
  }
  // The same move, bringing up to date only the nodes below the top
  // kTop: the tree's top is stale until settle(). Several slides then
  // cost their leaves' lower paths and one pass over the top.
  void slide() {
    std::size_t k[3];
    touch(k);
    for (int level = leaves_; level > top_; level /= 2)
#pragma GCC unroll 3
      for (int j = 0; j < 3; ++j) combine(k[j] /= 2);
  }
  // advance() (or slide()) on two trees of one size at once: their six
  // paths do not depend on each other, so one thread keeps both chains of
  // combines in flight, where one tree alone waits on each level's loads.
  static void move_pair(WindowGap& a, bool a_slides, WindowGap& b, bool b_slides) {
    std::size_t ka[3], kb[3];
    a.touch(ka);
    b.touch(kb);
    const int stop_a = a_slides ? a.top_ : 1, stop_b = b_slides ? b.top_ : 1;
    for (int level = a.leaves_; level > std::min(stop_a, stop_b); level /= 2) {
      if (level > stop_a)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) a.combine(ka[j] /= 2);
      if (level > stop_b)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j) b.combine(kb[j] /= 2);
    }
  }
  // The top brought up to date after slides.
  void settle() {
    for (int k = top_ - 1; k >= 1; --k) combine(static_cast<std::size_t>(k));
  }
  // Every rank back to 0, ready for the next start (which builds every
  // node afresh).
  void stop() {
    for (int i = t_ - w_; i < t_ + w_; ++i) member_[static_cast<std::size_t>(rank_of(i))] = 0;
  }
  // The last rank ends its value and v is 0 there, so both are >= 0.
  std::int64_t largest() const { return std::max(node_[1].hi, -node_[1].lo); }

 private:
  struct Node {
    std::int32_t sum = 0, hi = 0, lo = 0;
  };

  // Far below any sum (at most 2 w in size): no comparable point.
  static constexpr std::int32_t kNone = 1 << 29;

  Node leaf(int block) const {
    const std::size_t at = static_cast<std::size_t>(block) * kBlock + 1;
    const std::int8_t* m = &member_[at];
    const std::uint8_t* last = &last_of_value_[at];
    std::int32_t sum = 0, hi = -kNone, lo = kNone;
#pragma GCC unroll 8
    for (int k = 0; k < kBlock; ++k) {
      sum += m[k];
      hi = std::max(hi, last[k] ? sum : hi);
      lo = std::min(lo, last[k] ? sum : lo);
    }
    return {sum, hi, lo};
  }

  // A move's three ranks and their leaves; k: the leaves' nodes.
  void touch(std::size_t (&k)[3]) {
    const int ranks[3] = {rank_of(t_), rank_of(t_ - w_), rank_of(t_ + w_)};
    const std::int8_t values[3] = {1, 0, -1};
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) member_[static_cast<std::size_t>(ranks[j])] = values[j];
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
      const int block = (ranks[j] - 1) / kBlock;
      k[j] = static_cast<std::size_t>(leaves_) + static_cast<std::size_t>(block);
      node_[k[j]] = leaf(block);
    }
    ++t_;
  }

  void combine(std::size_t k) {
    const Node& l = node_[2 * k];
    const Node& r = node_[2 * k + 1];
    node_[k] = {l.sum + r.sum, std::max(l.hi, l.sum + r.hi), std::min(l.lo, l.sum + r.lo)};
  }

  int rank_of(int i) const { return rank_[i - first_]; }

  int leaves_ = 1;
  int t_ = 0, w_ = 1;
  const int* rank_ = nullptr;
  int first_ = 0;
  std::vector<std::int8_t> member_;  // [rank], rank 1..n, padded with zeros
  std::vector<std::uint8_t> last_of_value_;
  std::vector<Node> node_;
  int top_ = 1;  // nodes 1..top_ - 1 are the top slide() leaves stale
};

// Positions t in [from, to] whose windows lie within observations
// [lo, hi]: one walk over those observations in rank order per position,
// O(hi - lo) each. Used where the windows are clipped by an end.
// by_rank holds at least hi - lo + 1 entries (taken before any thread
// starts: nothing may throw inside the team).
void clipped_statistic(const int* rnk, const double* x, int n, int w, int from, int to, int lo,
                       int hi, double* stat, std::vector<int>& by_rank) {
  if (from > to) return;
  by_rank.resize(static_cast<std::size_t>(hi - lo + 1));
  for (int i = lo; i <= hi; ++i) by_rank[static_cast<std::size_t>(i - lo)] = i;
  if (rnk != nullptr)
    std::sort(by_rank.begin(), by_rank.end(), [&](int i, int j) { return rnk[i] < rnk[j]; });
  else  // by value; the order within ties does not matter (see above)
    std::sort(by_rank.begin(), by_rank.end(),
              [&](int i, int j) { return x[i - 1] < x[j - 1] || (x[i - 1] == x[j - 1] && i < j); });
  // One loop for each case, so that the plain one tests nothing per step.
  auto walk = [&](auto by_value) {
    for (int t = from; t <= to; ++t) {
      const std::int64_t a = std::min(w, t - 1), b = std::min(w, n - t + 1);
      std::int64_t i = 0, j = 0, gap = 0;
      for (std::size_t k = 0; k < by_rank.size(); ++k) {
        const int obs = by_rank[k];
        if (obs >= t - a && obs < t)
          ++i;
        else if (obs >= t && obs < t + b)
          ++j;
        // Compare only after the last observation of each value.
        if constexpr (decltype(by_value)::value)
          if (k + 1 < by_rank.size() && x[obs - 1] == x[by_rank[k + 1] - 1]) continue;
        gap = std::max(gap, std::abs(i * b - j * a));
      }
      stat[t] = scaled(gap, a, b);
    }
  };
  if (x != nullptr)
    walk(std::true_type{});
  else
    walk(std::false_type{});
}

// Positions at least `gap` apart, strongest first, at most `limit`: the
// strongest available position is kept and its neighbours within gap
// become unavailable. Blocks of `gap` positions remember their strongest
// available one, so each choice costs O(n / gap + gap log k). The blocks'
// first strongest, a pass over every position, are found on `threads`.
std::vector<int> peaks(const double* stat, int lo, int hi, int gap, int limit, int threads) {
  std::vector<int> kept;
  std::set<int> taken;
  const int blocks = (hi - lo) / gap + 1;
  std::vector<int> best(static_cast<std::size_t>(blocks), 0);  // 0: none left
  auto near_taken = [&](int t) {
    const auto next = taken.lower_bound(t);
    if (next != taken.end() && *next - t < gap) return true;
    return next != taken.begin() && t - *std::prev(next) < gap;
  };
  auto refresh = [&](int b) {
    int top = 0;
    const int first = lo + b * gap, last = std::min(hi, first + gap - 1);
    for (int t = first; t <= last; ++t)
      if (stat[t] > 0 && (top == 0 || stat[t] > stat[top]) && !near_taken(t)) top = t;
    best[static_cast<std::size_t>(b)] = top;
  };
  // Nothing is taken yet, so the blocks are independent.
  share_out(threads, 0, blocks - 1, std::max<std::int64_t>(1, kPassShare / gap),
            [&](std::int64_t from, std::int64_t to) {
              for (std::int64_t b = from; b <= to; ++b) refresh(static_cast<int>(b));
            });
  while (static_cast<int>(kept.size()) < limit) {
    int top = 0;
    for (int t : best)  // blocks ascend, so ties go to the earliest position
      if (t != 0 && (top == 0 || stat[t] > stat[top])) top = t;
    if (top == 0) break;
    kept.push_back(top);
    taken.insert(top);
    const int b = (top - lo) / gap;
    for (int c = std::max(0, b - 1); c <= std::min(blocks - 1, b + 1); ++c) refresh(c);
  }
  return kept;
}

// How the statistic's positions are shared out. The full-window positions
// w + 1 .. n - w + 1 go in chunks; a chunk pays for its start (ordering its
// observations, filling both windows), so one thread takes chunks of up
// to 8,192 positions (at least 4 w, at most 64 w), short enough that both
// trees a member works on stay near the core: at 10^7 on one thread the
// screen at every scale took a tenth less than with chunks of 65,536. A member takes them two at a
// time, and a team cuts them finer, to about four pairs a member (never below 4 w positions), so
// that its members finish together. The positions within a window of either end, whose windows are
// clipped, cost 2 w steps each; they go in pieces of about w / 16, first, being the costliest per
// position. The statistic is exact whatever the layout.
struct ScreenLayout {
  int first = 0, last = 0;  // the full-window positions
  int chunks = 0;
  int end_piece = 1;  // positions in a piece of either end
  int end_pieces = 0;
  int tasks = 0;
  int team = 1;
  int seen = 0;  // most observations a chunk or piece sees
};

// Below this many moves known to stay under the level, advancing one at a
// time is as cheap as sliding and settling.
constexpr int kLeastSlides = 4;

ScreenLayout screen_layout(int n, int w, int threads) {
  ScreenLayout l;
  l.first = w + 1;
  l.last = n - w + 1;
  const std::int64_t inner = l.last - l.first + 1;
  const std::int64_t shortest = 4 * std::int64_t{w};
  // Narrow windows take short chunks, so that the tree over a chunk's
  // observations stays small and in cache.
  const std::int64_t longest =
      std::max<std::int64_t>(shortest, std::min<std::int64_t>(1 << 13, 64 * std::int64_t{w}));
  std::int64_t chunks = (inner + longest - 1) / longest;
  if (threads > 1)
    chunks = std::max(chunks, std::min<std::int64_t>(8 * std::int64_t{threads}, inner / shortest));
  l.chunks = static_cast<int>(std::max<std::int64_t>(chunks, 1));
  l.end_piece = std::max(1, w / 16);
  l.end_pieces = (w - 1 + l.end_piece - 1) / l.end_piece;  // w - 1 positions each end
  l.tasks = 2 * l.end_pieces + (l.chunks + 1) / 2;         // the chunks go in pairs
  l.team = std::clamp(threads, 1, l.tasks);
  l.seen = static_cast<int>(std::min<std::int64_t>(
      n, std::max<std::int64_t>((inner + l.chunks - 1) / l.chunks, 2 * std::int64_t{w}) +
             2 * std::int64_t{w}));
  return l;
}

}  // namespace

ScreenPlan screen_plan(int n, int min_size) {
  ScreenPlan plan;
  plan.min_size = std::max(1, min_size);
  const double nn = std::max(n, 1);
  const int wide = static_cast<int>(std::ceil(2.0 * std::sqrt(nn)));
  plan.window = std::max({plan.min_size, std::min(wide, n / 4), 1});
  const double most = std::max(std::sqrt(1e8 / nn), std::sqrt(24 * std::log2(nn)));
  plan.budget = std::max(0, std::min(n - 1, static_cast<int>(most)));
  return plan;
}

std::int64_t screen_candidate_limit(std::int64_t n) {
  // The budget does not depend on min_size.
  return screen_plan(static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX)), 1).budget;
}

std::int64_t screen_bytes(std::int64_t n, int threads) {
  const int small_n = static_cast<int>(std::clamp<std::int64_t>(n, 0, INT_MAX));
  const ScreenPlan plan = screen_plan(small_n, 1);
  const ScreenLayout layout = screen_layout(small_n, plan.window, std::max(threads, 1));
  // Per observation a member sees, at most: for each of its two chunks,
  // two member bytes and two value marks and 6 bytes of tree (the leaves
  // of eight ranks are a power of two; 12-byte nodes, two per leaf) and 4
  // for local ranks; 16 for the sorted order and its radix scratch, 4 for
  // an end's order.
  const std::int64_t seen = layout.seen + 16;
  return 8 * (n + 1) + layout.team * (48 * seen + 4096) + 4096;
}

double window_statistic(const int* rnk, int n, int t, int window) {
  if (t < 2 || t > n) return 0.0;
  const int a = std::min(window, t - 1), b = std::min(window, n - t + 1);
  std::vector<int> left(rnk + t - a, rnk + t), right(rnk + t, rnk + t + b);
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  // Walk the ranks upwards; after all copies of a rank, compare i / a with j / b.
  std::size_t i = 0, j = 0;
  const auto na = static_cast<std::size_t>(a), nb = static_cast<std::size_t>(b);
  std::int64_t gap = 0;
  while (i < na || j < nb) {
    const int r = (j == nb || (i < na && left[i] <= right[j])) ? left[i] : right[j];
    while (i < na && left[i] == r) ++i;
    while (j < nb && right[j] == r) ++j;
    gap = std::max(gap,
                   std::abs(static_cast<std::int64_t>(i * nb) - static_cast<std::int64_t>(j * na)));
  }
  return scaled(gap, a, b);
}

namespace {

// screen_statistic into stat[0..n] (n >= 0), every entry written, so the
// storage need not be cleared first: on one thread that costs about 30 ms
// at 10^7, a sixth of the screen on 15 threads.
// Progress is reported as scale `scale` of `scales` (the screen at every
// scale runs one scale after another).
// With `level` above 0 only positions whose statistic reaches it need be
// exact, and the others may read 0 (the screen at every scale looks at
// nothing below its threshold). One move changes the gap by at most 2
// (observation t crosses from the right window to the left, one leaves
// each), so after a gap g the next (least - 1 - g) / 2 positions stay
// below the least gap that reaches the level; those moves leave the top of
// the tree stale, and it is settled once for all of them.
void fill_statistic(const int* rnk, int n, int window, int threads, Progress* progress,
                    const double* x, double* stat, int scale = 0, int scales = 1,
                    double level = 0.0) {
  for (int t = 0; t <= std::min(n, 1); ++t) stat[t] = 0.0;
  const int w = std::max(window, 1);
  if (n < 2) return;
  if (n < 2 * std::int64_t{w}) {  // no position has full windows on both sides
    std::vector<int> by_rank;
    clipped_statistic(rnk, x, n, w, 2, n, 1, n, stat, by_rank);
    return;
  }
  const ScreenLayout layout = screen_layout(n, w, threads);
  const int first = layout.first, last = layout.last, chunks = layout.chunks;
  const std::int64_t inner = last - first + 1;
  const int tasks = layout.tasks, team = layout.team, seen = layout.seen;
  const std::int64_t wl = w;
  // The least gap whose statistic reaches the level (the statistic grows
  // with the gap).
  std::int64_t least = 0;
  if (level > 0.0) {
    std::int64_t below = -1, above = 2 * wl + 1;  // scaled(above) may pass every level
    while (above - below > 1) {
      const std::int64_t mid = (below + above) / 2;
      (scaled(mid * wl, wl, wl) >= level ? above : below) = mid;
    }
    least = above;
  }
  // A chunk of positions in progress: its tree and local ranks, where it
  // is, and how many slides are still to come before it is exact again.
  struct Lane {
    explicit Lane(int seen) : gap(seen), local(static_cast<std::size_t>(seen)) {}
    WindowGap gap;
    std::vector<int> local;  // [i - lo]: rank among the chunk's observations
    int t = 0, to = -1;
    int slides = 0;
    bool done = true;
  };
  // A member works on two chunks at once (see WindowGap::move_pair).
  struct Scratch {
    explicit Scratch(int seen)
        : lanes{Lane(seen), Lane(seen)},
          order(static_cast<std::size_t>(seen)),
          spare(static_cast<std::size_t>(seen)) {
      by_rank.reserve(static_cast<std::size_t>(seen));  // an end piece's observations fit
    }
    Lane lanes[2];
    std::vector<std::uint64_t> order;  // (rank << 32) | observation, sorted
    std::vector<std::uint64_t> spare;  // the radix sort's other half
    std::vector<int> by_rank;          // an end piece's observations in rank order
  };
  // The first member's scratch is taken here, so that failing to get it is
  // the caller's to handle. The others take their own, each clearing its
  // pages itself rather than the caller clearing all of them in turn; one
  // that cannot get its scratch leaves the tasks to the rest.
  const auto first_scratch = std::make_unique<Scratch>(seen);

  // Observations from - w .. to + w - 1 ranked among themselves, and the
  // lane's windows at `from`.
  auto prepare = [&](Scratch& own, Lane& lane, int from, int to) {
    const int lo = from - w, hi = to + w - 1, count = hi - lo + 1;
    for (int i = lo; i <= hi; ++i)
      own.order[static_cast<std::size_t>(i - lo)] =
          (rnk != nullptr ? std::uint64_t(rnk[i]) << 32 : 0) | std::uint64_t(i - lo);
    if (rnk != nullptr) {  // ranks are distinct: their bits alone order them
      sort::radix_sort_field(own.order.data(), own.spare.data(), static_cast<std::size_t>(count),
                             32, std::bit_width(unsigned(n)));
    } else {  // by value, ties in any order (only their last counts)
      const double* v = x + (lo - 1);
      std::sort(
          own.order.begin(), own.order.begin() + count,
          [v](std::uint64_t a, std::uint64_t b) { return v[a] < v[b] || (v[a] == v[b] && a < b); });
    }
    std::uint8_t* last_of_value = lane.gap.last_of_value();
    for (int k = 0; k < count; ++k) {
      const int obs = lo + static_cast<int>(own.order[static_cast<std::size_t>(k)] & 0xffffffff);
      lane.local[static_cast<std::size_t>(obs - lo)] = k + 1;
      last_of_value[k + 1] =
          x == nullptr || k + 1 == count ||
          x[obs - 1] !=
              x[lo + static_cast<int>(own.order[static_cast<std::size_t>(k) + 1] & 0xffffffff) - 1];
    }
    lane.gap.start(from, w, lane.local.data(), lo);
    lane.t = from;
    lane.to = to;
    lane.slides = 0;
    lane.done = false;
  };
  // Where the lane is exact, its statistic; then whether the next move
  // may slide (a few slides cost about as much settled as advanced one by
  // one). A lane at its last position is done.
  auto exact_or_slide = [&](Lane& lane) {
    if (lane.slides > 0) return true;
    const std::int64_t g = lane.gap.largest();
    stat[lane.t] = scaled(g * wl, wl, wl);
    if (lane.t == lane.to) {
      lane.done = true;
      return false;
    }
    const int below = static_cast<int>(
        std::min<std::int64_t>(lane.to - lane.t, g < least ? (least - 1 - g) / 2 : 0));
    if (below >= kLeastSlides) lane.slides = below + 1;
    return lane.slides > 0;
  };
  // Positions passed by a slide read 0; after the last slide the tree is
  // settled and the lane exact again.
  auto after_move = [&](Lane& lane, bool slid) {
    ++lane.t;
    if (!slid) return;
    if (--lane.slides > 0) {
      stat[lane.t] = 0.0;
      lane.done = lane.t == lane.to;
    } else {
      lane.gap.settle();
    }
  };

  std::atomic<int> next{0};
  std::atomic<std::int64_t> done{0};
  const double total = static_cast<double>(n - 1);
  Team::run(team, [&](int worker, Team&) {
    std::unique_ptr<Scratch> extra;
    if (worker != 0) {
      try {
        extra = std::make_unique<Scratch>(seen);
      } catch (...) {
        return;
      }
    }
    Scratch& own = worker == 0 ? *first_scratch : *extra;
    for (int task; (task = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
      if (stopped(progress)) return;  // the caller unwinds the call
      std::int64_t positions = 0;
      if (task < 2 * layout.end_pieces) {
        // Piece p of the left end holds positions 2 + p * piece .., of the
        // right end last + 1 + p * piece ..; each sees its windows only.
        const int piece = layout.end_piece, p = task / 2;
        const int from = (task % 2 == 0 ? 2 : last + 1) + p * piece;
        const int to = std::min(from + piece - 1, task % 2 == 0 ? w : n);
        const int lo = std::max(1, from - w), hi = std::min(n, to + w - 1);
        clipped_statistic(rnk, x, n, w, from, to, lo, hi, stat, own.by_rank);
        positions = std::max(0, to - from + 1);
      } else {
        // Chunks 2 p and 2 p + 1 side by side.
        const std::int64_t pair = task - 2 * layout.end_pieces;
        for (int j = 0; j < 2; ++j) {
          const std::int64_t c = 2 * pair + j;
          Lane& lane = own.lanes[j];
          lane.done = c >= chunks;
          if (lane.done) continue;
          const int from = first + static_cast<int>(inner * c / chunks);
          const int to = first + static_cast<int>(inner * (c + 1) / chunks) - 1;
          prepare(own, lane, from, to);
          positions += to - from + 1;
        }
        Lane& a = own.lanes[0];
        Lane& b = own.lanes[1];
        while (!a.done && !b.done) {
          const bool a_slides = exact_or_slide(a), b_slides = exact_or_slide(b);
          if (a.done || b.done) break;
          WindowGap::move_pair(a.gap, a_slides, b.gap, b_slides);
          after_move(a, a_slides);
          after_move(b, b_slides);
        }
        for (Lane* lane : {&a, &b}) {
          while (!lane->done) {
            const bool slides = exact_or_slide(*lane);
            if (lane->done) break;
            if (slides)
              lane->gap.slide();
            else
              lane->gap.advance();
            after_move(*lane, slides);
          }
        }
        for (int j = 0; j < 2; ++j)
          if (2 * pair + j < chunks) own.lanes[j].gap.stop();
      }
      const std::int64_t now = done.fetch_add(positions, std::memory_order_relaxed) + positions;
      if (worker == 0)
        report(progress, Phase::screening, scale + static_cast<double>(now) / total, scales);
    }
  });
}

}  // namespace

std::vector<double> screen_statistic(const int* rnk, int n, int window, int threads,
                                     Progress* progress, const double* x) {
  std::vector<double> stat(static_cast<std::size_t>(std::max(n, 0)) + 1);
  fill_statistic(rnk, std::max(n, 0), window, threads, progress, x, stat.data());
  return stat;
}

std::vector<int> screen_candidates(const int* rnk, int n, int min_size, int threads,
                                   Progress* progress, const double* x) {
  const ScreenPlan plan = screen_plan(n, min_size);
  const int m = plan.min_size;
  if (n < 2 * std::int64_t{m} || plan.budget == 0) {
    report(progress, Phase::screening, 1, 1);
    return {};
  }
  const auto values = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(n) + 1);
  const double* stat = values.get();
  fill_statistic(rnk, n, plan.window, threads, progress, x, values.get());
  if (stopped(progress)) return {};  // the statistic is part filled
  const int lo = std::max(m + 1, 2), hi = n - m + 1;

  // The peaks, strongest first, one per window's width, take at most half
  // the budget; the rest goes to the positions next to the strongest peaks,
  // a few each, in turns, so that the detection can place every strong
  // change exactly.
  const int spacing = std::max(plan.window, m);
  std::vector<int> top = peaks(stat, lo, hi, spacing, (plan.budget + 1) / 2, threads);
  std::set<int> kept(top.begin(), top.end());
  const int spare = plan.budget - static_cast<int>(kept.size());
  const int refined = std::min(static_cast<int>(top.size()), std::max(1, spare / 4));
  std::vector<std::vector<int>> nearby(static_cast<std::size_t>(std::max(refined, 0)));
  for (int k = 0; k < refined; ++k) {
    const int p = top[static_cast<std::size_t>(k)];
    auto& list = nearby[static_cast<std::size_t>(k)];
    for (int t = std::max(lo, p - spacing + 1); t <= std::min(hi, p + spacing - 1); ++t)
      if (stat[static_cast<std::size_t>(t)] > 0 && t != p) list.push_back(t);
    std::stable_sort(list.begin(), list.end(), [&](int s, int t) {
      return stat[static_cast<std::size_t>(s)] > stat[static_cast<std::size_t>(t)];
    });
    std::reverse(list.begin(), list.end());  // strongest last, taken with pop_back
  }
  auto clear_of_kept = [&](int t) {
    const auto next = kept.lower_bound(t);
    if (next != kept.end() && *next - t < m) return false;
    return next == kept.begin() || t - *std::prev(next) >= m;
  };
  for (bool added = true; added && static_cast<int>(kept.size()) < plan.budget;) {
    added = false;
    for (auto& list : nearby) {
      if (static_cast<int>(kept.size()) == plan.budget) break;
      while (!list.empty() && !clear_of_kept(list.back())) list.pop_back();
      if (list.empty()) continue;
      kept.insert(list.back());
      list.pop_back();
      added = true;
    }
  }
  // Short series can have a budget beyond the peaks' neighbourhoods: the
  // rest goes to the strongest positions anywhere, at least m apart.
  if (static_cast<int>(kept.size()) < plan.budget) {
    std::vector<int> order;
    for (int t = lo; t <= hi; ++t)
      if (stat[static_cast<std::size_t>(t)] > 0) order.push_back(t);
    std::stable_sort(order.begin(), order.end(), [&](int s, int t) {
      return stat[static_cast<std::size_t>(s)] > stat[static_cast<std::size_t>(t)];
    });
    for (int t : order) {
      if (static_cast<int>(kept.size()) == plan.budget) break;
      if (clear_of_kept(t)) kept.insert(t);
    }
  }
  report(progress, Phase::screening, 1, 1);
  return {kept.begin(), kept.end()};
}

int every_scale_finest_window(int min_size) { return std::max(16, 2 * std::max(min_size, 1)); }

int every_scale_count(int n, int min_size) {
  const ScreenPlan plan = screen_plan(n, min_size);
  const int finest = std::min(plan.window, every_scale_finest_window(plan.min_size));
  int count = 0;
  for (int w = plan.window; w >= finest; w /= 2) {
    ++count;
    if (w == 1) break;
  }
  return count;
}

double every_scale_threshold(int n, int window) {
  // The scaled distance is about Kolmogorov-distributed at one position,
  // with tail 2 exp(-2 c^2); a scale has about n / w independent windows.
  const double windows = std::max(2.0, static_cast<double>(n) / std::max(window, 1));
  return std::sqrt(0.5 * std::log(windows) + kEveryScaleOffset);
}

double rank_sum_threshold(int n, int window) {
  // About normal at one position, with tail 2 phi(c) / c.
  const double windows = std::max(2.0, static_cast<double>(n) / std::max(window, 1));
  return std::sqrt(std::max(1.0, 2.0 * std::log(windows) + kRankSumOffset));
}

std::int64_t screen_every_scale_budget(std::int64_t n) {
  const double root = std::sqrt(static_cast<double>(std::max<std::int64_t>(n, 1)));
  return std::max<std::int64_t>(4096, static_cast<std::int64_t>(8 * root));
}

std::int64_t screen_every_scale_bytes(std::int64_t n) {
  // The statistic, the rank sums, a mark a position, and the positions
  // with their strengths.
  return 17 * (n + 1) + 48 * screen_every_scale_budget(n) + 4096;
}

namespace {

struct Peak {
  double strength;  // the statistic over its scale's threshold
  int position;
};

// A position at least c, with its value.
struct Above {
  int position;
  double value;
};

// Positions t in [from, to] of [lo, hi] at least c and no lower than any
// position within w - 1 either side (clipped to [lo, hi]), ascending. A
// position below c never decides: t itself stands in its window, so the
// largest there is at least c. Only the positions at least c are kept and
// slid over, which makes a stretch without a change a plain scan.
template <class Value>
void window_tops(const Value& value, int lo, int hi, int w, double c, int from, int to,
                 std::vector<Above>& above, std::vector<int>& falling, std::vector<Above>& out) {
  above.clear();
  const int first = std::max(lo, from - w + 1), last = std::min(hi, to + w - 1);
  for (int j = first; j <= last; ++j) {
    const double v = value(j);
    if (v >= c) above.push_back({j, v});
  }
  // falling[head..]: indices into above whose values fall, front the largest.
  falling.clear();
  std::size_t head = 0, next = 0;
  for (std::size_t k = 0; k < above.size(); ++k) {
    const int t = above[k].position;
    for (; next < above.size() && above[next].position <= t + w - 1; ++next) {
      while (falling.size() > head &&
             above[static_cast<std::size_t>(falling.back())].value <= above[next].value)
        falling.pop_back();
      falling.push_back(static_cast<int>(next));
    }
    while (above[static_cast<std::size_t>(falling[head])].position < t - w + 1) ++head;
    if (t >= from && t <= to &&
        above[k].value >= above[static_cast<std::size_t>(falling[head])].value)
      out.push_back(above[k]);
  }
}

// Positions in [lo, hi] at least w apart, each the largest within w - 1
// either side and at least c; the earliest of equals. value(t) is called
// from `threads` threads at once, and more than once for some t near the
// ends of each share: it must give the same bits each time. The windows'
// tops are found share by share; only keeping them w apart runs in order,
// over the tops alone (two tops closer than w are equal, each being in
// the other's window).
template <class Value>
void peaks_above(const Value& value, int lo, int hi, int w, double c, int threads,
                 std::vector<Peak>& out) {
  if (hi < lo) return;
  const std::int64_t per_share = std::max<std::int64_t>(kPassShare / 4, 8 * std::int64_t{w});
  const std::int64_t shares = (std::int64_t{hi} - lo) / per_share + 1;
  std::vector<std::vector<Above>> tops(static_cast<std::size_t>(shares));
  std::atomic<bool> failed{false};
  share_out(threads, 0, shares - 1, 1, [&](std::int64_t from, std::int64_t to) {
    std::vector<Above> above;
    std::vector<int> falling;
    for (std::int64_t s = from; s <= to; ++s) {
      const int a = lo + static_cast<int>(s * per_share);
      const int b = static_cast<int>(std::min<std::int64_t>(hi, a + per_share - 1));
      try {  // nothing may leave a member of the team
        window_tops(value, lo, hi, w, c, a, b, above, falling, tops[static_cast<std::size_t>(s)]);
      } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  if (failed.load()) throw std::bad_alloc();
  int last = lo - w;
  for (const auto& share : tops)
    for (const Above& t : share)
      if (t.position - last >= w) {
        out.push_back({t.value / c, t.position});
        last = t.position;
      }
}

// The distance D (unscaled) between the w observations before t and the w
// from t on, fewer at the ends, from scratch in O(w log w); equal values
// count as one when x is given, as in the statistic.
double distance_at(const int* rnk, const double* x, int n, int t, int w) {
  const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
  if (a < 1 || b < 1) return 0.0;
  std::vector<std::pair<double, int>> keyed;  // (value, side: +b left, -a right)
  keyed.reserve(static_cast<std::size_t>(a + b));
  for (int i = t - a; i < t + b; ++i)
    keyed.push_back({x != nullptr ? x[i - 1] : static_cast<double>(rnk[i]), i < t ? b : -a});
  std::sort(keyed.begin(), keyed.end());
  std::int64_t sum = 0, gap = 0;
  for (std::size_t k = 0; k < keyed.size(); ++k) {
    sum += keyed[k].second;
    if (k + 1 == keyed.size() || keyed[k + 1].first != keyed[k].first)
      gap = std::max(gap, sum < 0 ? -sum : sum);
  }
  return static_cast<double>(gap) / (static_cast<double>(a) * static_cast<double>(b));
}

// The statistic at t scaled back to the distance D.
double distance_of(const double* stat, int n, int t, int w) {
  const double a = std::min(w, t - 1), b = std::min(w, n - t + 1);
  return stat[t] / std::sqrt(a * b / (a + b));
}

// The rank-sum statistic at window w: the mean rank of the (up to) w
// observations before t less that of the w from t on, over its sd on
// change-free data; and that difference unscaled. A shift of location
// shows here in narrow windows long before the distance does (a shift of
// one sd between windows of 40 is about four sd against under two).
struct RankSums {
  const std::int64_t* prefix;  // [i]: the ranks of observations 1..i summed
  int n;
  double mean_gap(int t, int w) const {
    const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
    if (a < 1 || b < 1) return 0.0;
    const double left = static_cast<double>(prefix[t - 1] - prefix[t - 1 - a]) / a;
    const double right = static_cast<double>(prefix[t - 1 + b] - prefix[t - 1]) / b;
    return std::fabs(left - right);
  }
  double z(int t, int w) const {
    const int a = std::min(w, t - 1), b = std::min(w, n - t + 1);
    if (a < 1 || b < 1) return 0.0;
    const double variance = (static_cast<double>(n) * n - 1) / 12.0;
    return mean_gap(t, w) / std::sqrt(variance * (1.0 / a + 1.0 / b));
  }
  // The least gap between full windows' rank sums whose z may reach
  // `level`, with a margin (a millionth, and one rank) far beyond the
  // rounding of z's divisions.
  double least_sum_gap(int w, double level) const {
    const double variance = (static_cast<double>(n) * n - 1) / 12.0;
    const double sd = std::sqrt(variance * (2.0 / w));
    return std::max(0.0, (level * sd * (1.0 - 1e-6) - 1.0) * w);
  }
  // z(t, w) where it may reach the level least_sum_gap was given; 0, below
  // it, where full windows' rank sums are closer than `least`, which
  // leaves out the divisions at most positions.
  double z_near(int t, int w, double least) const {
    if (t > w && t <= n - w + 1) {
      const std::int64_t gap =
          (prefix[t - 1] - prefix[t - 1 - w]) - (prefix[t - 1 + w] - prefix[t - 1]);
      if (static_cast<double>(gap < 0 ? -gap : gap) < least) return 0.0;
    }
    return z(t, w);
  }
};

// An order that spreads equal strengths over the whole series.
std::uint32_t spread_key(int t) {
  std::uint32_t v = static_cast<std::uint32_t>(t);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

}  // namespace

EveryScaleScreen screen_every_scale(const int* rnk, int n, int min_size, int threads,
                                    Progress* progress, const double* x) {
  EveryScaleScreen out;
  const ScreenPlan plan = screen_plan(n, min_size);
  const int m = plan.min_size;
  if (n < 2 * std::int64_t{m}) return out;
  const int lo = std::max(m + 1, 2), hi = n - m + 1;
  const auto values = std::make_unique_for_overwrite<double[]>(static_cast<std::size_t>(n) + 1);
  const int finest = std::min(plan.window, every_scale_finest_window(m));
  const std::size_t budget = static_cast<std::size_t>(screen_every_scale_budget(n));
  std::vector<char> taken(static_cast<std::size_t>(n) + 2, 0);
  std::vector<Peak> scale_peaks, found;
  std::vector<std::int64_t> prefix;
  if (rnk != nullptr) {
    prefix.resize(static_cast<std::size_t>(n) + 1);
    for (int i = 1; i <= n; ++i)
      prefix[static_cast<std::size_t>(i)] = prefix[static_cast<std::size_t>(i) - 1] + rnk[i];
  }
  const RankSums sums{prefix.data(), n};
  const int scales = every_scale_count(n, min_size);
  for (int w = plan.window, scale = 0; w >= finest; w /= 2, ++scale) {
    const double level = every_scale_threshold(n, w);
    fill_statistic(rnk, n, w, threads, progress, x, values.get(), scale, scales, level);
    scale_peaks.clear();
    const double* stat = values.get();
    peaks_above([stat](int t) { return stat[t]; }, lo, hi, w, level, threads, scale_peaks);
    if (rnk != nullptr) {
      // The rank sums' peaks too, computed as they are sought; at the
      // widest scale and where the mean gap beats the one at twice the
      // window, as below.
      std::vector<Peak> distance_peaks;
      distance_peaks.swap(scale_peaks);
      std::erase_if(distance_peaks, [&](const Peak& p) {
        return w != plan.window && !(distance_of(values.get(), n, p.position, w) >
                                     distance_at(rnk, x, n, p.position, 2 * w));
      });
      const double sum_level = rank_sum_threshold(n, w);
      const double least = sums.least_sum_gap(w, sum_level);
      peaks_above([&sums, w, least](int t) { return sums.z_near(t, w, least); }, lo, hi, w,
                  sum_level, threads, scale_peaks);
      std::erase_if(scale_peaks, [&](const Peak& p) {
        return w != plan.window &&
               !(sums.mean_gap(p.position, w) > sums.mean_gap(p.position, 2 * w));
      });
      std::vector<Peak> both;
      std::merge(distance_peaks.begin(), distance_peaks.end(), scale_peaks.begin(),
                 scale_peaks.end(), std::back_inserter(both),
                 [](const Peak& a, const Peak& b) { return a.position < b.position; });
      both.erase(std::unique(both.begin(), both.end(),
                             [](const Peak& a, const Peak& b) { return a.position == b.position; }),
                 both.end());
      scale_peaks.swap(both);
    }
    // Below the widest scale a position counts only where its distance
    // beats the one at twice its window: changes too close for the wider
    // window show there, while a plateau of sorted or trending values, at
    // the same distance whatever the window, adds nothing new at each
    // narrower scale.
    std::erase_if(scale_peaks, [&](const Peak& p) {
      if (taken[static_cast<std::size_t>(p.position)] != 0) return true;
      return rnk == nullptr && w != plan.window &&
             !(distance_of(values.get(), n, p.position, w) >
               distance_at(rnk, x, n, p.position, 2 * w));
    });
    if (found.size() + scale_peaks.size() > budget) {
      // Strongest first; equals spread out rather than from the start.
      std::sort(scale_peaks.begin(), scale_peaks.end(), [](const Peak& a, const Peak& b) {
        return a.strength > b.strength ||
               (a.strength == b.strength && spread_key(a.position) < spread_key(b.position));
      });
      scale_peaks.resize(budget - found.size());
      out.budget_reached = true;
    }
    for (const Peak& p : scale_peaks) {
      taken[static_cast<std::size_t>(p.position)] = 1;
      found.push_back(p);
    }
    if (out.budget_reached || w == 1) break;
  }
  std::sort(found.begin(), found.end(),
            [](const Peak& a, const Peak& b) { return a.position < b.position; });
  for (const Peak& p : found) {
    out.positions.push_back(p.position);
    out.strength.push_back(p.strength);
  }
  return out;
}

}  // namespace vorbr::engine

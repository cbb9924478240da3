// Every allocation a call makes is made to fail in turn. The call must then
// either refuse (bestcrit = 1e7, nothing else written) or, when what failed
// was optional (sort scratch, an extra thread or its scratch), give the
// normal result; and it must free all it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "detect_call.hpp"
#include "fault_injection.hpp"
#include "golden_cases.hpp"
#include "literal.hpp"
#include "selection/multiscale_confirmation.hpp"
#include "vorbr.h"
#include "vorbr/vorbr.hpp"
#include "vorbr/vorbr_c.h"

namespace vorbr_test {
namespace {

constexpr double kCeiling = 10000000.0;

// Builds a repeatable series and ncand evenly spaced candidates. The random form shifts its mean
// from 0 to 1 past the middle; the other form ignores the seed. With ncand = 0 the list stays
// empty, which callers use when they want just the series.
DetectCall make_case(int n, int ncand, int maxseg, bool rise_then_fall, unsigned seed) {
  std::mt19937_64 rng(seed);
  DetectCall c;
  c.n = n;
  c.maxseg = maxseg;
  c.ncand = ncand;
  for (int i = 0; i < n; ++i) {
    const int up = i <= n / 2 ? i : n - i;
    // The rise takes even values and the fall odd ones, so no two are equal: n = 8 gives 0, 2, 4,
    // 6, 8, 7, 5, 3.
    c.x.push_back(rise_then_fall
                      ? 2.0 * up + (i > n / 2)
                      : std::normal_distribution<double>(i > n / 2 ? 1.0 : 0.0, 1.0)(rng));
  }
  // Starts at 2 and stays within n as long as ncand is below n: n = 8 with 3 candidates gives 2,
  // 4, 6.
  for (int i = 0; i < ncand; ++i)
    c.cand.push_back(2 + static_cast<int>((static_cast<std::int64_t>(i) * (n - 1)) / ncand));
  return c;
}

// Meaningful only after reset(), since it looks for that function's sentinels: one written element
// of chpos or segcost is enough to say the call did not refuse cleanly.
bool refused(const DetectCall& c) {
  if (std::memcmp(&c.bestcrit, &kCeiling, sizeof kCeiling) != 0 || c.nchange != -1) return false;
  for (int v : c.chpos)
    if (v != -1) return false;
  for (double v : c.segcost)
    if (!std::isnan(v)) return false;
  return true;
}

// Compares whole arrays, sentinels included, so a write past the part of chpos that a call should
// use also counts as a difference.
bool same_outputs(const DetectCall& a, const DetectCall& b) {
  return same_bits(a.bestcrit, b.bestcrit) && a.nchange == b.nchange && a.chpos == b.chpos &&
         std::memcmp(a.segcost.data(), b.segcost.data(), a.segcost.size() * sizeof(double)) == 0;
}

// Sentinels in every output; chpos sized as the call needs it (plus two),
// which stays small when maxseg is huge.
void reset(DetectCall& c) {
  c.nchange = -1;
  c.bestcrit = -1.0;
  // The minimum is taken before adding 2, so maxseg = INT_MAX with 10 candidates gives
  // min(INT_MAX, 11) + 2 = 13 elements and no overflow.
  c.chpos.assign(static_cast<std::size_t>(std::min(c.maxseg, c.ncand + 1)) + 2, -1);
  c.segcost.assign(static_cast<std::size_t>(c.n) * c.n, std::nan(""));
}

// Runs one call with allocation number fail_at made to fail; 0 fails none and serves to count
// them. The copy of x is also made before the window opens, so the tally holds just the call's own
// allocations.
faults::Tally call_with_fault(DetectCall& c, std::int64_t fail_at) {
  reset(c);  // outside the counted window
  const std::vector<double> x0 = c.x;
  const faults::Tally t = faults::run(fail_at, [&] {
    vorbp_(&c.n, c.x.data(), &c.maxseg, &c.ncand, c.cand.data(), &c.nchange, c.chpos.data(),
           c.segcost.data(), &c.bestcrit);
  });
  EXPECT_EQ(std::memcmp(x0.data(), c.x.data(), x0.size() * sizeof(double)), 0) << "x was written";
  return t;
}

// Sets the thread count through the environment for one scope. The destructor removes the variable
// instead of restoring an earlier value, so whatever runs afterwards sees it unset.
struct Threads {
  explicit Threads(const char* count) {
    if (count)
      setenv("VORBR_NUM_THREADS", count, 1);
    else
      unsetenv("VORBR_NUM_THREADS");
  }
  ~Threads() { unsetenv("VORBR_NUM_THREADS"); }
};

// An unfailed call first supplies both the number of allocations and the expected outputs, which
// are checked against the literal method. Only then is each allocation failed in turn, from a
// fresh copy of the case, and the outcome sorted into refused, completed or wrong.
TEST(AllocationFaults, EveryAllocationOfADetectionCall) {
  struct Case {
    const char* name;
    DetectCall call;
  };
  const Case cases[] = {
      {"small", make_case(8, 3, 3, false, 1)},
      {"every candidate", make_case(40, 39, 6, false, 2)},
      {"rising then falling series", make_case(2000, 24, 5, true, 3)},
      {"maxseg at the 32-bit limit", make_case(30, 10, INT_MAX, false, 4)},
  };
  for (const char* threads : {static_cast<const char*>(nullptr), "4"}) {
    const Threads setting(threads);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (threads ? ", 4 threads" : ", 1 thread"));
      DetectCall want = k.call;
      const faults::Tally counted = call_with_fault(want, 0);
      ASSERT_EQ(counted.live, 0) << "an unfailed call leaks";
      DetectCall literal = k.call;
      // With INT_MAX and 10 candidates the literal method runs with maxseg = 12. reset() still
      // makes chpos min(12, 11) + 2 = 13 long, the same as in want, so the arrays can be compared
      // whole.
      literal.maxseg = std::min(literal.maxseg, literal.ncand + 2);  // more rows add nothing
      reset(literal);
      vorbr_literal::vorbp(&literal.n, literal.x.data(), &literal.maxseg, &literal.ncand,
                           literal.cand.data(), &literal.nchange, literal.chpos.data(),
                           literal.segcost.data(), &literal.bestcrit);
      literal.maxseg = k.call.maxseg;
      ASSERT_TRUE(same_outputs(want, literal)) << "unfailed call differs from the literal method";

      // Extra threads allocate in an order that varies, so a few more
      // numbers than one count are tried.
      int injected = 0, refusals = 0, completions = 0;
      for (std::int64_t at = 1; at <= counted.allocations + 4; ++at) {
        DetectCall got = k.call;
        const faults::Tally t = call_with_fault(got, at);
        EXPECT_EQ(t.live, 0) << "leak after failing allocation " << at;
        // A number past the last allocation fails nothing, so a refusal would be wrong here and
        // the full result is required.
        if (!t.injected) {
          EXPECT_TRUE(same_outputs(got, want)) << "allocation " << at << " (none failed)";
          continue;
        }
        ++injected;
        // Refusal is tested first. Outputs that are partly written match neither test and are
        // reported, which is how a call that fails after it has begun writing would show up.
        if (refused(got))
          ++refusals;
        else if (same_outputs(got, want))
          ++completions;
        else
          ADD_FAILURE() << "allocation " << at << " failed: outputs neither refused nor correct";
      }
      // If every injected failure ended in a normal result, the mandatory allocations were not
      // being hit and the loop would have proved little.
      EXPECT_GT(refusals, 0) << "no failure reached the call's working storage";
      std::cout << "[alloc faults] " << k.name << (threads ? ", 4 threads: " : ", 1 thread: ")
                << counted.allocations << " allocations (" << counted.threads
                << " thread starts) per call, " << injected << " failures injected, " << refusals
                << " refused, " << completions << " completed\n";
    }
  }
}

TEST(AllocationFaults, SortsFinishExactlyWhenScratchFails) {
  // Distinct keys take the general sort's scratch, tied ones the tree of
  // scan stops; both rise and then fall.
  for (const bool distinct : {true, false}) {
    const int n = 5000;
    std::vector<double> keys(n);
    for (int i = 0; i < n; ++i)
      keys[i] = (distinct ? 2.0 : 1.0) * (i <= n / 2 ? i : n - i) + (distinct && i > n / 2);
    std::vector<int> ikeys(keys.begin(), keys.end());
    auto sorted = [&](auto input, auto sort, std::int64_t at, faults::Tally& t) {
      std::vector<int> idx(n);
      for (int i = 0; i < n; ++i) idx[i] = i + 1;
      t = faults::run(at, [&] { sort(&n, input.data(), idx.data()); });
      return std::make_pair(input, idx);
    };
    faults::Tally t;
    const auto dwant = sorted(keys, dquicksort_, 0, t);
    const std::int64_t dcount = t.allocations;
    const auto iwant = sorted(ikeys, iquicksort_, 0, t);
    const std::int64_t icount = t.allocations;
    ASSERT_GT(dcount, 0) << "rise-then-fall keys should take the scratch path";
    for (std::int64_t at = 1; at <= dcount; ++at) {
      EXPECT_EQ(sorted(keys, dquicksort_, at, t), dwant) << at;
      EXPECT_TRUE(t.injected);
      EXPECT_EQ(t.live, 0);
    }
    for (std::int64_t at = 1; at <= icount; ++at) {
      EXPECT_EQ(sorted(ikeys, iquicksort_, at, t), iwant) << at;
      EXPECT_EQ(t.live, 0);
    }
    std::cout << "[alloc faults] sorts of " << (distinct ? "distinct" : "tied")
              << " keys: " << dcount + icount << " failures injected\n";
  }
}

// The library interfaces: a failure must come back as VORBR_OUT_OF_MEMORY
// (C, with *out untouched) or std::length_error (C++), or not at all.
struct LibraryCase {
  // Must begin with the three characters "C, ", because the C++ test prints the name from its
  // fourth character on.
  const char* name;
  std::vector<double> x;
  std::vector<int> cand;
  vorbr_options options;
};

// The C++ defaults are reached through vorbr::Options, and returning it as vorbr_options keeps
// just the C part.
vorbr_options library_defaults(int threads) {
  vorbr::Options o;
  o.threads = threads;
  return o;
}

std::vector<LibraryCase> library_cases() {
  std::vector<LibraryCase> out;
  for (int threads : {1, 4}) {
    // With no candidates given, the library has to make its own list under the default options, so
    // the allocations of that step are failed too.
    const DetectCall shift = make_case(40, 0, 0, false, 7);
    out.push_back({threads == 1 ? "C, defaults, 1 thread" : "C, defaults, 4 threads",
                   shift.x,
                   {},
                   library_defaults(threads)});
    const DetectCall small = make_case(30, 10, 4, false, 5);
    out.push_back({threads == 1 ? "C, small, 1 thread" : "C, small, 4 threads", small.x, small.cand,
                   vorbr::Options::module(4, threads)});
    // An unlimited maxseg has to be cut down to what 40 candidates allow, or working storage sized
    // from it would be enormous.
    const DetectCall wide = make_case(2000, 40, INT_MAX, true, 6);
    out.push_back(
        {threads == 1 ? "C, rising then falling, 1 thread" : "C, rising then falling, 4 threads",
         wide.x, wide.cand, vorbr::Options::module(INT_MAX, threads)});
  }
  // No list: the library ranks and screens (threads inside the screen too).
  vorbr_options screened = vorbr::Options::module(10, 4);
  screened.candidates = VORBR_CANDIDATES_SCREEN;
  // A level shift of 1 at index 1800 over a fixed ripple, so the screen has a clear change to
  // find. The ripple lies between 0 and 100/101 (index 1 gives 41/101), so the values before the
  // shift stay below 1 and those after it start at 1.
  std::vector<double> shift(3000);
  for (std::size_t i = 0; i < shift.size(); ++i)
    shift[i] = (i >= 1800 ? 1.0 : 0.0) + static_cast<double>((i * 7919) % 101) / 101.0;
  out.push_back({"C, screened, 4 threads", shift, {}, screened});
  return out;
}

// A copy of what a result holds, so that it can still be compared once the result has been freed.
// Doubles are compared by their bits, as in the golden tests.
struct CSummary {
  int selected = 0;
  double criterion = 0;
  std::vector<int> points;
  std::vector<double> costs;
  bool operator==(const CSummary& o) const {
    return selected == o.selected && same_bits(criterion, o.criterion) && points == o.points &&
           costs.size() == o.costs.size() &&
           std::memcmp(costs.data(), o.costs.data(), costs.size() * sizeof(double)) == 0;
  }
};

// ncand must be the result's own candidate count, not the length of the list passed in, which is
// empty when the library makes the candidates. The costs are a square of side ncand + 1, so 10
// candidates give 121 values.
CSummary summarise(const vorbr_result* r, std::size_t ncand) {
  CSummary s;
  s.selected = vorbr_result_selected(r);
  s.criterion = vorbr_result_criterion(r);
  const int* p = vorbr_result_change_points(r);
  s.points.assign(p, p + vorbr_result_change_count(r));
  const double* c = vorbr_result_costs(r);
  s.costs.assign(c, c + (ncand + 1) * (ncand + 1));
  return s;
}

// Follows the same plan as the test above, with one difference: a successful call hands back a
// result that owns memory, so leaks can only be judged once that result is freed as well.
TEST(AllocationFaults, EveryAllocationOfACLibraryCall) {
  for (const LibraryCase& k : library_cases()) {
    SCOPED_TRACE(k.name);
    vorbr_result* r = nullptr;
    const faults::Tally counted = faults::run(0, [&] {
      ASSERT_EQ(vorbr_detect(k.x.data(), k.x.size(), k.cand.data(), k.cand.size(), &k.options, &r,
                             nullptr),
                VORBR_OK);
    });
    const CSummary want = summarise(r, vorbr_result_candidate_count(r));
    // live on its own is what the result still holds after the call. Freeing it in a second window
    // counts the same amount downwards, so the two must add up to zero.
    EXPECT_EQ(counted.live + faults::run(0, [&] { vorbr_result_free(r); }).live, 0);

    int injected = 0, refusals = 0;
    for (std::int64_t at = 1; at <= counted.allocations + 4; ++at) {
      // A made-up address that is compared but never dereferenced. Starting from null would not
      // show a failing call that sets *out to null.
      vorbr_result* const sentinel = reinterpret_cast<vorbr_result*>(std::uintptr_t{0x5a5a});
      vorbr_result* got = sentinel;
      vorbr_error err{};
      vorbr_status status = VORBR_OK;
      const faults::Tally t = faults::run(at, [&] {
        status = vorbr_detect(k.x.data(), k.x.size(), k.cand.data(), k.cand.size(), &k.options,
                              &got, &err);
      });
      injected += t.injected;
      if (status != VORBR_OK) {
        ++refusals;
        // Running out of memory is the only error these valid inputs may produce. The status must
        // also be repeated in err, along with a message that is not empty.
        EXPECT_EQ(status, VORBR_OUT_OF_MEMORY) << "allocation " << at << ": " << err.message;
        EXPECT_EQ(err.status, VORBR_OUT_OF_MEMORY);
        EXPECT_NE(err.message[0], '\0');
        EXPECT_EQ(got, sentinel) << "*out written by a failing call";
        // A failing call returns no result to free, so its own window must already balance.
        EXPECT_EQ(t.live, 0) << "leak after failing allocation " << at;
        continue;
      }
      // Success is allowed even when an allocation did fail, since some storage is optional, but
      // the result must then be the same as without the failure.
      EXPECT_TRUE(summarise(got, vorbr_result_candidate_count(got)) == want) << "allocation " << at;
      EXPECT_EQ(t.live + faults::run(0, [&] { vorbr_result_free(got); }).live, 0)
          << "leak after failing allocation " << at;
    }
    EXPECT_GT(refusals, 0);
    std::cout << "[alloc faults] " << k.name << ": " << counted.allocations
              << " allocations per call, " << injected << " failures injected, " << refusals
              << " refused\n";
  }
}

// Here a failure must surface as an exception, and unwinding has to release everything that was
// taken before the throw.
TEST(AllocationFaults, EveryAllocationOfACppInterfaceCall) {
  for (const LibraryCase& k : library_cases()) {
    SCOPED_TRACE(k.name);
    vorbr::Options options;
    // Overwrites the C part inside vorbr::Options, so the settings of each library case replace
    // the C++ defaults.
    std::memcpy(static_cast<vorbr_options*>(&options), &k.options, sizeof k.options);
    // No list: the options' rule makes one.
    auto call = [&] {
      return k.cand.empty() ? vorbr::detect(k.x, options) : vorbr::detect(k.x, k.cand, options);
    };
    const vorbr::Result want = call();
    // The returned result is destroyed inside the window, so live must be zero with no separate
    // free, unlike in the C test.
    const faults::Tally counted = faults::run(0, [&] { call(); });
    ASSERT_EQ(counted.live, 0);
    int injected = 0, refusals = 0;
    for (std::int64_t at = 1; at <= counted.allocations + 4; ++at) {
      bool threw = false, right = false;
      const faults::Tally t = faults::run(at, [&] {
        try {
          const vorbr::Result r = call();
          // The comparison has to happen here, while r exists; r is destroyed before the window
          // closes, so live covers it too. Only std::length_error is caught below, so a
          // std::bad_alloc that got out would not pass as a refusal.
          right =
              r.selected == want.selected && same_bits(r.criterion, want.criterion) &&
              r.change_points == want.change_points && r.candidates == want.candidates &&
              r.costs.size() == want.costs.size() &&
              std::memcmp(r.costs.data(), want.costs.data(), r.costs.size() * sizeof(double)) == 0;
        } catch (const std::length_error&) {
          threw = true;
        }
      });
      injected += t.injected;
      // Adds 1 for a throw and 0 otherwise.
      refusals += threw;
      EXPECT_TRUE(threw || right) << "allocation " << at << ": neither an exception nor the result";
      EXPECT_EQ(t.live, 0) << "leak after failing allocation " << at;
    }
    EXPECT_GT(refusals, 0);
    // Adding 3 skips the leading "C, " of the case name.
    std::cout << "[alloc faults] C++ interface, " << k.name + 3 << ": " << injected
              << " failures injected, " << refusals << " threw std::length_error\n";
  }
}

// The plan's peak bytes cover what a call really holds at once, and are
// not far above it.
TEST(AllocationCount, PlanCoversThePeakBytesOfACall) {
  struct PlanCase {
    const char* name;
    int n;
    std::vector<int> cand;
    vorbr_options options;
    int repeat = 1;   // each value this many times: ties the ranking must order
    int segment = 0;  // when set, the level alternates 0 and 1 sd this often
  };
  auto with = [](int threads, auto change) {
    vorbr::Options o;
    o.threads = threads;
    change(o);
    return static_cast<vorbr_options>(o);
  };
  const std::vector<PlanCase> cases{
      {"defaults, all of 2000", 2000, {}, with(1, [](auto&) {})},
      {"defaults, 4 threads", 1500, {}, with(4, [](auto&) {})},
      {"screen, 20000", 20000, {}, with(2, [](auto&) {})},
      // A long series' default: the screen at every scale and its search,
      // after a ranking that orders ties at random.
      {"defaults, every value twice, 300000", 300000, {}, with(8, [](auto&) {}), 2},
      // Many changes: the search's added changes tested on their own
      // stretches, several at once, while the search is held.
      {"defaults, 100 changes, 300000", 300000, {}, with(8, [](auto&) {}), 1, 3000},
      {"grid, 200000",
       200000,
       {},
       with(4,
            [](auto& o) {
              o.candidates = VORBR_CANDIDATES_GRID;
              o.grid_step = 20000;
            })},
      {"penalty 0, the cap grows",
       600,
       {},
       with(1,
            [](auto& o) {
              o.selection = VORBR_SELECT_PENALTY;
              o.min_size = 1;
            })},
      {"module, a list", 3000, vorbr::candidates_grid(3000, 7), vorbr::Options::module(12, 3)},
      // Long enough for the ranking's team sorts and their scratch.
      {"module, a list, 100000", 100000, vorbr::candidates_grid(100000, 5000),
       vorbr::Options::module(6, 4)},
      {"sorted ties, 100000", 100000, vorbr::candidates_grid(100000, 5000),
       with(4, [](auto& o) { o.ties = VORBR_TIES_SORT; })},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    DetectCall data = make_case(c.n, 0, 0, false, 11);
    for (std::size_t i = 0; i < data.x.size(); ++i) data.x[i] = data.x[i - i % c.repeat];
    if (c.segment > 0) {
      std::mt19937_64 rng(12);
      std::normal_distribution<double> noise;
      for (std::size_t i = 0; i < data.x.size(); ++i)
        data.x[i] = static_cast<double>(i / static_cast<std::size_t>(c.segment) % 2) + noise(rng);
    }
    vorbr_plan plan{};
    plan.size = sizeof plan;
    ASSERT_EQ(vorbr_plan_detection(data.x.size(), c.cand.size(), &c.options, &plan, nullptr),
              VORBR_OK);
    vorbr_result* r = nullptr;
    const faults::Tally t = faults::run(0, [&] {
      ASSERT_EQ(vorbr_detect(data.x.data(), data.x.size(), c.cand.empty() ? nullptr : c.cand.data(),
                             c.cand.size(), &c.options, &r, nullptr),
                VORBR_OK);
    });
    const std::size_t made = vorbr_result_candidate_count(r);
    EXPECT_LE(made, plan.candidates);
    vorbr_result_free(r);
    EXPECT_LE(t.peak_bytes, static_cast<std::int64_t>(plan.working_bytes));
    // Not far above, where the plan knew the count: a screen's plan holds
    // its most candidates, and the data may make far fewer.
    if (made == plan.candidates) {
      EXPECT_LE(static_cast<std::int64_t>(plan.working_bytes), 3 * t.peak_bytes + (1 << 16));
    }
    std::cout << "[plan] " << c.name << ": planned " << plan.working_bytes << " bytes, peak "
              << t.peak_bytes << ", " << plan.threads << " threads\n";
  }
}

// The tests of added changes hold at most one series' worth of stretches
// at once, whatever the threads: ten cuts in 10^6 values give tests of a
// fifth and a quarter of the series each, and eight of them a thread each
// held about twice the bound. The answer is the same on any thread count.
TEST(AllocationCount, AddedChangesTestedAtOnceHoldOneSeriesWorth) {
  const int n = 1000000;
  std::vector<int> rnk(static_cast<std::size_t>(n) + 1);
  for (int i = 1; i <= n; ++i) rnk[static_cast<std::size_t>(i)] = i;
  std::shuffle(rnk.begin() + 1, rnk.end(), std::mt19937_64(31));
  std::vector<int> cuts;
  for (int i = 1; i <= 10; ++i) cuts.push_back(i * (n / 11));
  vorbr::engine::ConfirmationPlan plan;
  plan.min_size = 20;
  std::vector<int> first;
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    std::vector<int> kept = cuts;
    const faults::Tally t = faults::run(
        0, [&] { vorbr::engine::confirm_added_changes(rnk.data(), n, kept, {}, plan, threads); });
    EXPECT_LE(t.peak_bytes, vorbr::engine::confirmation_bytes(n, threads, false) + (1 << 16));
    if (threads == 1) first = kept;
    EXPECT_EQ(kept, first);
  }
}

}  // namespace
}  // namespace vorbr_test

// The module's behaviour at its boundary: argument lists it must refuse,
// sizes it must not blow up on, and calls from several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "detect_call.hpp"
#include "golden_cases.hpp"
#include "module_handle.hpp"

namespace vorbr_test {
namespace {

// The criterion the module reports when it refuses a call and also when it selects nothing, so
// this value alone does not tell the two apart.
constexpr double kCeiling = 10000000.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A valid call that the tests alter one field at a time. The values step up at the fifth
// observation, and candidate 5 marks exactly that position.
DetectCall small_call() {
  DetectCall c;
  c.n = 8;
  c.x = {0.1, 0.3, 0.2, 0.4, 2.1, 2.5, 2.2, 2.4};
  c.ncand = 3;
  c.cand = {3, 5, 7};
  c.maxseg = 3;
  return c;
}

// After a refused call only bestcrit has changed.
void expect_refused(const DetectCall& c) {
  // The module does write bestcrit on refusal. The -1 and NaN values checked below are the ones
  // put in the outputs before the call.
  EXPECT_EQ(c.bestcrit, kCeiling);
  EXPECT_EQ(c.nchange, -1);
  for (int v : c.chpos) EXPECT_EQ(v, -1);
  for (double v : c.segcost) ASSERT_TRUE(std::isnan(v));
}

TEST(Module, RefusesArgumentListsItCanCheck) {
  struct Bad {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing. Each one
    // changes a fresh copy of the small call.
    void (*spoil)(DetectCall&);
  };
  const Bad cases[] = {
      {"n = 0", [](DetectCall& c) { c.n = 0; }},
      {"n < 0", [](DetectCall& c) { c.n = -5; }},
      {"ncand < 0", [](DetectCall& c) { c.ncand = -1; }},
      {"ncand > n - 1",
       [](DetectCall& c) {
         // Eight candidates exceed n - 1 = 7. Repeats are allowed and 2 is in range, so the count
         // is the only thing wrong.
         c.ncand = 8;
         c.cand.assign(8, 2);
       }},
      {"candidate 0", [](DetectCall& c) { c.cand[0] = 0; }},
      {"candidate n + 2", [](DetectCall& c) { c.cand[2] = 10; }},
      {"candidates decrease",
       [](DetectCall& c) {
         // All three values are in range, which leaves the order as the only reason to refuse.
         c.cand = {5, 3, 7};
       }},
      {"maxseg < 0", [](DetectCall& c) { c.maxseg = -1; }},
      {"NaN in x", [](DetectCall& c) { c.x[6] = kNaN; }},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.what);
    DetectCall c = small_call();
    bad.spoil(c);
    // Kept to show that the module does not write to its input. The comparison below is by bytes
    // because one case holds a NaN, which is unequal to itself under ==.
    const std::vector<double> x0 = c.x;
    c.reset_outputs();
    // n stays 8 in the cases that pass this test, so the full 8 x 8 matrix is watched for stray
    // writes.
    if (c.n > 0) c.segcost.assign(64, kNaN);
    module().vorbp(&c.n, c.x.data(), &c.maxseg, &c.ncand, c.cand.data(), &c.nchange, c.chpos.data(),
                   c.segcost.data(), &c.bestcrit);
    expect_refused(c);
    EXPECT_EQ(0, std::memcmp(x0.data(), c.x.data(), x0.size() * sizeof(double)));
  }
}

TEST(Module, AcceptsInfiniteObservations) {
  // The module accepts infinities although the C++ interface refuses them, so a check added to
  // code they share must keep this difference.
  DetectCall c = small_call();
  c.x[0] = -INFINITY;
  c.x[5] = INFINITY;
  c.run(module().vorbp);
  EXPECT_LT(c.bestcrit, kCeiling);
  EXPECT_GE(c.nchange, 1);
}

TEST(Module, MaxsegOneFillsCostsButSelectsNothing) {
  DetectCall c = small_call();
  // A single segment has no change point to report, yet the cost matrix is still computed.
  c.maxseg = 1;
  c.run(module().vorbp);
  EXPECT_EQ(c.bestcrit, kCeiling);
  EXPECT_EQ(c.nchange, -1);
  for (int v : c.chpos) EXPECT_EQ(v, -1);
  EXPECT_GT(c.segcost[0 + 3 * 8], 0.0);  // whole series: boundary 0 to 4
}

// Rows with more change points than candidates can never be selected, so
// a huge maxseg costs nothing and changes nothing.
TEST(Module, HugeMaxsegAnswersAtOnceAndAlike) {
  DetectCall want = small_call();
  // Three candidates allow at most four segments, so 5 is already past the useful limit and must
  // give the same answer as two thousand million.
  want.maxseg = want.ncand + 2;
  want.run(module().vorbp);
  DetectCall got = small_call();
  got.reset_outputs();  // sized for the small maxseg: chpos needs only ncand + 1 elements
  got.maxseg = 2000000000;
  module().vorbp(&got.n, got.x.data(), &got.maxseg, &got.ncand, got.cand.data(), &got.nchange,
                 got.chpos.data(), got.segcost.data(), &got.bestcrit);
  EXPECT_TRUE(same_bits(want.bestcrit, got.bestcrit));
  EXPECT_EQ(want.nchange, got.nchange);
  for (int a = 0; a <= want.ncand + 1; ++a) EXPECT_EQ(want.chpos[a], got.chpos[a]);
  EXPECT_EQ(0, std::memcmp(want.segcost.data(), got.segcost.data(), 64 * sizeof(double)));
}

TEST(Module, ThreadsRunningAtOnceGetTheSequentialResults) {
  std::vector<DetectCall> calls;
  for (int k = 0; k < 2; ++k) {
    DetectCall c;
    c.n = 120;
    // The two series differ in frequency and in where they step, after index 60 and after index
    // 70, so results swapped or mixed between threads would show.
    for (int i = 0; i < c.n; ++i)
      c.x.push_back(std::sin(i * (k + 1.3)) + (i > 60 + 10 * k ? 1.5 : 0.0));
    c.ncand = c.n - 1;
    for (int i = 0; i < c.ncand; ++i) c.cand.push_back(i + 2);
    c.maxseg = 5;
    calls.push_back(c);
  }
  // Copied before anything runs, so both sets start from the same inputs and untouched outputs.
  std::vector<DetectCall> sequential = calls;
  for (auto& c : sequential) c.run(module().vorbp);
  std::vector<std::thread> threads;
  // Each thread works on its own element of calls, and the vector does not grow while they run, so
  // the module is all that the threads share.
  for (auto& c : calls) threads.emplace_back([&c] { c.run(module().vorbp); });
  for (auto& t : threads) t.join();
  for (std::size_t k = 0; k < calls.size(); ++k) {
    EXPECT_TRUE(same_bits(calls[k].bestcrit, sequential[k].bestcrit));
    EXPECT_EQ(calls[k].chpos, sequential[k].chpos);
    // Comparing bytes lets equal NaN cells match and tells 0.0 from -0.0, neither of which ==
    // would do.
    EXPECT_EQ(0, std::memcmp(calls[k].segcost.data(), sequential[k].segcost.data(),
                             calls[k].segcost.size() * sizeof(double)));
  }
}

// The thread count asked for through the environment changes no bit.
TEST(Module, ThreadSettingChangesNoResult) {
  DetectCall c;
  c.n = 200;
  // The level switches every 25 observations, which makes 8 stretches in 200 and matches the
  // maxseg of 8 below.
  for (int i = 0; i < c.n; ++i) c.x.push_back(std::cos(i * 0.7) + (i % 50 < 25 ? 0.0 : 2.0));
  c.ncand = c.n - 1;
  for (int i = 0; i < c.ncand; ++i) c.cand.push_back(i + 2);
  c.maxseg = 8;
  // The setting belongs to the whole process, so the runs follow one another on this thread and
  // the variable is removed at the end to leave later tests unaffected.
  DetectCall one = c, many = c;
  ::setenv("VORBR_NUM_THREADS", "1", 1);
  one.run(module().vorbp);
  // A setting that is not a number must still give a complete, identical result.
  for (const char* setting : {"0", "4", "junk"}) {
    ::setenv("VORBR_NUM_THREADS", setting, 1);
    many.run(module().vorbp);
    EXPECT_TRUE(same_bits(one.bestcrit, many.bestcrit)) << setting;
    EXPECT_EQ(one.chpos, many.chpos);
    EXPECT_EQ(0, std::memcmp(one.segcost.data(), many.segcost.data(),
                             one.segcost.size() * sizeof(double)));
  }
  ::unsetenv("VORBR_NUM_THREADS");
}

}  // namespace
}  // namespace vorbr_test

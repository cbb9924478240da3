// Many host threads calling the module at once, as a multi-threaded host
// would: the series and the candidates shared, the outputs each thread's
// own, with and without the module's internal threads. Every result must
// be the one a lone sequential call gives. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "golden_cases.hpp"
#include "module_handle.hpp"
#include "vorbr/vorbr.hpp"

namespace vorbr_test {
namespace {

// Eight threads repeat calls whose answers were computed beforehand one at a time, and each answer
// is compared with its reference, floating-point values bit for bit. The two helper routines share
// a shape: build the cases, record the sequential results, start callers that rotate through the
// cases, join them, then judge. While callers run, the cases and references are only read and each
// caller writes only the slot at its own index, so the test needs no lock. Those slots are sized
// before the first thread starts, because growing the outer vector later would move them under
// running callers.
constexpr int kCallers = 8;
// Three rounds over three cases give 9 calls per caller, 72 overlapping calls per test.
constexpr int kRounds = 3;

struct Inputs {
  int n, maxseg, ncand;
  std::vector<double> x;
  std::vector<int> cand;
};

struct Result {
  int nchange = -1;
  std::vector<int> chpos;
  std::vector<double> segcost;
  double bestcrit = -1.0;
  // Doubles are compared as bits, so a NaN matches an identical NaN while 0.0 and -0.0 differ. The
  // byte count comes from this side alone, so both results must belong to the same case. The chpos
  // test runs first and its length is ncand + 2 (10, 32 and 37 for the three cases), so results of
  // different cases never reach memcmp.
  bool operator==(const Result& o) const {
    return nchange == o.nchange && chpos == o.chpos && same_bits(bestcrit, o.bestcrit) &&
           std::memcmp(segcost.data(), o.segcost.data(), segcost.size() * sizeof(double)) == 0;
  }
};

std::vector<Inputs> inputs() {
  // The fixed seed gives the same cases on every call.
  std::mt19937_64 rng(7);
  std::vector<Inputs> out;
  for (int n : {9, 60, 240}) {
    Inputs in{n, 5, 0, {}, {}};
    for (int i = 0; i < n; ++i)
      in.x.push_back(std::normal_distribution<double>(i % 3 == 0 ? 0.0 : 1.5, 1.0)(rng));
    // The step grows with n to limit the candidates: n = 9 steps by 1 (2 to 9, 8 of them), n = 60
    // by 2 (30), n = 240 by 7 (2, 9, ... 240, 35 of them).
    for (int c = 2; c <= n; c += 1 + n / 40) in.cand.push_back(c);
    in.ncand = static_cast<int>(in.cand.size());
    out.push_back(std::move(in));
  }
  return out;
}

// x and cand are read through const pointers shared by every caller.
Result call(const Inputs& in) {
  Result r;
  // Buffers are prefilled with -1 so that an entry the module leaves unwritten has the same value
  // in both results and does not upset the comparison.
  r.chpos.assign(static_cast<std::size_t>(in.ncand) + 2, -1);
  r.segcost.assign(static_cast<std::size_t>(in.n) * in.n, -1.0);
  module().vorbp(&in.n, in.x.data(), &in.maxseg, &in.ncand, in.cand.data(), &r.nchange,
                 r.chpos.data(), r.segcost.data(), &r.bestcrit);
  return r;
}

void expect_concurrent_calls_match(const char* threads_setting) {
  // The environment belongs to the whole process and must not change while other threads may read
  // it, so it is set before the callers start and cleared after they join. The sequential
  // references run under the same setting.
  if (threads_setting)
    setenv("VORBR_NUM_THREADS", threads_setting, 1);
  else
    unsetenv("VORBR_NUM_THREADS");
  const std::vector<Inputs> cases = inputs();
  std::vector<Result> sequential;
  for (const auto& c : cases) sequential.push_back(call(c));

  std::vector<std::vector<Result>> got(kCallers);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k)  // callers start on different cases
          got[t].push_back(call(cases[(k + t) % cases.size()]));
    });
  for (auto& c : callers) c.join();
  unsetenv("VORBR_NUM_THREADS");

  // Call i of a caller had k = i % 3, so it used case (k + t) % 3. For t = 4, i = 5: k = 2, and (2
  // + 4) % 3 = 0, the first case.
  for (int t = 0; t < kCallers; ++t)
    for (std::size_t i = 0; i < got[t].size(); ++i)
      EXPECT_TRUE(got[t][i] == sequential[(i % cases.size() + t) % cases.size()])
          << "caller " << t << ", call " << i;
}

TEST(Concurrency, CallersSharingInputsGetSequentialResults) {
  expect_concurrent_calls_match(nullptr);
}

TEST(Concurrency, CallersSharingInputsWithInternalThreads) { expect_concurrent_calls_match("4"); }

TEST(Concurrency, SortsOnTheirOwnArraysAtOnce) {
  const int n = 3000;
  std::vector<double> keys(n);
  // The remainders run through all 211 values before repeating, so 3000 keys hold each value from
  // -100 to 110 either 14 or 15 times. The largest product, 2999 * 7919, still fits an int.
  for (int i = 0; i < n; ++i) keys[i] = (i * 7919) % 211 - 100.0;  // many ties
  std::vector<double> want = keys;
  std::vector<int> want_idx(n);
  for (int i = 0; i < n; ++i) want_idx[i] = i + 1;
  module().dsort(&n, want.data(), want_idx.data());

  std::vector<std::thread> callers;
  // Not vector<bool>: that packs flags into shared words, and callers writing neighbouring flags
  // would race.
  std::vector<int> ok(kCallers, 0);
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      std::vector<double> k = keys;
      std::vector<int> idx(n);
      // The keys are whole numbers, so the conversion is exact and ties stay ties. The integer
      // sort is therefore held to the same index order as the double sort, tied keys included.
      std::vector<int> ik(keys.begin(), keys.end());
      std::vector<int> iidx(n);
      for (int i = 0; i < n; ++i) idx[i] = iidx[i] = i + 1;
      module().dsort(&n, k.data(), idx.data());
      module().isort(&n, ik.data(), iidx.data());
      ok[t] = k == want && idx == want_idx && iidx == want_idx;
    });
  for (auto& c : callers) c.join();
  for (int t = 0; t < kCallers; ++t) EXPECT_TRUE(ok[t]) << "caller " << t;
}

// The C++ interface (over the C library) from many threads at once, sharing
// the series and the candidates; C calls go through the same entry point.
void expect_library_calls_match(const vorbr::Options& options) {
  const std::vector<Inputs> cases = inputs();
  std::vector<vorbr::Result> sequential;
  for (const auto& c : cases) sequential.push_back(vorbr::detect(c.x, c.cand, options));
  // The cost sizes are compared before memcmp, which reads as many bytes as a holds from both.
  auto same_result = [](const vorbr::Result& a, const vorbr::Result& b) {
    return a.selected == b.selected && same_bits(a.criterion, b.criterion) &&
           a.change_points == b.change_points && a.costs.size() == b.costs.size() &&
           std::memcmp(a.costs.data(), b.costs.data(), a.costs.size() * sizeof(double)) == 0;
  };

  std::vector<int> mismatches(kCallers, 0);
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t)
    callers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
          const std::size_t which = (k + t) % cases.size();
          const auto& c = cases[which];
          // Even callers use the C++ interface and odd ones the C interface, so both kinds of call
          // overlap and are held to the same references.
          if (t % 2 == 0) {
            mismatches[t] += !same_result(vorbr::detect(c.x, c.cand, options), sequential[which]);
          } else {
            vorbr_result* r = nullptr;
            const vorbr_options o = options;
            if (vorbr_detect(c.x.data(), c.x.size(), c.cand.data(), c.cand.size(), &o, &r,
                             nullptr) != VORBR_OK) {
              // A failed call counts as one mismatch, and there is no result to read or free.
              ++mismatches[t];
              continue;
            }
            const auto& want = sequential[which];
            const int* p = vorbr_result_change_points(r);
            // With no change points p may be null with a count of 0, which gives an empty vector.
            // The pointers read here belong to r, so the comparison must finish before r is freed.
            mismatches[t] +=
                !(same_bits(vorbr_result_criterion(r), want.criterion) &&
                  std::vector<int>(p, p + vorbr_result_change_count(r)) == want.change_points &&
                  std::memcmp(vorbr_result_costs(r), want.costs.data(),
                              want.costs.size() * sizeof(double)) == 0);
            vorbr_result_free(r);
          }
        }
    });
  for (auto& c : callers) c.join();
  for (int t = 0; t < kCallers; ++t) EXPECT_EQ(mismatches[t], 0) << "caller " << t;
}

TEST(Concurrency, LibraryCallersSharingInputsGetSequentialResults) {
  // The 5 is the maxseg that inputs() uses, and the 1 is the thread count.
  expect_library_calls_match(vorbr::Options::module(5, 1));
}

TEST(Concurrency, LibraryCallersSharingInputsWithInternalThreads) {
  expect_library_calls_match(vorbr::Options::module(5, 4));
}

// The library's own selection (ties drawn from the data, the growing
// search, the dependence rounds) shares nothing between calls either.
TEST(Concurrency, LibraryDefaultsFromManyCallers) {
  vorbr::Options options;
  options.threads = 3;
  expect_library_calls_match(options);
}

}  // namespace
}  // namespace vorbr_test

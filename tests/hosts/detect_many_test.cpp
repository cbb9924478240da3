// The batch: many series in one call give what a loop of single calls
// gives, bit for bit, failures included, and a stop ends it keeping nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "reference/result_fingerprint.hpp"
#include "vorbr/vorbr.hpp"
#include "vorbr/vorbr_c.h"

namespace {

// Compares the batch call with single calls on the same series, in C and through the C++
// interface. stepped makes repeatable series, Mix lays good and failing ones out as the parallel
// arrays the batch takes, and single records what one series gives alone, with the result reduced
// to a fingerprint for comparison. A series that fails is reported in its own slot while the batch
// as a whole returns OK; bad batch arguments or a stop fail the whole call. The last tests check
// what the output slots then hold and which exceptions the C++ side throws.
std::vector<double> stepped(std::size_t n, std::size_t at, unsigned seed) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = std::cos(static_cast<double>((i + seed) * (i + 3 * seed))) + (i >= at ? 1.5 : 0.0);
  return x;
}

// A mix of series that fail in every way a series can (empty, a NaN, a
// list out of order) beside good ones: one value, two, a list, every
// position at several lengths.
struct Mix {
  // xs and lists own the data that x and cand point into, so a Mix must outlive the calls that use
  // it, and a copy would still point into the original.
  std::vector<std::vector<double>> xs;
  std::vector<std::vector<int>> lists;
  std::vector<const double*> x;
  std::vector<std::size_t> n, ncand;
  std::vector<const int*> cand;
  Mix() {
    const struct {
      std::size_t n;
      int list;  // 0: the rule; 1: a good list; 2: a list out of order
    } shapes[] = {{100, 0}, {0, 0},   {1, 0},   {120, 0}, {60, 1},  {80, 2},
                  {2, 0},   {300, 0}, {220, 0}, {40, 0},  {150, 1}, {5, 0}};
    unsigned seed = 1;
    for (const auto& s : shapes) {
      // The step lies a third of the way in, and each series has its own seed, so answers stored
      // in the wrong slot do not pass unnoticed.
      xs.push_back(stepped(s.n, s.n / 3, seed++));
      std::vector<int> list;
      // Positions 5, 12, 19 and so on up to n; for n = 60 the last of the 8 is 54.
      for (int p = 5; s.list != 0 && p <= static_cast<int>(s.n); p += 7) list.push_back(p);
      // Turns 5, 12, 19 into 5, 19, 12. The list needs at least three entries for this, which n =
      // 80 gives.
      if (s.list == 2) std::swap(list[1], list[2]);
      lists.push_back(list);
    }
    // Index 9 counts the rows of shapes from 0, so it must change if rows are added or moved
    // before it.
    xs[9][17] = std::numeric_limits<double>::quiet_NaN();  // the series of 40
    // The pointers are taken in a second loop, once the series and lists are complete and no
    // longer change.
    for (std::size_t i = 0; i < xs.size(); ++i) {
      // An empty series is passed as null with length 0, and so is a missing list below, which
      // leaves the positions to the rule.
      x.push_back(xs[i].empty() ? nullptr : xs[i].data());
      n.push_back(xs[i].size());
      cand.push_back(lists[i].empty() ? nullptr : lists[i].data());
      ncand.push_back(lists[i].size());
    }
  }
};

struct Single {
  vorbr_status status;
  std::string message, answer;
};

// Runs series i alone through vorbr_detect. With lists false its list is held back, so the series
// with the bad list then succeeds.
Single single(const Mix& m, std::size_t i, bool lists, const vorbr_options& options) {
  vorbr_result* r = nullptr;
  vorbr_error err{};
  Single s;
  s.status = vorbr_detect(m.x[i], m.n[i], lists ? m.cand[i] : nullptr, lists ? m.ncand[i] : 0,
                          &options, &r, &err);
  s.message = err.message;
  // answer stays empty when the call fails. The fingerprint is taken before the result is freed.
  if (r != nullptr) s.answer = vorbr_reference::fingerprint(r);
  vorbr_result_free(r);
  return s;
}

TEST(DetectMany, GivesWhatALoopOfSingleCallsGivesFailuresIncluded) {
  const Mix m;
  const std::size_t count = m.x.size();
  for (const bool lists : {false, true}) {
    for (const int selection : {VORBR_SELECT_ALPHA, VORBR_SELECT_MODULE}) {
      if (lists && selection == VORBR_SELECT_MODULE) continue;  // a list is a list to both
      vorbr_options options;
      vorbr_options_init(&options);
      options.selection = selection;
      options.threads = 1;
      std::vector<Single> want;
      // The expected answers come from one thread and are made before the loop below changes
      // options.threads, so each team is held to the same reference.
      for (std::size_t i = 0; i < count; ++i) want.push_back(single(m, i, lists, options));
      const struct { int workers, threads; } teams[] = {{1, 0}, {3, 2}, {0, 0}};
      for (const auto [workers, threads] : teams) {
        SCOPED_TRACE("lists " + std::to_string(lists) + ", selection " + std::to_string(selection) +
                     ", workers " + std::to_string(workers) + ", threads " +
                     std::to_string(threads));
        options.threads = threads;
        std::vector<vorbr_result*> results(count, nullptr);
        std::vector<vorbr_error> errors(count);
        vorbr_error err{};
        // The batch returns OK although some of its series fail; their failures are in errors.
        ASSERT_EQ(vorbr_detect_many(count, m.x.data(), m.n.data(), lists ? m.cand.data() : nullptr,
                                    lists ? m.ncand.data() : nullptr, &options, workers,
                                    results.data(), errors.data(), &err),
                  VORBR_OK)
            << err.message;
        for (std::size_t i = 0; i < count; ++i) {
          EXPECT_EQ(errors[i].status, want[i].status) << "series " << i;
          EXPECT_EQ(errors[i].message, want[i].message) << "series " << i;
          // A slot is null exactly when its series failed alone too: the empty one, the one with
          // the NaN and, when lists are used, the one out of order.
          EXPECT_EQ(results[i] == nullptr, want[i].status != VORBR_OK) << "series " << i;
          if (results[i] != nullptr)
            EXPECT_TRUE(vorbr_reference::fingerprint(results[i]) == want[i].answer) << i;
          vorbr_result_free(results[i]);
        }
      }
    }
  }
}

TEST(DetectMany, OneFailingSeriesAmongGoodOnesWithoutAnErrorList) {
  const std::vector<double> good = stepped(90, 45, 3), bad(50, std::nan(""));
  const double* x[] = {good.data(), bad.data(), good.data()};
  const std::size_t n[] = {good.size(), bad.size(), good.size()};
  vorbr_result* results[3] = {};
  // With no error list, a null slot is the one sign that a series failed. Null options are
  // accepted as well.
  ASSERT_EQ(vorbr_detect_many(3, x, n, nullptr, nullptr, nullptr, 2, results, nullptr, nullptr),
            VORBR_OK);
  EXPECT_NE(results[0], nullptr);
  EXPECT_EQ(results[1], nullptr);
  ASSERT_NE(results[2], nullptr);
  // The first and third series are the same data, so the failure between them must not change
  // either answer.
  EXPECT_EQ(vorbr_reference::fingerprint(results[0]), vorbr_reference::fingerprint(results[2]));
  for (vorbr_result* r : results) vorbr_result_free(r);
}

TEST(DetectMany, AnEmptyBatchDoesNothingAndBadArgumentsRunNothing) {
  vorbr_error err{};
  // With a count of 0 null arrays are no error, since there is nothing to read from them.
  EXPECT_EQ(
      vorbr_detect_many(0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &err),
      VORBR_OK);
  EXPECT_STREQ(err.message, "");

  const std::vector<double> good = stepped(50, 25, 1);
  const double* x[] = {good.data()};
  const std::size_t n[] = {good.size()};
  const int* cand[] = {nullptr};
  vorbr_options wrong_size;
  vorbr_options_init(&wrong_size);
  // vorbr_options_init has filled in the size; any other value must be refused.
  wrong_size.size = 3;
  vorbr_result* untouched = reinterpret_cast<vorbr_result*>(&err);  // never read
  // One fault in each row. ncand is null in all the calls below, which matters only in the row
  // that gives candidates.
  const struct {
    const double* const* x;
    const std::size_t* n;
    const int* const* cand;
    const vorbr_options* options;
    int workers;
    bool results;
    const char* message;
  } faults[] = {
      {x, n, nullptr, nullptr, 0, false, "results is NULL but count = 1"},
      {nullptr, n, nullptr, nullptr, 0, true, "x is NULL but count = 1"},
      {x, nullptr, nullptr, nullptr, 0, true, "n is NULL but count = 1"},
      {x, n, nullptr, nullptr, -1, true, "workers = -1 is negative"},
      {x, n, cand, nullptr, 0, true, "candidates is given but ncand is NULL (count = 1)"},
      {x, n, nullptr, &wrong_size, 0, true, "options->size = 3 is not the size of a vorbr_options"},
  };
  for (const auto& f : faults) {
    vorbr_result* results[1] = {untouched};
    EXPECT_EQ(vorbr_detect_many(1, f.x, f.n, f.cand, nullptr, f.options, f.workers,
                                f.results ? results : nullptr, nullptr, &err),
              VORBR_INVALID_ARGUMENT)
        << f.message;
    // rfind from position 0 finds the text only at the start, so the message may go on after it.
    EXPECT_EQ(std::string(err.message).rfind(f.message, 0), 0u) << err.message;
    EXPECT_EQ(results[0], untouched) << f.message;
  }
}

struct Watch {
  // The count goes up before it is compared, so the first question is number 1 and a stop_at of 0
  // is not met.
  int asked = 0, stop_at = 0;  // stop_at 0: never
  std::vector<std::string> phases;
  std::vector<double> fractions;
};

TEST(DetectMany, AStopEndsTheBatchKeepingNothingAndProgressCountsSeries) {
  // Every position of 1500 observations takes a second or more of one
  // thread: eight of them on two workers stop long before they end.
  std::vector<std::vector<double>> xs;
  std::vector<const double*> x;
  std::vector<std::size_t> n;
  for (unsigned s = 0; s < 8; ++s) xs.push_back(stepped(1500, 700, s + 1));
  for (const auto& v : xs) {
    x.push_back(v.data());
    n.push_back(v.size());
  }
  // First a run stopped at its third question, then one that goes to the end.
  for (const int stop_at : {3, 0}) {
    SCOPED_TRACE(stop_at == 0 ? "never stopped" : "stopped");
    vorbr_options options;
    vorbr_options_init(&options);
    options.candidates = stop_at == 0 ? VORBR_CANDIDATES_SCREEN : VORBR_CANDIDATES_ALL;
    Watch watch;
    watch.stop_at = stop_at;
    options.stop = [](void* data) {
      auto* w = static_cast<Watch*>(data);
      return ++w->asked == w->stop_at ? 1 : 0;
    };
    options.stop_data = &watch;
    options.progress = [](void* data, const char* phase, double fraction) {
      // The two vectors grow together, so one index finds the phase and fraction of the same
      // report.
      static_cast<Watch*>(data)->phases.push_back(phase);
      static_cast<Watch*>(data)->fractions.push_back(fraction);
    };
    options.progress_data = &watch;
    std::vector<vorbr_result*> results(x.size(), nullptr);
    std::vector<vorbr_error> errors(x.size());
    vorbr_error err{};
    const vorbr_status status = vorbr_detect_many(x.size(), x.data(), n.data(), nullptr, nullptr,
                                                  &options, 2, results.data(), errors.data(), &err);
    // Must be an ASSERT, because back() is called on this vector below and needs an element.
    ASSERT_FALSE(watch.fractions.empty());
    for (std::size_t i = 0; i < watch.fractions.size(); ++i) {
      // A batch reports the single phase "series", not the phases of the detections inside it, and
      // its fraction must not go back.
      EXPECT_EQ(watch.phases[i], "series");
      if (i > 0) EXPECT_GE(watch.fractions[i], watch.fractions[i - 1]);
    }
    if (stop_at == 0) {
      EXPECT_EQ(status, VORBR_OK) << err.message;
      EXPECT_EQ(watch.fractions.back(), 1.0);
      for (vorbr_result* r : results) EXPECT_NE(r, nullptr);
    } else {
      EXPECT_EQ(status, VORBR_STOPPED);
      EXPECT_STREQ(err.message, "stopped: the caller asked the call to stop");
      EXPECT_LT(watch.fractions.back(), 1.0);
      // After a stop each slot is null and marked stopped, whether or not its series had been
      // worked on.
      for (std::size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(results[i], nullptr) << i;
        EXPECT_EQ(errors[i].status, VORBR_STOPPED) << i;
      }
    }
    for (vorbr_result* r : results) vorbr_result_free(r);
  }
}

TEST(DetectMany, TheCppBatchGivesEachSeriesItsAnswerOrItsFailure) {
  const std::vector<double> a = stepped(120, 60, 2), b = stepped(200, 50, 5);
  const std::vector<double> empty;
  const std::span<const double> series[] = {a, empty, b};
  const auto got = vorbr::detect_many(series);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].status, VORBR_OK);
  EXPECT_EQ(got[0].result.change_points, vorbr::detect(a).change_points);
  EXPECT_EQ(got[2].result.path.size(), vorbr::detect(b).path.size());
  // The failure of one series is kept in its entry and not thrown, so the answers around it can
  // still be read.
  EXPECT_EQ(got[1].status, VORBR_INVALID_ARGUMENT);
  EXPECT_EQ(got[1].message, "series is empty (n = 0)");
  // Every position of 1500 observations: seconds, unless stopped.
  const std::vector<double> long_one = stepped(1500, 700, 1);
  const std::span<const double> slow[] = {long_one, long_one};
  vorbr::Options stopping;
  stopping.candidates = VORBR_CANDIDATES_ALL;
  // Says stop at the first question. In C++ a stop comes back as an exception and not as a status.
  stopping.stop = [](void*) { return 1; };
  EXPECT_THROW(vorbr::detect_many(slow, stopping, 1), vorbr::Stopped);
  // A bad argument to the batch itself does throw, unlike the failure of one series above.
  EXPECT_THROW(vorbr::detect_many(series, {}, -2), std::invalid_argument);
}

}  // namespace

// What only a C caller can get wrong: NULL pointers, sizes beyond an int,
// buffers sized by the caller, and the status codes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vorbr/vorbr_c.h"

namespace {

// Runs the C interface as a C caller would: detection with good and bad arguments, memory limits,
// stop and progress callbacks, candidate rules, and output buffers sized by the caller. A test
// sets up a vorbr_options, calls vorbr_detect and reads the answer through accessor functions,
// while Call holds the result, error record and status and frees the result however the test ends.
// The memory tests run in child processes because they lower the limit of the whole process. The
// stop tests pass one StopAt record to their callbacks, so an answer can depend on how often it
// was asked or on the phase last reported.
struct Call {
  vorbr_result* result = nullptr;
  vorbr_error err{};
  vorbr_status status = VORBR_OK;
  // After a failed call result is still null, which vorbr_result_free accepts, so there is no
  // check here.
  ~Call() { vorbr_result_free(result); }
};

TEST(CApi, DetectsWithDefaultsAndReadsTheResult) {
  // The level rises from about 0.2 to about 5.2 after the fourth value. Positions count from 1 and
  // name the first observation of the new segment, so the change expected below is 5, the place of
  // 5.1.
  const double x[] = {0.1, 0.3, 0.2, 0.25, 5.1, 5.3, 5.2, 5.0};
  const int cand[] = {3, 5, 7};
  Call c;
  c.status = vorbr_detect(x, 8, cand, 3, nullptr, &c.result, &c.err);
  ASSERT_EQ(c.status, VORBR_OK) << c.err.message;
  EXPECT_EQ(c.err.status, VORBR_OK);
  EXPECT_STREQ(c.err.message, "");
  EXPECT_EQ(vorbr_result_selected(c.result), 1);
  ASSERT_EQ(vorbr_result_change_count(c.result), 1u);
  EXPECT_EQ(vorbr_result_change_points(c.result)[0], 5);
  EXPECT_LT(vorbr_result_criterion(c.result), VORBR_NO_SELECTION);
  // Boundaries are the candidates plus the two ends of the series: 3 + 2 = 5, with indices 0 to 4.
  EXPECT_EQ(vorbr_result_boundary_count(c.result), 5u);
  ASSERT_EQ(vorbr_result_candidate_count(c.result), 3u);
  EXPECT_EQ(std::memcmp(vorbr_result_candidates(c.result), cand, sizeof cand), 0);
  // Compact layout: boundary a to b at costs[a + (b-1)*(ncand+1)].
  const double* costs = vorbr_result_costs(c.result);
  // Visits the 10 pairs with a < b. With ncand = 3 a column holds 4 cells, so the segment from
  // boundary 1 to boundary 3 sits at costs[1 + 2 * 4] = costs[9].
  for (size_t b = 1; b <= 4; ++b)
    for (size_t a = 0; a < b; ++a)
      EXPECT_EQ(vorbr_result_cost(c.result, a, b), costs[a + (b - 1) * 4]);
  // A segment needs two different boundaries, and index 5 is one past the last. Both give NaN
  // instead of a read outside the matrix.
  EXPECT_TRUE(std::isnan(vorbr_result_cost(c.result, 2, 2)));
  EXPECT_TRUE(std::isnan(vorbr_result_cost(c.result, 0, 5)));
}

TEST(CApi, NoCandidatesMeansNone) {
  const double x[] = {1, 2, 3, 10, 11, 12};
  Call c;
  vorbr_options options;
  vorbr_options_init(&options);
  // Makes the null list of length 0 count as a list with nothing in it. Under the default options
  // the same two arguments leave the choice of positions to a rule.
  options.candidates = VORBR_CANDIDATES_LIST;
  options.selection = VORBR_SELECT_MODULE;
  ASSERT_EQ(vorbr_detect(x, 6, nullptr, 0, &options, &c.result, nullptr), VORBR_OK);
  EXPECT_EQ(vorbr_result_selected(c.result), 0);
  EXPECT_EQ(vorbr_result_change_count(c.result), 0u);
  EXPECT_EQ(vorbr_result_change_points(c.result), nullptr);
  EXPECT_EQ(vorbr_result_criterion(c.result), VORBR_NO_SELECTION);
  // Only the two ends of the series are left as boundaries.
  EXPECT_EQ(vorbr_result_boundary_count(c.result), 2u);
}

// One faulty call and the exact status and message it must give. want_out false passes NULL in
// place of the address of the result pointer.
struct BadCall {
  const char* what;
  const double* x;
  size_t n;
  const int* cand;
  size_t ncand;
  bool want_out;
  vorbr_status status;
  const char* message;
};

TEST(CApi, ErrorsGiveAStatusAndMessageAndLeaveOutAlone) {
  static const double x[] = {1, 2, 3, 4};
  static const int cand[] = {2, 3};
  // One more than an int can hold. x has just 4 values, so the call has to refuse this n before it
  // reads the series.
  const size_t big = static_cast<size_t>(INT_MAX) + 1;
  // Each row breaks one argument and keeps the others good, so the message can come from that
  // argument alone. The last text spells SIZE_MAX for a 64-bit size_t.
  const BadCall calls[] = {
      {"out", x, 4, cand, 2, false, VORBR_INVALID_ARGUMENT, "out is NULL"},
      {"x", nullptr, 4, cand, 2, true, VORBR_INVALID_ARGUMENT, "x is NULL but n = 4"},
      {"cand", x, 4, nullptr, 2, true, VORBR_INVALID_ARGUMENT, "candidates is NULL but ncand = 2"},
      {"n", x, big, cand, 2, true, VORBR_TOO_LARGE,
       "n = 2147483648 is too large (at most 2147483647)"},
      {"huge ncand", x, 4, cand, SIZE_MAX, true, VORBR_INVALID_ARGUMENT,
       "ncand = 18446744073709551615 is more than n - 1 = 3"},
  };
  for (const auto& b : calls) {
    SCOPED_TRACE(b.what);
    static int marker;
    // An address that is neither null nor a result, and is not read through. If a failing call
    // stored anything in out, even null, the comparison below would show it.
    vorbr_result* sentinel = reinterpret_cast<vorbr_result*>(&marker);
    vorbr_result* out = sentinel;
    vorbr_error err{};
    EXPECT_EQ(vorbr_detect(b.x, b.n, b.cand, b.ncand, nullptr, b.want_out ? &out : nullptr, &err),
              b.status);
    EXPECT_EQ(err.status, b.status);
    EXPECT_STREQ(err.message, b.message);
    EXPECT_EQ(out, sentinel);
    // Without an error record the status still tells.
    EXPECT_EQ(
        vorbr_detect(b.x, b.n, b.cand, b.ncand, nullptr, b.want_out ? &out : nullptr, nullptr),
        b.status);
  }
}

// Address-space limits and sanitizer shadow memory do not mix.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child process whose address space is capped: the frame's cost
// matrix (20000 x 20000 cells) and then the engine's working storage
// (n = 30,000,000) cannot be obtained, and the call says so.
void detect_under_a_cap(std::size_t n, bool every_candidate) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<double>(i % 97);
  std::vector<int> cand;
  // The first call has no buffer and returns the count, 19999 for n = 20000; the second fills the
  // buffer. Without every_candidate the vector stays empty, and the second call has room for
  // nothing and writes nothing.
  if (every_candidate) cand.resize(vorbr_candidates_all(n, nullptr, 0));
  vorbr_candidates_all(n, cand.data(), cand.size());
  // The bytes of x plus 400 MiB. x is already allocated and is allowed for, so it is the library's
  // own requests that hit the limit: 20000 x 20000 doubles alone would need 3.2 GB.
  const rlim_t cap = (x.size() * sizeof(double)) + (std::size_t{400} << 20);
  const rlimit limit{cap, cap};
  // Exit code 2 keeps a failed setup apart from code 1, a wrong answer of the call. The limit
  // stays for the rest of the process, so this must run in a child.
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  vorbr_result* out = nullptr;
  vorbr_error err{};
  vorbr_options options;
  vorbr_options_init(&options);
  options.candidates = VORBR_CANDIDATES_LIST;
  const vorbr_status status =
      vorbr_detect(x.data(), n, cand.data(), cand.size(), &options, &out, &err);
  // The death test matches its pattern against stderr, so the status number and the message have
  // to be printed before the exit.
  std::fprintf(stderr, "%d %s\n", static_cast<int>(status), err.message);
  // Code 0 needs all three: the out of memory status, the same status in the error record, and an
  // out pointer left null.
  std::_Exit(status == VORBR_OUT_OF_MEMORY && err.status == status && out == nullptr ? 0 : 1);
}

TEST(CApiDeathTest, StorageThatCannotBeObtainedGivesOutOfMemory) {
  // In this style the child runs the test program afresh up to the death test, so it does not
  // start from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, hence the escaped brackets. 19999 candidates cut the
  // series into 20000 pieces, which gives the matrix its 20000 rows and columns.
  EXPECT_EXIT(detect_under_a_cap(20000, true), testing::ExitedWithCode(0),
              "3 out of memory for the 20000 x 20000 cost matrix \\(ncand = 19999\\)");
  EXPECT_EXIT(detect_under_a_cap(30000000, false), testing::ExitedWithCode(0),
              "3 out of memory for the working storage of n = 30000000, ncand = 0");
}

// In a child capped at 500 MiB beyond what it maps: one thread's storage
// for 10^6 observations fits, but not 32 threads' stacks and malloc
// arenas besides it. The call goes on with fewer threads, to the answer
// of one thread.
void detect_with_many_threads_under_a_cap() {
  std::vector<double> x(1000000);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(0.37 * static_cast<double>(i)) + (i >= 400000 ? 1.5 : 0.0);
  vorbr_options options;
  vorbr_options_init(&options);
  // The answer of one thread is the reference. It is computed before the limit is set, so the
  // limit cannot affect it.
  options.threads = 1;
  vorbr_result* alone = nullptr;
  if (vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &alone, nullptr) != VORBR_OK)
    std::_Exit(2);
  // The first number in statm is the size of the process's address space in pages, the quantity
  // that RLIMIT_AS bounds. It is read after the reference run, so what that run left mapped is
  // counted too.
  unsigned long long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) std::_Exit(2);
  std::fclose(statm);
  const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGE_SIZE)) + (rlim_t{500} << 20);
  const rlimit limit{cap, cap};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  options.threads = 32;
  vorbr_result* many = nullptr;
  vorbr_error err{};
  const vorbr_status status = vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &many, &err);
  std::fprintf(stderr, "status %d: %s\n", static_cast<int>(status), err.message);
  // The order matters: many is read only after the status is known to be OK, and the points are
  // compared only once both counts agree, so memcmp stays within both arrays.
  const bool same = status == VORBR_OK &&
                    vorbr_result_change_count(many) == vorbr_result_change_count(alone) &&
                    std::memcmp(vorbr_result_change_points(many), vorbr_result_change_points(alone),
                                vorbr_result_change_count(alone) * sizeof(int)) == 0 &&
                    vorbr_result_criterion(many) == vorbr_result_criterion(alone);
  std::_Exit(same ? 0 : 1);
}

TEST(CApiDeathTest, ThreadsThatDoNotFitTheAddressSpaceAreLeftOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(detect_with_many_threads_under_a_cap(), testing::ExitedWithCode(0), "status 0: ");
}
#endif

// A stop function that says stop the k-th time it is asked, or once a
// phase has been reported.
struct StopAt {
  // asked goes up before it is compared, so its first value is 1 and at = 0 matches no question.
  // An empty stop_in switches off the stop by phase.
  int asked = 0, at = 0;
  std::string phase, stop_in;
};

int stop_at(void* data) {
  auto* s = static_cast<StopAt*>(data);
  // The count stands on the left of the || and so goes up on each call, whichever condition
  // decides the answer.
  return ++s->asked == s->at || (!s->stop_in.empty() && s->phase == s->stop_in) ? 1 : 0;
}

// Keeps the phase name for stop_at to compare and ignores the fraction.
void heard(void* data, const char* phase, double) { static_cast<StopAt*>(data)->phase = phase; }

TEST(CApi, AStopFunctionStopsACallAndNothingIsKept) {
  // Every rule and selection, one thread and several: stopped at a
  // question the call asks, it returns VORBR_STOPPED and no result; asked
  // past its last question, it gives the answer of a call never stopped.
  std::vector<double> x(3000);
  // The sine of a squared index gives irregular values that are the same on every run, with a step
  // of 2 from index 1700 on.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = std::sin(0.7 * static_cast<double>(i) * static_cast<double>(i)) + (i >= 1700 ? 2 : 0);
  struct Case {
    const char* name;
    int candidates, selection, threads;
  };
  const Case cases[] = {{"screen, alpha", VORBR_CANDIDATES_AUTO, VORBR_SELECT_ALPHA, 1},
                        {"screen, alpha, threads", VORBR_CANDIDATES_AUTO, VORBR_SELECT_ALPHA, 4},
                        {"grid, penalty", VORBR_CANDIDATES_GRID, VORBR_SELECT_PENALTY, 3},
                        {"grid, module", VORBR_CANDIDATES_GRID, VORBR_SELECT_MODULE, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorbr_options options;
    vorbr_options_init(&options);
    options.candidates = c.candidates;
    options.grid_step = 20;
    options.selection = c.selection;
    options.penalty = 0.05;
    options.threads = c.threads;
    options.max_segments = 8;
    // The same options without a stop function give the answer that an unstopped call further down
    // must repeat.
    Call whole;
    ASSERT_EQ(vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &whole.result, &whole.err),
              VORBR_OK)
        << whole.err.message;
    // Questions 1, 2, 3, 4, 6, 9, ...: early, late and the last, in few
    // calls however slow the build (a sanitizer's) makes each question.
    for (int at = 1;; at += std::max(1, at / 2)) {
      // Each round needs a fresh record, because the count must start at 0 again and stop_data
      // must not point at the record of the round before.
      StopAt stop;
      stop.at = at;
      options.stop = stop_at;
      options.stop_data = &stop;
      Call call;
      call.status = vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &call.result, &call.err);
      if (call.status == VORBR_STOPPED) {
        EXPECT_EQ(call.result, nullptr);
        EXPECT_EQ(call.err.status, VORBR_STOPPED);
        EXPECT_STREQ(call.err.message, "stopped: the caller asked the call to stop");
        EXPECT_EQ(stop.asked, at);  // not asked again once it said stop
        // Goes on to a later question. The loop ends when a call finishes before it reaches
        // question number at.
        continue;
      }
      ASSERT_EQ(call.status, VORBR_OK) << call.err.message;
      // Fewer questions than at means the function did not say stop, so this is a full run.
      EXPECT_LT(stop.asked, at);
      ASSERT_EQ(vorbr_result_change_count(call.result), vorbr_result_change_count(whole.result));
      // Compared exactly: being asked must not change the criterion, with several threads either.
      EXPECT_EQ(vorbr_result_criterion(call.result), vorbr_result_criterion(whole.result));
      break;
    }
  }
}

TEST(CApi, AStopAskedDuringTheScoringEndsTheCall) {
  // Every position of 2000 observations: seconds of scoring, stopped as
  // it begins.
  std::vector<double> x(2000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::cos(static_cast<double>(i * i));
  for (const int threads : {1, 4}) {
    vorbr_options options;
    vorbr_options_init(&options);
    options.candidates = VORBR_CANDIDATES_ALL;
    options.threads = threads;
    StopAt stop;
    // at stays 0, so the phase alone can cause the stop.
    stop.stop_in = "scoring";
    // Both callbacks get the same record: heard writes the phase and stop_at reads it.
    options.progress = heard;
    options.progress_data = &stop;
    options.stop = stop_at;
    options.stop_data = &stop;
    Call call;
    EXPECT_EQ(vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &call.result, &call.err),
              VORBR_STOPPED);
    EXPECT_EQ(call.result, nullptr);
    // Still the last phase reported, so the call did not move on to another one after the stop.
    EXPECT_EQ(stop.phase, "scoring");
  }
}

TEST(CApi, TheFlagStopFunctionStopsWhenAnotherThreadSetsIt) {
  // A flag set from another thread once the call is scoring stops it; one
  // never set lets it end as a call without a stop function does.
  std::vector<double> x(2000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::cos(static_cast<double>(i * i));
  // With no flag to look at, the function says go on.
  EXPECT_EQ(vorbr_stop_when_set(nullptr), 0);
  for (const bool set : {true, false}) {
    SCOPED_TRACE(set ? "set while scoring" : "never set");
    vorbr_options options;
    vorbr_options_init(&options);
    options.candidates = VORBR_CANDIDATES_GRID;
    // Step 1 gives the run that is to be interrupted many positions to score; step 50 keeps the
    // run that must finish short.
    options.grid_step = set ? 1 : 50;
    options.threads = 2;
    int flag = 0;
    options.stop = vorbr_stop_when_set;
    options.stop_data = &flag;
    std::atomic<bool> scoring{false};
    // A lambda without captures converts to a C function pointer, so the atomic has to come in
    // through data.
    options.progress = [](void* data, const char* phase, double) {
      if (std::string(phase) == "scoring") static_cast<std::atomic<bool>*>(data)->store(true);
    };
    options.progress_data = &scoring;
    std::thread setter([&] {
      while (set && !scoring.load()) std::this_thread::yield();
      // The flag is a plain int, and the atomic_ref makes this store atomic while the detecting
      // threads may be reading it.
      if (set) std::atomic_ref<int>(flag).store(1);
    });
    Call call;
    call.status = vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &call.result, &call.err);
    scoring.store(true);  // the setter leaves even if the call never scored
    // The thread uses flag and scoring by reference, so it must end before they go out of scope. A
    // std::thread destroyed while joinable ends the program, which is why no ASSERT stands between
    // its start and this line.
    setter.join();
    EXPECT_EQ(call.status, set ? VORBR_STOPPED : VORBR_OK) << call.err.message;
    EXPECT_EQ(call.result == nullptr, set);
  }
}

TEST(CApi, CandidateRulesAreReadAsResultsSpellThem) {
  struct Case {
    const char* text;
    int rule, step;  // step: what *grid_step holds after the call (7 untouched)
  };
  const Case accepted[] = {{"auto", VORBR_CANDIDATES_AUTO, 7},
                           {"all", VORBR_CANDIDATES_ALL, 7},
                           {"screen", VORBR_CANDIDATES_SCREEN, 7},
                           {"multiscale", VORBR_CANDIDATES_MULTISCALE, 7},
                           {"grid:1", VORBR_CANDIDATES_GRID, 1},
                           {"grid:25", VORBR_CANDIDATES_GRID, 25},
                           {"grid:2147483647", VORBR_CANDIDATES_GRID, INT_MAX}};
  for (const Case& c : accepted) {
    // Start values that no accepted row expects to be written: a rule other than grid must leave
    // step at 7, and a refused text must leave both as they are.
    int rule = -1, step = 7;
    vorbr_error err{};
    ASSERT_EQ(vorbr_parse_candidate_rule(c.text, &rule, &step, &err), VORBR_OK) << c.text;
    EXPECT_EQ(rule, c.rule) << c.text;
    EXPECT_EQ(step, c.step) << c.text;
  }
  // The spelling a result reports reads back as the rule that made it.
  std::vector<double> x(60);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = (i * 37 % 11) + (i >= 30 ? 20.0 : 0.0);
  for (const char* text : {"all", "grid:4", "screen"}) {
    vorbr_options o;
    vorbr_options_init(&o);
    // The parser writes straight into the options, so the text goes through parser, detection and
    // result and must come back unchanged.
    ASSERT_EQ(vorbr_parse_candidate_rule(text, &o.candidates, &o.grid_step, nullptr), VORBR_OK);
    vorbr_result* r = nullptr;
    ASSERT_EQ(vorbr_detect(x.data(), x.size(), nullptr, 0, &o, &r, nullptr), VORBR_OK) << text;
    EXPECT_STREQ(vorbr_result_candidate_rule(r), text);
    vorbr_result_free(r);
  }
  // Refused are other case, blanks, a missing, zero or signed step, trailing characters, and
  // numbers too large: 2147483648 is one past INT_MAX. "list" is refused too, although the options
  // have such a rule.
  for (const char* text : {"", "list", "Grid:5", "all ", " all", "grid", "grid:", "grid:0",
                           "grid:-3", "grid:+3", "grid:3x", "grid: 3", "grid:2147483648",
                           "grid:99999999999999999999", "grid:1e3", "@file"}) {
    int rule = -1, step = 7;
    vorbr_error err{};
    EXPECT_EQ(vorbr_parse_candidate_rule(text, &rule, &step, &err), VORBR_INVALID_ARGUMENT)
        << '"' << text << '"';
    EXPECT_EQ(rule, -1) << text;
    EXPECT_EQ(step, 7) << text;
    EXPECT_NE(std::strstr(err.message, "candidate rule"), nullptr) << err.message;
  }
  int rule = 0, step = 0;
  // A null text or a null rule pointer is an error and not a crash, with no error record given
  // either.
  EXPECT_EQ(vorbr_parse_candidate_rule(nullptr, &rule, &step, nullptr), VORBR_INVALID_ARGUMENT);
  EXPECT_EQ(vorbr_parse_candidate_rule("all", nullptr, &step, nullptr), VORBR_INVALID_ARGUMENT);
}

TEST(CApi, OutcomesHaveOneNameEach) {
  EXPECT_STREQ(vorbr_outcome_name(VORBR_OUTCOME_CHANGES), "changes");
  EXPECT_STREQ(vorbr_outcome_name(VORBR_OUTCOME_NO_CHANGE), "no change");
  EXPECT_STREQ(vorbr_outcome_name(VORBR_OUTCOME_NOT_SEARCHED), "not searched");
  // An unknown value gives an empty string and not NULL, so a caller can print it unchecked.
  for (int other : {-1, 3, INT_MAX}) EXPECT_STREQ(vorbr_outcome_name(other), "") << other;
}

TEST(CApi, CandidateBuffersAreSizedByAFirstCall) {
  // Six observations have the candidates 2 to 6. Position 1 is left out, since no segment comes
  // before it.
  EXPECT_EQ(vorbr_candidates_all(6, nullptr, 0), 5u);
  std::vector<int> out(8, -1);
  // The return value is the full count even when the buffer holds less; a caller finds a short
  // buffer by comparing the two.
  EXPECT_EQ(vorbr_candidates_all(6, out.data(), 3), 5u);  // truncated, never overrun
  EXPECT_EQ(out, (std::vector<int>{2, 3, 4, -1, -1, -1, -1, -1}));
  out.assign(8, -1);
  // Candidates are 1 plus multiples of the step: 7, 13 and 19, while 25 would lie past the 20
  // observations.
  EXPECT_EQ(vorbr_candidates_grid(20, 6, out.data(), out.size()), 3u);
  EXPECT_EQ(out, (std::vector<int>{7, 13, 19, -1, -1, -1, -1, -1}));
  // Cases with no position: step 0, step 20 whose first position would be 21, a step where adding
  // 1 would wrap to 0, and an empty series.
  for (auto [n, step] : {std::pair<size_t, size_t>{20, 0}, {20, 20}, {20, SIZE_MAX}, {0, 1}})
    EXPECT_EQ(vorbr_candidates_grid(n, step, out.data(), out.size()), 0u) << n << " " << step;
  EXPECT_EQ(vorbr_candidates_all(1, out.data(), out.size()), 0u);
  EXPECT_EQ(vorbr_candidates_all(static_cast<size_t>(INT_MAX) + 1, nullptr, 0), 0u);
}

TEST(CApi, ThePathAtOnceIsThePathStepByStep) {
  // Twenty observations in segments of at least five: steps up to three
  // change points, each read at once as it reads step by step.
  std::vector<double> x(20);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::cos(double(i * i)) + (i >= 10 ? 3 : 0);
  vorbr_options options;
  vorbr_options_init(&options);
  // Twenty observations in segments of at least 5 allow 4 segments, so this limits the path and
  // not max_segments. Its steps have 0 to 3 change points, 4 steps in all.
  options.min_size = 5;
  options.max_segments = 7;
  options.selection = VORBR_SELECT_CHANGES;
  options.changes = 1;
  Call c;
  ASSERT_EQ(vorbr_detect(x.data(), x.size(), nullptr, 0, &options, &c.result, &c.err), VORBR_OK)
      << c.err.message;
  const std::size_t steps = vorbr_result_path_length(c.result);
  ASSERT_EQ(steps, 4u);
  // With null arrays the call just returns how many change points all steps hold together.
  const std::size_t count = vorbr_result_path_arrays(c.result, nullptr, nullptr, nullptr, nullptr);
  std::vector<double> cost(steps), low(steps), high(steps);
  // One slot more than needed, filled with -7, shows a write past the end.
  std::vector<int> points(count + 1, -7);
  EXPECT_EQ(vorbr_result_path_arrays(c.result, cost.data(), low.data(), high.data(), points.data()),
            count);
  EXPECT_EQ(points[count], -7);  // nothing past the count
  std::size_t at = 0;
  for (std::size_t k = 0; k < steps; ++k) {
    const double want = vorbr_result_path_cost(c.result, k);
    // Comparing bytes also holds for NaN, which == would call unequal to itself.
    EXPECT_EQ(std::memcmp(&cost[k], &want, 8), 0) << k;
    const double l = vorbr_result_path_penalty_low(c.result, k);
    const double h = vorbr_result_path_penalty_high(c.result, k);
    EXPECT_EQ(std::memcmp(&low[k], &l, 8), 0) << k;
    EXPECT_EQ(std::memcmp(&high[k], &h, 8), 0) << k;
    const int* step = vorbr_result_path_change_points(c.result, k);
    // A step without change points reads as null: step 0, and a step whose cost is infinite
    // because no such split exists.
    const std::size_t held = step == nullptr ? 0 : k;
    EXPECT_EQ(held == 0, k == 0 || std::isinf(cost[k])) << k;
    for (std::size_t j = 0; j < held; ++j) EXPECT_EQ(points[at + j], step[j]) << k;
    // The steps' points lie end to end. If every step exists, step 1 starts at 0, step 2 at 1 and
    // step 3 at 3, for 6 points in total.
    at += held;
  }
  EXPECT_EQ(at, count);
  EXPECT_EQ(vorbr_result_path_arrays(nullptr, cost.data(), nullptr, nullptr, points.data()), 0u);
}

TEST(CApi, NullResultReadsAsEmptyAndFreeAcceptsIt) {
  EXPECT_EQ(vorbr_result_selected(nullptr), 0);
  EXPECT_EQ(vorbr_result_change_count(nullptr), 0u);
  EXPECT_EQ(vorbr_result_change_points(nullptr), nullptr);
  EXPECT_EQ(vorbr_result_criterion(nullptr), VORBR_NO_SELECTION);
  EXPECT_EQ(vorbr_result_boundary_count(nullptr), 0u);
  EXPECT_TRUE(std::isnan(vorbr_result_cost(nullptr, 0, 1)));
  EXPECT_EQ(vorbr_result_costs(nullptr), nullptr);
  // The destructor of Call relies on this after a failed detection.
  vorbr_result_free(nullptr);
}

TEST(CApi, VersionIsThePackageVersion) { EXPECT_STREQ(vorbr_version(), VORBR_EXPECTED_VERSION); }

}  // namespace

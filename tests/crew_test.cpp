// Teams that borrow a call's crew: every member of every team runs once,
// the barrier still holds, the crew's threads serve team after team, and
// a team inside a team, or a crew inside a crew, still gets threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "run/crew.hpp"
#include "run/parallel.hpp"

namespace {

using vorbr::engine::Crew;
using vorbr::engine::Team;

// How many teams the running thread has served as worker 1.
thread_local int served_as_first_helper = 0;

// Runs a team of `threads` whose members each count themselves in two
// phases split by the barrier; checks that nobody ran twice or was missed,
// and that the barrier's last arrival saw the whole first phase. Returns
// how many teams worker 1's thread has served, 0 for a team of one.
int run_checked_team(int threads) {
  std::vector<std::atomic<int>> runs(static_cast<std::size_t>(threads));
  std::atomic<int> first_phase{0};
  int seen_at_barrier = -1, size = 0, served = 0;
  std::mutex m;
  Team::run(threads, [&](int worker, Team& team) {
    ++runs[static_cast<std::size_t>(worker)];
    ++first_phase;
    team.wait([&] { seen_at_barrier = first_phase.load(); });
    std::lock_guard<std::mutex> lock(m);
    size = team.size();
    if (worker == 1) served = ++served_as_first_helper;
  });
  EXPECT_EQ(size, threads);
  EXPECT_EQ(seen_at_barrier, size);
  for (int w = 0; w < threads; ++w) EXPECT_EQ(runs[static_cast<std::size_t>(w)], w < size ? 1 : 0);
  return served;
}

TEST(Crew, ServesTeamAfterTeamOfEverySize) {
  Crew crew;
  int teams = 0, served = 0;
  for (int threads : {1, 8, 3, 15, 2, 15, 1, 9}) {
    served = run_checked_team(threads);
    teams += threads > 1;
  }
  // One thread was worker 1 of every team, not a new thread each time.
  EXPECT_EQ(served, teams);
}

TEST(Crew, TeamsInsideTeamsAndCrewsInsideCrewsStillGetThreads) {
  Crew outer;
  std::atomic<int> inner_teams{0};
  Team::run(4, [&](int worker, Team&) {
    // Worker 0 holds the busy crew; the others have none: all start their own.
    run_checked_team(3);
    ++inner_teams;
    if (worker == 0) {
      Crew inner;
      run_checked_team(5);
    }
  });
  EXPECT_EQ(inner_teams, 4);
  // The outer crew is free again once its team is done.
  run_checked_team(6);
}

TEST(Crew, ShareOutCoversEveryItemOnce) {
  Crew crew;
  for (int threads : {1, 4, 15}) {
    std::vector<std::atomic<int>> hits(100000);
    vorbr::engine::share_out(threads, 0, 99999, 1000, [&](std::int64_t from, std::int64_t to) {
      for (std::int64_t i = from; i <= to; ++i) ++hits[static_cast<std::size_t>(i)];
    });
    for (const auto& h : hits) ASSERT_EQ(h, 1);
  }
}

}  // namespace

// The library's search for long series with many candidates: the least
// penalised cost, the sum of the segments' costs plus the per-change
// penalty for every change point, over every segmentation at the given
// boundaries with no segment shorter than min_size. The penalty is known
// before the search (calibrated, or given), so one pass over the
// boundaries in order finds it: the best way to reach each boundary is
// the best earlier boundary plus the stretch between them.
//
// A start is dropped once it can never again be the best: the cost of a
// stretch is never less than the costs of its two parts together (the
// entropy level is concave, and a stretch's count at every grid point is
// its parts' counts added), so when reaching b through a costs more than
// the best way to b, a loses to b at every later boundary. The work then
// grows with the boundaries times the starts still open, about the
// candidates between two changes, rather than with the candidates squared.
//
// That keeps every start inside a segment without a change open to the
// segment's end, where each would cost a pass over a long stretch at every
// later boundary. Such a start is not scored where it provably loses: to
// its own last segment's start when a cut at it gains less than its
// penalty on the longer stretch, or to the last winner after it when the
// winner's cut gains more than it is behind (split_gain_bound.hpp bounds
// the gains from counts alone); and where that gain is more than a
// penalty beyond, the start is dropped as the pruning would drop it
// scored. The least cost and its cuts are the same bits as scoring every
// open start.
//
// Only the stretches the search meets are scored, with the library's
// cost, on demand: a start scores the next boundaries of a block at once,
// and all the open starts of a block, with those its boundaries will
// open, are scored by a team.
#pragma once

#include "run/progress.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vorbr::engine {

struct PenalisedAnswer {
  bool found = false;     // false: no segmentation respects min_size
  std::vector<int> cuts;  // observations before each change point, ascending
  double cost = 0.0;      // the segments' costs summed
};

// The cut of a stretch that gains most: cut -1 (gain 0) where none fits.
struct BestSplit {
  int cut = -1;
  double gain = 0.0;
};

class PrunedSearch {
 public:
  // rnk[1..n]: the ranks, a permutation of 1..n, held by the caller for the
  // life of the search. Throws std::bad_alloc when the cost's tables or a
  // member's scratch cannot be had.
  // progress, when given, hears of the work and can stop it: the search
  // and the refinement then throw CallStopped between their steps.
  PrunedSearch(const int* rnk, int n, int threads, Progress* progress = nullptr);
  ~PrunedSearch();

  // The cost's table of j ln j for j = 0..2n, for the costs of shorter
  // stretches to read until the search next rests with its tables.
  const double* j_log_j();
  // [r - 1]: the observation of rank r, while this search lives.
  const int* order() const;

  // Frees what the search makes again when next used, its members'
  // scratch and the bound on what cuts gain, and with `tables` the cost's
  // tables over the grid (remade in a pass), while the caller works
  // between searches; the costs kept for the next search and the order
  // stay.
  void rest(bool tables = false);

  // positions: observations before each interior boundary, ascending
  // (repeats and 0 or n are dropped). penalty >= 0.
  PenalisedAnswer search(const std::vector<int>& positions, int min_size, double penalty);

  // Moves each cut to the best place within `reach` observations of it,
  // its neighbours held, until none moves (a few passes at most): the
  // candidates of a coarse scale may miss a change by a few observations.
  // The segments' costs never grow.
  void refine(PenalisedAnswer& answer, int min_size, int reach);

  // Cost of observations start + 1 .. end, for the tests.
  double cost(int start, int end);

  // For each position (ascending, inside 0..n), what a cut there gains on
  // the stretch between its nearest neighbours at least `apart` away (0
  // and n at the ends): the cost of that stretch less the costs of its two
  // parts, never negative. With `reaches` above 1, the largest such gain
  // with the neighbours at least apart, 2 apart, 4 apart, ... away.
  std::vector<double> split_gains(const std::vector<int>& positions, int apart, int reaches = 1);
  // Whether each position's gain, as split_gains gives it, is above
  // `least`: decided from bounds where they settle it, else scored.
  // Positions marked in `settled` are passed over (false).
  std::vector<char> gains_above(const std::vector<int>& positions, int apart, int reaches,
                                double least, const std::vector<char>& settled);
  // For each stretch (start, end), observations start + 1 .. end, the cut
  // at least min_size from both ends that gains most on it (the first of
  // equals), every cut scored: for short stretches only.
  std::vector<BestSplit> best_splits(const std::vector<std::pair<int, int>>& stretches,
                                     int min_size);

 private:
  void ready();  // the members' costs, made again after rest()
  struct Members;
  int n_;
  const int* rnk_ = nullptr;
  int threads_;
  Progress* progress_;
  std::unique_ptr<Members> members_;
};

// Peak bytes a search over this many boundaries on n observations takes,
// its members' scratch and the cost's tables included.
std::int64_t pruned_search_bytes(std::int64_t n, std::int64_t boundaries, int threads);

}  // namespace vorbr::engine

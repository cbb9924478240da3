// Literal transcription: one-based arrays, plain recursion, every rounding
// step written out. Speed and stack depth are of no concern here; callers
// run it on a thread with a large stack when keys may rise and fall.
#include "literal.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorbr_literal {
namespace {

// Starting value of the best criterion and of each minimum in the search. The comparisons against
// it are strict, so a total that reaches it is never taken.
constexpr double kCeiling = 10000000.0;

// Sorts keys ascending and moves idx in step. The sort is not stable, so the final order of equal
// keys depends on the exact sequence of exchanges and on the cut-off between the two branches.
template <class K>
void range_sort(K* keys, int* idx, int lo, int hi) {  // keys, idx one-based
  if (hi - lo > 5) {
    const int mid = (lo + hi) / 2;
    const K pivot = keys[mid];
    int i = lo - 1;
    int j = hi + 1;
    for (;;) {
      i += 1;
      while (keys[i] < pivot) i += 1;
      j -= 1;
      while (keys[j] > pivot) j -= 1;
      if (i < j) {
        K t = keys[i];
        keys[i] = keys[j];
        keys[j] = t;
        int s = idx[i];
        idx[i] = idx[j];
        idx[j] = s;
      } else {
        break;
      }
    }
    // Scans that meet on one element would otherwise leave it in both ranges. For the sorted keys
    // 1 to 7 both stop at 4, so i becomes 5 and the ranges are 1..4 and 5..7.
    if (i == j) i = j + 1;
    if (lo < j) range_sort(keys, idx, lo, j);
    if (i < hi) range_sort(keys, idx, i, hi);
  } else if (lo < hi) {
    for (int a = lo; a <= hi - 1; ++a)
      for (int k = a + 1; k <= hi; ++k)
        if (keys[a] > keys[k]) {
          K t = keys[a];
          keys[a] = keys[k];
          keys[k] = t;
          int s = idx[a];
          idx[a] = idx[k];
          idx[k] = s;
        }
  }
}

template <class K>
void quicksort(const int* n, K* keys, int* idx) {
  const int hi = *n > 0 ? *n : 0;
  if (hi > 0) range_sort(keys - 1, idx - 1, 1, hi);  // one-based view
}

float slog(float v) { return static_cast<float>(std::log(static_cast<double>(v))); }

// Requires p strictly between 0 and 1, because 0 times the logarithm of 0 gives NaN. The result is
// negative; grid_term turns the sign.
float entropy(float p) {
  const float q = 1.0f - p;
  const float a = p * slog(p);
  const float b = q * slog(q);
  return a + b;
}

double grid_term(float h, int u, int n) {
  const double w = (u - 0.5) * (static_cast<double>(n - u) + 0.5);
  return -static_cast<double>(static_cast<float>(static_cast<double>(h) / w));
}

// Cost of the stretch holding observations start+1 .. end.
double stretch_cost(int n, const std::vector<int>& rnk, int start, int end, std::vector<int>& srank,
                    std::vector<int>& sorder) {
  const int e = end - start;
  if (e == 0) return 0.0;
  // Positions count from the stretch's start. The ranks are copied because the sort reorders its
  // keys; afterwards r(m) reads the m-th smallest rank of the stretch through sorder.
  for (int m = 1; m <= e; ++m) sorder[m] = m;
  for (int i = start + 1; i <= end; ++i) srank[i] = rnk[i];
  int ecount = e;
  iquicksort(&ecount, &srank[start + 1], &sorder[1]);
  auto r = [&](int m) { return rnk[start + sorder[m]]; };
  double s = 0.0;
  // For ranks {2, 5} with n = 6, p is 0.25 at u = 2, 0.5 at 3 and 4, and 0.75 at 5. Below the
  // first rank and above the last, p would be 0 or 1 and add nothing, so those points are skipped.
  for (int m = 1; m <= e - 1; ++m) {
    const float p = static_cast<float>((m - 0.5) / e);
    s += grid_term(entropy(p), r(m), n);
    if (r(m) + 1 < r(m + 1)) {
      const float pg = static_cast<float>(static_cast<double>(m) / e);
      const float hg = entropy(pg);
      for (int u = r(m) + 1; u <= r(m + 1) - 1; ++u) s += grid_term(hg, u, n);
    }
  }
  // The last rank has no successor for r(m + 1) to read, so it is added outside the loop. A
  // stretch of one observation has this term alone, at p = 0.5.
  const float pl = static_cast<float>((e - 0.5) / e);
  s += grid_term(entropy(pl), r(e), n);
  return static_cast<double>(static_cast<float>(e)) * s;
}

}  // namespace

void iquicksort(const int* n, int* keys, int* idx) { quicksort(n, keys, idx); }
void dquicksort(const int* n, double* keys, int* idx) { quicksort(n, keys, idx); }

// segcost must hold n * n values. chpos is filled from index 1, and it and nchange are set only
// when some criterion falls below the ceiling.
void vorbp(const int* n_, const double* x, const int* maxseg_, const int* ncand_, const int* cand,
           int* nchange, int* chpos, double* segcost, double* bestcrit) {
  *bestcrit = kCeiling;
  const int n = *n_;
  const int maxseg = *maxseg_;
  const int ncand = *ncand_;
  const std::int64_t nn = n;
  std::vector<double> xs(n + 1);
  std::vector<int> order(n + 1), rnk(n + 1), srank(n + 1), sorder(n + 1);
  std::vector<int> bnd(ncand + 2);
  std::vector<double> tot(static_cast<std::size_t>(maxseg + 1) * n);
  std::vector<int> from(static_cast<std::size_t>(maxseg) * n);
  std::vector<int> path(maxseg + 1);
  auto seg = [&](int i, int j) -> double& { return segcost[(i - 1) + (j - 1) * nn]; };
  auto t = [&](int j, int k) -> double& {
    return tot[(j - 1) + (k - 1) * static_cast<std::int64_t>(maxseg + 1)];
  };
  auto f = [&](int j, int k) -> int& {
    return from[(j - 1) + (k - 1) * static_cast<std::int64_t>(maxseg)];
  };

  if (n > 0) {
    for (int i = 1; i <= n; ++i) xs[i] = x[i - 1];
    for (std::int64_t c = 0; c < nn * nn; ++c) segcost[c] = 0.0;
  }
  // Each bound is the last observation before a cut: with n = 7 and the candidate 4 the bounds are
  // 0, 3, 7, giving the stretches 1..3 and 4..7.
  bnd[0] = 0;
  for (int i = 1; i <= ncand; ++i) bnd[i] = cand[i - 1] - 1;
  bnd[ncand + 1] = n;
  if (n > 0 && maxseg > 0)
    for (auto& v : from) v = 0;
  if (n > 0)
    for (int k = 1; k <= n; ++k) order[k] = k;
  dquicksort(n_, &xs[1], &order[1]);
  for (int k = 1; k <= *n_; ++k) rnk[order[k]] = k;
  if (ncand >= 0)
    for (int b = 1; b <= ncand + 1; ++b)
      for (int a = 0; a <= b - 1; ++a)
        seg(a + 1, b) = stretch_cost(n, rnk, bnd[a], bnd[b], srank, sorder);
  if (n > 0)
    for (int k = 1; k <= n; ++k) t(1, k) = seg(1, k);
  if (maxseg < 2) return;

  const int r = ncand;
  const float nf = static_cast<float>(n);
  const float lg = slog(nf);
  const float pen = (lg * lg) * 0.5f;
  int rows_done = 1;
  for (int l = 1; l <= maxseg - 1; ++l) {
    // Row j + 1 holds the least cost of j + 1 segments ending at each bound and is built from row
    // j alone.
    while (rows_done < l + 1 && r >= 0) {
      const int j = rows_done;
      t(j + 1, 1) = kCeiling;
      for (int fcol = 2; fcol <= r + 1; ++fcol) {
        double best = kCeiling;
        for (int g = 1; g <= fcol - 1; ++g) {
          // The sum is rounded to float before it is compared, and the strict test below keeps the
          // smallest g among equal totals.
          const double c = static_cast<double>(static_cast<float>(t(j, g) + seg(g + 1, fcol)));
          if (best > c) {
            f(j, fcol) = g;
            best = c;
          }
        }
        t(j + 1, fcol) = best;
      }
      ++rows_done;
    }
    path[l] = r + 1;
    const double crit =
        static_cast<double>(static_cast<float>(static_cast<float>(l) * pen) / nf) + t(l + 1, r + 1);
    if (*bestcrit > crit) {
      *bestcrit = crit;
      // Walks back from the series' end: f gives the cut before bound path[a], which becomes the
      // end of the segments still to be split. This must run downwards, as each step reads the one
      // before.
      for (int a = l; a >= 1; --a) path[a - 1] = f(a, path[a]);
      for (int a = 1; a <= l; ++a) chpos[a] = bnd[path[a - 1]] + 1;
      *nchange = l;
    }
  }
}

}  // namespace vorbr_literal

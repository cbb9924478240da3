/* vorbr: distribution-free change-point detection.
 *
 * The loadable module vorbr.so exports exactly these three routines. Every
 * argument is passed by address, arrays are numbered from 1 in the
 * descriptions below (element 1 is the first element of the C array), and
 * the one matrix, segcost, is stored column by column with leading
 * dimension n. No routine returns a value; results go back through the
 * caller's arrays.
 */
#ifndef VORBR_H
#define VORBR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sorts keys[0..n-1] ascending in place and applies every exchange to idx
 * as well. A negative n is treated as 0. The order of equal keys is
 * deterministic and part of the contract. */
void iquicksort_(const int* n, int* keys, int* idx);
void dquicksort_(const int* n, double* keys, int* idx);

/* Change-point detection.
 *   n        number of observations (>= 1)
 *   x        n observations in time order; never written; no NaN
 *   maxseg   largest number of segments searched (>= 0)
 *   ncand    number of candidate positions (0 .. n-1)
 *   cand     ncand positions, nondecreasing, each in 1 .. n+1; cand[i] is
 *            the 1-based position of the first observation of a new segment
 *   nchange  out: number of change points selected (written only when a
 *            segmentation is selected)
 *   chpos    out: chpos[1..nchange] receive the change points; chpos[0] and
 *            every element beyond chpos[nchange] are never written; needs
 *            min(maxseg, ncand + 1) elements
 *   segcost  out: n x n column-major matrix of stretch costs
 *   bestcrit out: criterion of the selected segmentation, or 1e7 when none
 *            was selected
 * An argument list that breaks the conditions above, or a call whose
 * working storage cannot be obtained, sets bestcrit to 1e7 and writes
 * nothing else. */
void vorbp_(const int* n, const double* x, const int* maxseg, const int* ncand, const int* cand,
            int* nchange, int* chpos, double* segcost, double* bestcrit);

#ifdef __cplusplus
}
#endif

#endif

/* vorbr C library (libvorbr): change-point detection for foreign-function
 * hosts. Every routine is prefixed vorbr_, returns a status and never lets
 * an error pass silently: a failing call says what went wrong in a
 * vorbr_error and leaves *out untouched.
 *
 * Positions are 1-based observation numbers: a candidate or change point p
 * means "observation p is the first of a new segment", so 2..n are the
 * positions that split a series of n observations.
 *
 * Costs span the boundaries of the call only. Boundary 0 sits before the
 * first observation, boundary i (1..ncand) before candidates[i-1], and
 * boundary ncand+1 after the last observation; the cost of the stretch from
 * boundary a to boundary b (0 <= a < b <= ncand+1) is
 * costs[a + (b-1)*(ncand+1)], a column-major (ncand+1) x (ncand+1) matrix
 * whose unused cells are 0. */
#ifndef VORBR_VORBR_C_H
#define VORBR_VORBR_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VORBR_API __attribute__((visibility("default")))
#else
#define VORBR_API
#endif

typedef enum vorbr_status {
  VORBR_OK = 0,
  VORBR_INVALID_ARGUMENT = 1, /* a bad value or list: NaN, unordered candidates, ... */
  VORBR_TOO_LARGE = 2,        /* a size the library cannot represent */
  VORBR_OUT_OF_MEMORY = 3     /* working storage could not be obtained */
} vorbr_status;

/* Criterion reported when no segmentation is selected. */
#define VORBR_NO_SELECTION 10000000.0

typedef struct vorbr_options {
  int max_segments; /* largest number of segments searched, >= 0; default 10 */
  int threads;      /* threads to use, >= 0; 0 means every core; default 1 */
} vorbr_options;

typedef struct vorbr_error {
  int status;         /* a vorbr_status */
  char message[256];  /* names the argument and its value; "" on success */
} vorbr_error;

typedef struct vorbr_result vorbr_result;

/* Fills *options with the defaults. */
VORBR_API void vorbr_options_init(vorbr_options* options);

/* Detects change points in x[0..n-1] (time order, no NaN, no infinity)
 * among candidates[0..ncand-1] (nondecreasing, each in 1..n+1, ncand <=
 * n-1). candidates may be NULL only when ncand is 0, which means no
 * candidates at all. options may be NULL for the defaults, err may be NULL.
 * On success *out receives a result to release with vorbr_result_free. */
VORBR_API vorbr_status vorbr_detect(const double* x, size_t n, const int* candidates,
                                    size_t ncand, const vorbr_options* options,
                                    vorbr_result** out, vorbr_error* err);

/* Candidate lists. Each returns how many positions the list holds and
 * writes min(that, capacity) of them to out (out may be NULL when capacity
 * is 0), so a first call with capacity 0 sizes the buffer.
 * every: 2, 3, ..., n.   grid: step+1, 2*step+1, ... up to n (step >= 1;
 * step 0 gives an empty list). */
VORBR_API size_t vorbr_candidates_every(size_t n, int* out, size_t capacity);
VORBR_API size_t vorbr_candidates_grid(size_t n, size_t step, int* out, size_t capacity);

/* Result accessors, for a result from a successful vorbr_detect. A NULL
 * result reads as empty: nothing selected, no points, NaN costs. */
VORBR_API int vorbr_result_selected(const vorbr_result* result);
VORBR_API size_t vorbr_result_change_count(const vorbr_result* result);
/* change_count positions; NULL when there are none. */
VORBR_API const int* vorbr_result_change_points(const vorbr_result* result);
/* VORBR_NO_SELECTION when nothing is selected. */
VORBR_API double vorbr_result_criterion(const vorbr_result* result);
VORBR_API size_t vorbr_result_candidate_count(const vorbr_result* result);
VORBR_API const int* vorbr_result_candidates(const vorbr_result* result);
/* ncand + 2. */
VORBR_API size_t vorbr_result_boundary_count(const vorbr_result* result);
/* Cost of boundary a to b; NaN unless a < b < boundary_count. */
VORBR_API double vorbr_result_cost(const vorbr_result* result, size_t a, size_t b);
/* The whole (ncand+1) x (ncand+1) matrix, column-major. */
VORBR_API const double* vorbr_result_costs(const vorbr_result* result);

/* Releases a result; NULL is allowed. */
VORBR_API void vorbr_result_free(vorbr_result* result);

/* "major.minor.patch" of the library. */
VORBR_API const char* vorbr_version(void);

#ifdef __cplusplus
}
#endif

#endif

/* vorbr C library (libvorbr): change-point detection for foreign-function
 * hosts. Every routine is prefixed vorbr_, returns a status and never lets
 * an error pass silently: a failing call says what went wrong in a
 * vorbr_error and leaves *out untouched.
 *
 * Positions are 1-based observation numbers: a candidate or change point p
 * means "observation p is the first of a new segment", so 2..n are the
 * positions that split a series of n observations.
 *
 * What a call does: it ranks the series (ties in an order drawn at random
 * but seeded from the data, so the same input gives the same answer
 * everywhere), takes candidate positions by a rule or from the caller,
 * scores every stretch between two candidate boundaries, finds the
 * least-cost segmentation for each number of change points K = 0, 1, ...
 * (no segment shorter than min_size), and selects K. By default K is
 * chosen with a per-change penalty calibrated on change-free data, so that
 * a series with no change gets a change point with probability at most
 * alpha; "no change" is an answer like any other.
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
  VORBR_TOO_LARGE = 2,        /* a size the library cannot represent, or work past its bound */
  VORBR_OUT_OF_MEMORY = 3,    /* working storage could not be obtained */
  VORBR_STOPPED = 4           /* options.stop asked the call to stop; nothing is kept */
} vorbr_status;

/* Criterion of the module's own selection when it selects nothing
 * (VORBR_SELECT_MODULE only). */
#define VORBR_NO_SELECTION 10000000.0

/* Where candidate positions come from when the caller gives no list. */
typedef enum vorbr_candidate_rule {
  VORBR_CANDIDATES_AUTO = 0,   /* all up to vorbr_auto_all_limit() observations, above it
                                  MULTISCALE (SCREEN with a given number of changes, the
                                  module's selection or max_segments > 0); up to twice the limit the
                                  screen's positions are joined by evenly spread ones,
                                  fewer as n grows, so the time has no cliff */
  VORBR_CANDIDATES_ALL = 1,    /* every position 2..n */
  VORBR_CANDIDATES_GRID = 2,   /* step+1, 2*step+1, ... (options.grid_step) */
  VORBR_CANDIDATES_SCREEN = 3, /* a rank-based screen picks a few hundred positions */
  VORBR_CANDIDATES_LIST = 4,   /* the caller's list (an empty list searches nothing) */
  /* For series that may hold many changes: the screen's positions decide
   * whether there is a change (its calibration holds), then the answer is
   * searched among the positions the screen finds at every window width,
   * as many as the data shows, under the same per-change penalty. The
   * result's path is the screen's positions' (it decides), the cost matrix
   * is not kept (boundary_count 1), and cap_reached says when the
   * positions' budget left some out. With a given number of changes, the
   * module's selection or max_segments > 0 it is SCREEN. */
  VORBR_CANDIDATES_MULTISCALE = 5
} vorbr_candidate_rule;

/* How the number of change points is chosen. */
typedef enum vorbr_selection {
  VORBR_SELECT_ALPHA = 0,   /* penalty calibrated on change-free data at options.alpha (default) */
  VORBR_SELECT_PENALTY = 1, /* options.penalty per change point, on the criterion's scale,
                               used as given (the dependence factor is reported, not applied) */
  VORBR_SELECT_CHANGES = 2, /* exactly options.changes change points, the least-cost ones */
  /* The module's own choice: penalty L (ln n)^2 / (2n) evaluated as the
   * module does, one or more change points only, ties in the order of the
   * module's sort, min_size 1, no dependence adjustment, and max_segments
   * taken as the module's maxseg (0 and 1 select nothing). Gives vorbp_'s
   * answer for the same candidates. */
  VORBR_SELECT_MODULE = 3
} vorbr_selection;

/* Serial dependence. */
typedef enum vorbr_dependence {
  VORBR_DEPENDENCE_ADJUST = 0, /* scale the penalty by an effective-sample-size factor (default) */
  VORBR_DEPENDENCE_NONE = 1    /* the observations are known to be independent */
} vorbr_dependence;

/* Order given to tied observations. */
typedef enum vorbr_ties {
  VORBR_TIES_RANDOM = 0, /* random, seeded from the data (default) */
  VORBR_TIES_SORT = 1    /* the order the module's exchange sort leaves */
} vorbr_ties;

/* Progress of a call: the phase ("ranking", "screening", "scoring",
 * "searching") and the fraction of the call's whole estimated work done so
 * far, which never decreases. Called on the calling thread only. */
typedef void (*vorbr_progress_fn)(void* data, const char* phase, double fraction);

/* Asked on the calling thread while a call runs, every few milliseconds of
 * its work (the phases check between their shares of work, so a call stops
 * within a fraction of a second): a nonzero return stops the call, which
 * releases everything it took and returns VORBR_STOPPED. A host checks its
 * own interrupt here (a signal flag, its interpreter's pending interrupt). */
typedef int (*vorbr_stop_fn)(void* data);

/* A vorbr_stop_fn for a host whose own check would take a lock the calling
 * thread does not hold (an interpreter's, while other threads run it):
 * data points to an int, set nonzero from any thread to stop the calls
 * given it. Reads it atomically; NULL data never stops. */
VORBR_API int vorbr_stop_when_set(void* data);

/* Options of a call. Always start from vorbr_options_init, which sets
 * size; later versions of the library append fields, and a caller built
 * against an older header keeps working because the library reads only
 * the first size bytes and takes defaults for the rest. */
typedef struct vorbr_options {
  size_t size;                /* sizeof(vorbr_options) of the caller's header */
  int max_segments;           /* cap on segments searched; 0 (default): the search
                                 grows until the selection stops below its cap */
  int threads;                /* threads to use, >= 0; 0 (default) means every core */
  int candidates;             /* a vorbr_candidate_rule; default VORBR_CANDIDATES_AUTO */
  int grid_step;              /* step of VORBR_CANDIDATES_GRID, >= 1 */
  int min_size;               /* least observations in a segment; 0 (default): the
                                 library's choice for n (vorbr_default_min_size) */
  int selection;              /* a vorbr_selection; default VORBR_SELECT_ALPHA */
  double alpha;               /* VORBR_SELECT_ALPHA: in (0, 1); default 0.05 */
  double penalty;             /* VORBR_SELECT_PENALTY: >= 0, finite */
  int changes;                /* VORBR_SELECT_CHANGES: >= 0 */
  int dependence;             /* a vorbr_dependence; default VORBR_DEPENDENCE_ADJUST */
  int ties;                   /* a vorbr_ties; default VORBR_TIES_RANDOM */
  vorbr_progress_fn progress; /* may be NULL (default) */
  void* progress_data;
  vorbr_stop_fn stop; /* may be NULL (default): the call runs to its end */
  void* stop_data;
} vorbr_options;

typedef struct vorbr_error {
  int status;        /* a vorbr_status */
  char message[256]; /* names the argument and its value; "" on success */
} vorbr_error;

typedef struct vorbr_result vorbr_result;

/* Fills *options with the defaults and sets options->size. */
VORBR_API void vorbr_options_init(vorbr_options* options);

/* Detects change points in x[0..n-1] (time order, no NaN, no infinity).
 * candidates == NULL (ncand must then be 0): positions come from
 * options->candidates, by default VORBR_CANDIDATES_AUTO; this is what "no
 * candidates given" means in every interface. candidates != NULL: the
 * caller's list, nondecreasing, each in 1..n+1, ncand <= n-1
 * (options->candidates must be AUTO or LIST). options may be NULL for the
 * defaults, err may be NULL. On success *out receives a result to release
 * with vorbr_result_free. */
VORBR_API vorbr_status vorbr_detect(const double* x, size_t n, const int* candidates, size_t ncand,
                                    const vorbr_options* options, vorbr_result** out,
                                    vorbr_error* err);

/* Many series with one set of options, run on threads of the library,
 * each given what vorbr_detect gives it, bit for bit. Series i is
 * x[i][0..n[i]-1]; when candidates is not NULL, candidates[i] (NULL: the
 * options' rule) and ncand[i] are its list, as vorbr_detect takes them;
 * when candidates is NULL every series takes the options' rule and ncand
 * is not read.
 *
 * On success of series i, results[i] receives a result of its own, to
 * release with vorbr_result_free; on its failure results[i] is NULL and
 * errors[i] (when errors is not NULL) holds the status and message
 * vorbr_detect gives. One failing series leaves the others alone. An empty
 * batch (count 0) does nothing.
 *
 * workers >= 0 series run at once (0: every core), never more than the
 * series, nor more than their observations give work for at one call's
 * share per thread. Each call takes options->threads threads; 0 (the
 * default) shares the cores among the workers, so that with as many series
 * as cores each runs on one. Working storage is that of the calls in
 * flight, at most `workers`, each bounded as vorbr_detect bounds its own.
 *
 * options->stop and options->progress are asked on the calling thread, as
 * for one call; progress reports the phase "series" and the fraction of
 * the series finished. When stop says stop, the calls in flight stop,
 * every result is released (results[i] NULL, errors[i] VORBR_STOPPED) and
 * the batch returns VORBR_STOPPED. Otherwise it returns VORBR_OK once every
 * series has run, whatever each one's status. A fault of the batch's own
 * arguments (results NULL, x or n NULL with count > 0, workers negative, a
 * bad options->size) returns VORBR_INVALID_ARGUMENT, touches no results
 * and runs nothing. */
VORBR_API vorbr_status vorbr_detect_many(size_t count, const double* const* x, const size_t* n,
                                         const int* const* candidates, const size_t* ncand,
                                         const vorbr_options* options, int workers,
                                         vorbr_result** results, vorbr_error* errors,
                                         vorbr_error* err);

/* What a call will use before it runs: the threads it starts, the bytes
 * of working storage and result it takes at its peak, and about how long
 * it takes. ncand is the length of the caller's list (options->candidates
 * LIST, or AUTO with ncand > 0), and ignored when the rule makes the list;
 * a list's positions are taken as spread evenly. Scoring takes time
 * growing with the square of the candidates times n: a call whose scoring
 * work passes a fixed bound (about two days on one core, whatever the
 * threads) is refused with VORBR_TOO_LARGE before any work, the message
 * naming the cheaper rule. */
typedef struct vorbr_plan {
  size_t size;             /* set by the caller to sizeof(vorbr_plan) */
  int threads;             /* threads the call starts, the caller's included */
  size_t candidates;       /* candidate positions the call will score (at most) */
  size_t working_bytes;    /* peak working storage, the result included */
  double seconds;          /* about, on those threads of a machine like the developers' */
  size_t cost_matrix_side; /* side of the result's cost matrix (vorbr_result_costs), 0 for
                              none; a copy of it (as the C++ Result makes) takes side^2 doubles */
} vorbr_plan;
VORBR_API vorbr_status vorbr_plan_detection(size_t n, size_t ncand, const vorbr_options* options,
                                            vorbr_plan* plan, vorbr_error* err);

/* Library defaults that depend on n. */
VORBR_API int vorbr_default_min_size(size_t n);
VORBR_API size_t vorbr_auto_all_limit(void); /* AUTO takes every position up to this n */
/* The search depth an interface gives VORBR_SELECT_MODULE when its caller
 * gives none (max_segments 0 there selects nothing, as the module does). */
VORBR_API int vorbr_module_max_segments(void);

/* A candidate rule as the interfaces spell it: "auto", "all", "screen",
 * "multiscale" or "grid:STEP" (STEP in digits, 1 to INT_MAX), the spelling
 * vorbr_result_candidate_rule reports (a "list" is given, not named). Sets
 * *rule to the vorbr_candidate_rule and, for a grid, *grid_step to STEP,
 * and returns VORBR_OK; or returns VORBR_INVALID_ARGUMENT with the reason
 * in err (when not NULL), and sets neither. */
VORBR_API vorbr_status vorbr_parse_candidate_rule(const char* text, int* rule, int* grid_step,
                                                  vorbr_error* err);

/* Candidate lists. Each returns how many positions the list holds and
 * writes min(that, capacity) of them to out (out may be NULL when capacity
 * is 0), so a first call with capacity 0 sizes the buffer.
 * all: 2, 3, ..., n.   grid: step+1, 2*step+1, ... up to n (step >= 1;
 * step 0 gives an empty list). */
VORBR_API size_t vorbr_candidates_all(size_t n, int* out, size_t capacity);
VORBR_API size_t vorbr_candidates_grid(size_t n, size_t step, int* out, size_t capacity);
/* The screen's positions for x (min_size 0: the default); returns
 * (size_t)-1 and fills err when x is not valid. */
VORBR_API size_t vorbr_candidates_screen(const double* x, size_t n, int min_size, int* out,
                                         size_t capacity, vorbr_error* err);

/* The median of each segment that change points cut x[0..n-1] into, the
 * location summary every interface reports: medians[0..count] (count + 1
 * values) receive the middle value of each segment, or halfway between its
 * two middle values. change_points: count positions, strictly ascending,
 * each in 2..n (the first observation of each new segment), as
 * vorbr_result_change_points gives them. x as for vorbr_detect. */
VORBR_API vorbr_status vorbr_segment_medians(const double* x, size_t n, const int* change_points,
                                             size_t count, double* medians, vorbr_error* err);

/* Result accessors, for a result from a successful vorbr_detect. A NULL
 * result reads as empty. */
typedef enum vorbr_outcome {
  VORBR_OUTCOME_CHANGES = 0,     /* one or more change points */
  VORBR_OUTCOME_NO_CHANGE = 1,   /* searched; no change point is the answer */
  VORBR_OUTCOME_NOT_SEARCHED = 2 /* nothing could be searched: no candidate can split
                                    the series (n < 2, an empty list, or a list whose
                                    every position min_size rules out); a min_size
                                    given that allows no two segments is refused */
} vorbr_outcome;
VORBR_API int vorbr_result_outcome(const vorbr_result* result);
/* An outcome's name, as every interface reports it: "changes", "no change"
 * or "not searched"; "" for a value that is not a vorbr_outcome. */
VORBR_API const char* vorbr_outcome_name(int outcome);
/* 1 when the outcome is VORBR_OUTCOME_CHANGES. */
VORBR_API int vorbr_result_selected(const vorbr_result* result);
VORBR_API size_t vorbr_result_change_count(const vorbr_result* result);
/* change_count positions; NULL when there are none. */
VORBR_API const int* vorbr_result_change_points(const vorbr_result* result);
/* Least total cost of the answer plus change_count times the penalty;
 * for VORBR_SELECT_MODULE the module's criterion (VORBR_NO_SELECTION when
 * it selects nothing). */
VORBR_API double vorbr_result_criterion(const vorbr_result* result);
/* Per-change penalty used, the serial dependence included (NaN for
 * VORBR_SELECT_CHANGES), and a sentence saying where it came from, e.g.
 * "calibrated on AR(1) noise with rank autocorrelation 0.12: table rows
 * rho 0.1 and 0.15, n = 100, ...", "calibrated on change-free data:
 * alpha = 0.05, table for all candidates, n = 100, ..." (independent),
 * "given", or "module: ...". */
VORBR_API double vorbr_result_penalty(const vorbr_result* result);
VORBR_API const char* vorbr_result_penalty_source(const vorbr_result* result);
/* Factor the penalty was scaled by for serial dependence (1: none): the
 * penalty used over the one for independent data, whether read from the
 * AR(1) table or, beyond its rows, (1 + rho) / (1 - rho); and the lag-one
 * rank autocorrelation it was read at (within the answer's segments once
 * there are any). VORBR_SELECT_PENALTY and VORBR_SELECT_CHANGES report
 * (1 + rho) / (1 - rho) and rho without applying them. */
VORBR_API double vorbr_result_dependence_factor(const vorbr_result* result);
VORBR_API double vorbr_result_autocorrelation(const vorbr_result* result);
VORBR_API int vorbr_result_min_size(const vorbr_result* result);
/* Largest number of segments searched, and 1 when the answer sits at that
 * cap (a larger cap might have given more change points) or, for
 * VORBR_CANDIDATES_MULTISCALE, when the positions' budget was reached. */
VORBR_API int vorbr_result_max_segments(const vorbr_result* result);
VORBR_API int vorbr_result_cap_reached(const vorbr_result* result);
/* "all", "grid:STEP", "screen", "list" or "multiscale". */
VORBR_API const char* vorbr_result_candidate_rule(const vorbr_result* result);
VORBR_API size_t vorbr_result_candidate_count(const vorbr_result* result);
VORBR_API const int* vorbr_result_candidates(const vorbr_result* result);

/* The path over numbers of change points k = 0 .. path_length-1 (empty
 * for VORBR_SELECT_MODULE): the least total cost with k change points
 * (+infinity when no segmentation has k), its change points (k of them;
 * NULL for k = 0 or unreachable), and the per-change penalties [low, high)
 * for which the penalty selection picks k (the lower convex hull of cost
 * against k, ties to the smaller k; NaN, NaN when no penalty picks k; high
 * is +infinity for k = 0). The ranges are among the numbers searched: when
 * the path stops below the largest number of change points the candidates
 * allow, a penalty under the last point's low end may pick more change
 * points than were searched (its low end is then a lower bound). */
VORBR_API size_t vorbr_result_path_length(const vorbr_result* result);
VORBR_API double vorbr_result_path_cost(const vorbr_result* result, size_t k);
VORBR_API const int* vorbr_result_path_change_points(const vorbr_result* result, size_t k);
VORBR_API double vorbr_result_path_penalty_low(const vorbr_result* result, size_t k);
VORBR_API double vorbr_result_path_penalty_high(const vorbr_result* result, size_t k);

/* The whole path at once, for a host that copies many results out:
 * cost[k], penalty_low[k] and penalty_high[k] for k < path_length (any of
 * the three may be NULL), and, when change_points is not NULL, the change
 * points of every step one after another (k of them for a step some
 * segmentation reaches, none for the others). Returns how many change
 * points that is, at most path_length * (path_length - 1) / 2, so that a
 * first call with change_points NULL sizes the buffer. */
VORBR_API size_t vorbr_result_path_arrays(const vorbr_result* result, double* cost,
                                          double* penalty_low, double* penalty_high,
                                          int* change_points);

/* ncand + 2 (1 when no cost matrix is kept). */
VORBR_API size_t vorbr_result_boundary_count(const vorbr_result* result);
/* Cost of boundary a to b; NaN unless a < b < boundary_count; +infinity
 * for a stretch shorter than min_size, which is never scored. */
VORBR_API double vorbr_result_cost(const vorbr_result* result, size_t a, size_t b);
/* The whole (ncand+1) x (ncand+1) matrix, column-major; NULL when none is
 * kept (VORBR_CANDIDATES_MULTISCALE). */
VORBR_API const double* vorbr_result_costs(const vorbr_result* result);

/* Releases a result; NULL is allowed. */
VORBR_API void vorbr_result_free(vorbr_result* result);

/* "major.minor.patch" of the library. */
VORBR_API const char* vorbr_version(void);

#ifdef __cplusplus
}
#endif

#endif

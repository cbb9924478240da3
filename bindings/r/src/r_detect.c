/* The package's .Call entry into the C library: fills a vorbr_options from
 * the arguments R passed (NULL keeps the library's default), runs
 * vorbr_detect, and copies the result into an R list. A failure of the
 * library comes back as its message (a string with the status as an
 * attribute) so that R raises the condition; nothing here jumps out of R
 * while the library holds storage, and the result is owned by an external
 * pointer until it is copied, so an allocation error in R cannot leak it. */
#include <R.h>
#include <Rinternals.h>
#include <pthread.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "r_detect.h"
#include "vorbr/vorbr_c.h"

static void set_int(int* field, SEXP value) {
  if (!Rf_isNull(value)) *field = Rf_asInteger(value);
}

static void set_double(double* field, SEXP value) {
  if (!Rf_isNull(value)) *field = Rf_asReal(value);
}

static void release(SEXP handle) {
  vorbr_result* result = (vorbr_result*)R_ExternalPtrAddr(handle);
  if (result != NULL) {
    vorbr_result_free(result);
    R_ClearExternalPtr(handle);
  }
}

static SEXP positions(const int* values, size_t count) {
  SEXP out = PROTECT(Rf_allocVector(INTSXP, (R_xlen_t)count));
  for (size_t i = 0; i < count; ++i) INTEGER(out)[i] = values[i];
  UNPROTECT(1);
  return out;
}

/* R_CheckUserInterrupt jumps out when the user has pressed Ctrl-C; run
 * inside R_ToplevelExec, the jump ends there and only says so. The library
 * asks on R's own thread, so the check is R's to make; the call then stops
 * and releases what it took, and R signals the interrupt. */
static void check_interrupt(void* unused) {
  (void)unused;
  R_CheckUserInterrupt();
}

static int interrupt_pending(void* unused) {
  (void)unused;
  return R_ToplevelExec(check_interrupt, NULL) ? 0 : 1;
}

static SEXP failure(const vorbr_error* err) {
  SEXP message = PROTECT(Rf_mkString(err->message));
  Rf_setAttrib(message, Rf_install("status"), Rf_ScalarInteger(err->status));
  UNPROTECT(1);
  return message;
}

static SEXP copy_result(const vorbr_result* r) {
  static const char* names[] = {"outcome",           "change_points",      "criterion",
                                "penalty",           "penalty_source",     "dependence_factor",
                                "autocorrelation",   "min_size",           "max_segments",
                                "cap_reached",       "candidate_rule",     "candidates",
                                "path_cost",         "path_change_points", "path_penalty_low",
                                "path_penalty_high", "selected",           ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_mkString(vorbr_outcome_name(vorbr_result_outcome(r))));
  SET_VECTOR_ELT(out, 1, positions(vorbr_result_change_points(r), vorbr_result_change_count(r)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(vorbr_result_criterion(r)));
  SET_VECTOR_ELT(out, 3, Rf_ScalarReal(vorbr_result_penalty(r)));
  SET_VECTOR_ELT(out, 4, Rf_mkString(vorbr_result_penalty_source(r)));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(vorbr_result_dependence_factor(r)));
  SET_VECTOR_ELT(out, 6, Rf_ScalarReal(vorbr_result_autocorrelation(r)));
  SET_VECTOR_ELT(out, 7, Rf_ScalarInteger(vorbr_result_min_size(r)));
  SET_VECTOR_ELT(out, 8, Rf_ScalarInteger(vorbr_result_max_segments(r)));
  SET_VECTOR_ELT(out, 9, Rf_ScalarLogical(vorbr_result_cap_reached(r)));
  SET_VECTOR_ELT(out, 10, Rf_mkString(vorbr_result_candidate_rule(r)));
  SET_VECTOR_ELT(out, 11, positions(vorbr_result_candidates(r), vorbr_result_candidate_count(r)));

  const size_t steps = vorbr_result_path_length(r);
  SEXP cost = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)steps));
  SEXP points = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)steps));
  SEXP low = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)steps));
  SEXP high = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)steps));
  for (size_t k = 0; k < steps; ++k) {
    REAL(cost)[k] = vorbr_result_path_cost(r, k);
    REAL(low)[k] = vorbr_result_path_penalty_low(r, k);
    REAL(high)[k] = vorbr_result_path_penalty_high(r, k);
    /* Unreachable k have no change points; k = 0 has none by definition. */
    const int* at = vorbr_result_path_change_points(r, k);
    SET_VECTOR_ELT(points, (R_xlen_t)k, at == NULL ? Rf_allocVector(INTSXP, 0) : positions(at, k));
  }
  SET_VECTOR_ELT(out, 12, cost);
  SET_VECTOR_ELT(out, 13, points);
  SET_VECTOR_ELT(out, 14, low);
  SET_VECTOR_ELT(out, 15, high);
  SET_VECTOR_ELT(out, 16, Rf_ScalarLogical(vorbr_result_selected(r)));
  UNPROTECT(5);
  return out;
}

/* The settings R's vorbr() passes, by name: each names a field of
 * vorbr_options (grid_step, say), integer or double. */
typedef struct setting_field {
  const char* name;
  int* integer;
  double* real;
} setting_field;

/* Fills options from R's named list of settings (a NULL keeps the
 * library's default). Every field must come, each once, and nothing else:
 * a name R and C spell differently is an error of the package, said
 * before the library is called. Returns the max_segments given, or NULL. */
static SEXP read_settings(SEXP settings, vorbr_options* options) {
  setting_field fields[] = {{"candidates", &options->candidates, NULL},
                            {"grid_step", &options->grid_step, NULL},
                            {"max_segments", &options->max_segments, NULL},
                            {"min_size", &options->min_size, NULL},
                            {"selection", &options->selection, NULL},
                            {"alpha", NULL, &options->alpha},
                            {"penalty", NULL, &options->penalty},
                            {"changes", &options->changes, NULL},
                            {"threads", &options->threads, NULL},
                            {"dependence", &options->dependence, NULL},
                            {"ties", &options->ties, NULL}};
  const size_t count = sizeof fields / sizeof fields[0];
  int seen[sizeof fields / sizeof fields[0]] = {0};
  SEXP names = Rf_getAttrib(settings, R_NamesSymbol);
  SEXP max_segments = R_NilValue;
  if (TYPEOF(settings) != VECSXP || TYPEOF(names) != STRSXP)
    Rf_error("vorbr: the settings are not a named list");
  for (R_xlen_t i = 0; i < XLENGTH(settings); ++i) {
    const char* name = CHAR(STRING_ELT(names, i));
    size_t f = 0;
    while (f < count && strcmp(fields[f].name, name) != 0) ++f;
    if (f == count) Rf_error("vorbr: \"%s\" is not a setting of the library", name);
    if (seen[f]++) Rf_error("vorbr: the setting \"%s\" comes twice", name);
    SEXP value = VECTOR_ELT(settings, i);
    if (fields[f].integer != NULL)
      set_int(fields[f].integer, value);
    else
      set_double(fields[f].real, value);
    if (fields[f].integer == &options->max_segments) max_segments = value;
  }
  for (size_t f = 0; f < count; ++f)
    if (!seen[f]) Rf_error("vorbr: the setting \"%s\" is missing", fields[f].name);
  return max_segments;
}

SEXP vorbr_r_detect(SEXP x, SEXP candidates, SEXP settings) {
  vorbr_options options;
  vorbr_options_init(&options);
  const SEXP max_segments = read_settings(settings, &options);
  /* The module's own selection searches the module's own depth unless the
   * caller gives one, as on the command line. */
  if (options.selection == VORBR_SELECT_MODULE && Rf_isNull(max_segments))
    options.max_segments = vorbr_module_max_segments();
  options.stop = interrupt_pending;

  const size_t n = (size_t)XLENGTH(x);
  const size_t ncand = Rf_isNull(candidates) ? 0 : (size_t)XLENGTH(candidates);
  const int* cand = ncand > 0 ? INTEGER(candidates) : NULL;
  vorbr_result* result = NULL;
  vorbr_error err;
  const vorbr_status status =
      vorbr_detect(n > 0 ? REAL(x) : NULL, n, cand, ncand, &options, &result, &err);
  if (status != VORBR_OK) return failure(&err);

  SEXP handle = PROTECT(R_MakeExternalPtr(result, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(handle, release, TRUE);
  SEXP out = PROTECT(copy_result(result));
  release(handle);
  UNPROTECT(2);
  return out;
}

/* Many series through the library at once, on threads of this process:
 * each member takes the next series and runs vorbr_detect on it with the
 * same options, while R's thread waits, asking R every few hundredths of
 * a second whether the user pressed Ctrl-C; if so it sets the flag the
 * calls' stop function (vorbr_stop_when_set) reads, and they stop. No R
 * function is called off R's thread. The results wait in storage that an
 * external pointer owns, so that an allocation error in R while they are
 * copied cannot leak them. */
typedef struct batch {
  size_t count;
  const double** x;
  size_t* n;
  const int** cand;
  size_t* ncand;
  vorbr_result** results;
  vorbr_error* errors;
  vorbr_status* status;
  vorbr_options options;
  int stop; /* read by the calls' stop function */
  size_t next, members_done;
  pthread_mutex_t lock;
  pthread_cond_t finished;
} batch;

static void batch_free(batch* b) {
  if (b == NULL) return;
  for (size_t i = 0; b->results != NULL && i < b->count; ++i) vorbr_result_free(b->results[i]);
  free(b->x);
  free(b->n);
  free(b->cand);
  free(b->ncand);
  free(b->results);
  free(b->errors);
  free(b->status);
  free(b);
}

static void release_batch(SEXP handle) {
  batch* b = (batch*)R_ExternalPtrAddr(handle);
  if (b != NULL) {
    batch_free(b);
    R_ClearExternalPtr(handle);
  }
}

static void run_series(batch* b) {
  for (;;) {
    pthread_mutex_lock(&b->lock);
    const size_t i = b->next < b->count ? b->next++ : b->count;
    pthread_mutex_unlock(&b->lock);
    if (i == b->count) return;
    vorbr_options options = b->options;
    b->status[i] = vorbr_detect(b->n[i] > 0 ? b->x[i] : NULL, b->n[i], b->cand[i], b->ncand[i],
                                &options, &b->results[i], &b->errors[i]);
  }
}

static void* batch_member(void* data) {
  batch* b = (batch*)data;
  run_series(b);
  pthread_mutex_lock(&b->lock);
  ++b->members_done;
  pthread_cond_signal(&b->finished);
  pthread_mutex_unlock(&b->lock);
  return NULL;
}

enum { most_members = 1024 };

SEXP vorbr_r_detect_many(SEXP xs, SEXP candidates, SEXP settings, SEXP workers) {
  if (TYPEOF(xs) != VECSXP || TYPEOF(candidates) != VECSXP || XLENGTH(candidates) != XLENGTH(xs))
    Rf_error("vorbr: the series and their candidates are not lists of one length");
  const size_t count = (size_t)XLENGTH(xs);
  for (size_t i = 0; i < count; ++i) {
    if (TYPEOF(VECTOR_ELT(xs, (R_xlen_t)i)) != REALSXP)
      Rf_error("vorbr: series %lu is not a double vector", (unsigned long)(i + 1));
    SEXP c = VECTOR_ELT(candidates, (R_xlen_t)i);
    if (!Rf_isNull(c) && TYPEOF(c) != INTSXP)
      Rf_error("vorbr: the candidates of series %lu are not integers", (unsigned long)(i + 1));
  }
  vorbr_options options;
  vorbr_options_init(&options);
  const SEXP max_segments = read_settings(settings, &options);
  if (options.selection == VORBR_SELECT_MODULE && Rf_isNull(max_segments))
    options.max_segments = vorbr_module_max_segments();
  int wanted = Rf_asInteger(workers);
  if (wanted == NA_INTEGER || wanted < 1) {
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    wanted = cores > 0 ? (int)(cores < most_members ? cores : most_members) : 1;
  }
  if ((size_t)wanted > count) wanted = (int)count;
  if (wanted > most_members) wanted = most_members;

  batch* b = (batch*)calloc(1, sizeof *b);
  SEXP handle = PROTECT(R_MakeExternalPtr(b, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(handle, release_batch, TRUE);
  if (b == NULL) Rf_error("vorbr: no memory for the series' results");
  const size_t slots = count > 0 ? count : 1;
  b->count = count;
  b->x = (const double**)calloc(slots, sizeof *b->x);
  b->n = (size_t*)calloc(slots, sizeof *b->n);
  b->cand = (const int**)calloc(slots, sizeof *b->cand);
  b->ncand = (size_t*)calloc(slots, sizeof *b->ncand);
  b->results = (vorbr_result**)calloc(slots, sizeof *b->results);
  b->errors = (vorbr_error*)calloc(slots, sizeof *b->errors);
  b->status = (vorbr_status*)calloc(slots, sizeof *b->status);
  if (!b->x || !b->n || !b->cand || !b->ncand || !b->results || !b->errors || !b->status)
    Rf_error("vorbr: no memory for the series' results");
  for (size_t i = 0; i < count; ++i) {
    SEXP x = VECTOR_ELT(xs, (R_xlen_t)i), c = VECTOR_ELT(candidates, (R_xlen_t)i);
    b->n[i] = (size_t)XLENGTH(x);
    b->x[i] = b->n[i] > 0 ? REAL(x) : NULL;
    b->ncand[i] = Rf_isNull(c) ? 0 : (size_t)XLENGTH(c);
    b->cand[i] = b->ncand[i] > 0 ? INTEGER(c) : NULL;
  }
  b->options = options;
  b->options.stop = vorbr_stop_when_set;
  b->options.stop_data = &b->stop;
  pthread_mutex_init(&b->lock, NULL);
  pthread_cond_init(&b->finished, NULL);

  pthread_t members[most_members];
  int started = 0;
  while (started < wanted && pthread_create(&members[started], NULL, batch_member, b) == 0)
    ++started;
  if (started == 0) {
    /* No thread could be had: the series one after another on R's own
     * thread, which can ask R itself. */
    b->options.stop = interrupt_pending;
    b->options.stop_data = NULL;
    run_series(b);
  } else {
    pthread_mutex_lock(&b->lock);
    while (b->members_done < (size_t)started) {
      struct timespec until;
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_nsec += 50 * 1000 * 1000;
      if (until.tv_nsec >= 1000000000L) {
        until.tv_nsec -= 1000000000L;
        ++until.tv_sec;
      }
      pthread_cond_timedwait(&b->finished, &b->lock, &until);
      if (b->members_done < (size_t)started && !__atomic_load_n(&b->stop, __ATOMIC_RELAXED)) {
        pthread_mutex_unlock(&b->lock);
        if (interrupt_pending(NULL)) __atomic_store_n(&b->stop, 1, __ATOMIC_RELAXED);
        pthread_mutex_lock(&b->lock);
      }
    }
    pthread_mutex_unlock(&b->lock);
    for (int t = 0; t < started; ++t) pthread_join(members[t], NULL);
  }
  pthread_cond_destroy(&b->finished);
  pthread_mutex_destroy(&b->lock);

  SEXP out = PROTECT(Rf_allocVector(VECSXP, (R_xlen_t)count));
  for (size_t i = 0; i < count; ++i) {
    if (b->status[i] != VORBR_OK) {
      SET_VECTOR_ELT(out, (R_xlen_t)i, failure(&b->errors[i]));
      continue;
    }
    SET_VECTOR_ELT(out, (R_xlen_t)i, copy_result(b->results[i]));
    vorbr_result_free(b->results[i]);
    b->results[i] = NULL;
  }
  release_batch(handle);
  UNPROTECT(2);
  return out;
}

/* The library's median of each segment; x a double vector, change_points
 * an integer vector. */
SEXP vorbr_r_segment_medians(SEXP x, SEXP change_points) {
  const size_t count = (size_t)XLENGTH(change_points);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, (R_xlen_t)count + 1));
  vorbr_error err;
  if (vorbr_segment_medians(REAL(x), (size_t)XLENGTH(x), INTEGER(change_points), count, REAL(out),
                            &err) != VORBR_OK) {
    UNPROTECT(1);
    return failure(&err);
  }
  UNPROTECT(1);
  return out;
}

SEXP vorbr_r_version(void) { return Rf_mkString(vorbr_version()); }

SEXP vorbr_r_auto_all_limit(void) { return Rf_ScalarReal((double)vorbr_auto_all_limit()); }

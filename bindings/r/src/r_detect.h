/* The package's .Call routines (registered in init.c). */
#ifndef VORBR_R_DETECT_H
#define VORBR_R_DETECT_H

#include <Rinternals.h>

SEXP vorbr_r_detect(SEXP x, SEXP candidates, SEXP settings);
/* A series that fails leaves its message in its own slot; workers NA or below 1 means the online
   cores. */
SEXP vorbr_r_detect_many(SEXP xs, SEXP candidates, SEXP settings, SEXP workers);
/* Two change points give three medians; a failure gives the message instead. */
SEXP vorbr_r_segment_medians(SEXP x, SEXP change_points);
SEXP vorbr_r_version(void);
SEXP vorbr_r_auto_all_limit(void);

#endif

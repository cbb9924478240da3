/* Registers the package's native routines: the .Call entries of the R
 * functions, and the module's three routines under the names hosts have
 * always called through .Fortran ("vorbp", "iquicksort", "dquicksort"),
 * implemented by the engine's C++ frame (module/module.cpp). */
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "r_detect.h"

void vorbp_(const int* n, const double* x, const int* maxseg, const int* ncand, const int* cand,
            int* nchange, int* chpos, double* segcost, double* bestcrit);
void iquicksort_(const int* n, int* keys, int* idx);
void dquicksort_(const int* n, double* keys, int* idx);

static R_NativePrimitiveArgType vorbp_types[] = {INTSXP, REALSXP, INTSXP,  INTSXP, INTSXP,
                                                 INTSXP, INTSXP,  REALSXP, REALSXP};
static R_NativePrimitiveArgType iquicksort_types[] = {INTSXP, INTSXP, INTSXP};
static R_NativePrimitiveArgType dquicksort_types[] = {INTSXP, REALSXP, INTSXP};

static const R_FortranMethodDef fortran_routines[] = {
    {"vorbp", (DL_FUNC)&vorbp_, 9, vorbp_types},
    {"iquicksort", (DL_FUNC)&iquicksort_, 3, iquicksort_types},
    {"dquicksort", (DL_FUNC)&dquicksort_, 3, dquicksort_types},
    {NULL, NULL, 0, NULL}};

static const R_CallMethodDef call_routines[] = {
    {"vorbr_r_detect", (DL_FUNC)&vorbr_r_detect, 3},
    {"vorbr_r_detect_many", (DL_FUNC)&vorbr_r_detect_many, 4},
    {"vorbr_r_segment_medians", (DL_FUNC)&vorbr_r_segment_medians, 2},
    {"vorbr_r_version", (DL_FUNC)&vorbr_r_version, 0},
    {"vorbr_r_auto_all_limit", (DL_FUNC)&vorbr_r_auto_all_limit, 0},
    {NULL, NULL, 0}};

void R_init_vorbr(DllInfo* dll) {
  R_registerRoutines(dll, NULL, call_routines, fortran_routines, NULL);
  R_useDynamicSymbols(dll, FALSE);
}

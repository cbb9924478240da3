#!/bin/sh
# Builds the R package's source tarball from the checkout, installs it into
# a scratch library and runs its tests there (the golden cases through
# .Fortran("vorbp"), the functions, and the agreement with vorbr-detect).
# Usage: run_r_test.sh PACKAGE_DIR WORK_DIR VORBR_DETECT
# Exit 77 tells ctest it was skipped.
set -eu
package=$1 work=$2 tool=$3
if ! command -v Rscript >/dev/null 2>&1 || ! Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))' >/dev/null 2>&1 ||
   ! command -v R >/dev/null 2>&1 || [ ! -f "$(R RHOME)/etc/Makeconf" ]; then
  echo "SKIPPED: R, its headers or testthat not found (apt-get install r-base-dev r-cran-testthat)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/library"
sh "$package/bootstrap.sh"
built=0
(cd "$work" && R CMD build --no-manual "$package" >build.log 2>&1) || built=$?
# The tarball holds the copy of the engine; the checkout keeps none.
: > "$package/src/.copied-from-checkout" && sh "$package/cleanup"
[ "$built" = 0 ] || { cat "$work/build.log"; exit 1; }
MAKEFLAGS=${MAKEFLAGS:--j4} R CMD INSTALL --no-docs -l "$work/library" "$work"/vorbr_*.tar.gz \
  >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
tar -xzf "$work"/vorbr_*.tar.gz -C "$work"
cd "$work/vorbr/tests"
VORBR_DETECT=$tool R_LIBS="$work/library" exec Rscript --vanilla testthat.R

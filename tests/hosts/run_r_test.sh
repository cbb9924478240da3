#!/bin/sh
# Runs the R binding's test script; exit 77 tells ctest it was skipped.
if ! command -v Rscript >/dev/null 2>&1; then
  echo "SKIPPED: Rscript not found (install r-base-core to run the R binding test)"
  exit 77
fi
exec Rscript --vanilla "$4" "$1" "$2" "$3"

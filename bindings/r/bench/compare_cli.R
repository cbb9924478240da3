# Times one detection on a long series through the package and through the
# command line, side by side in one run (medians of alternating runs).
# Usage: Rscript bindings/r/bench/compare_cli.R build/tools/vorbr-detect [n] [runs] [step]
# with the package installed (R CMD INSTALL bindings/r).
args <- commandArgs(trailingOnly = TRUE)
tool <- args[1]
n <- if (length(args) >= 2) as.numeric(args[2]) else 1e6
runs <- if (length(args) >= 3) as.integer(args[3]) else 5L
step <- if (length(args) >= 4) as.integer(args[4]) else 1000L
library(vorbr)

# Four segments that differ in level, spread and shape.
set.seed(20261222)
q <- n / 4
x <- c(rnorm(q), rnorm(q, 0.3), rnorm(q, 0.3, 2), rexp(n - 3 * q) - 0.7)
input <- tempfile(fileext = ".txt")
writeLines(sprintf("%.17g", x), input)

# Medians of alternating runs of the package and the tool, with the
# package's arguments and the tool's options saying the same thing.
compare <- function(label, package_args, tool_args) {
  package <- cli <- numeric(runs)
  for (i in seq_len(runs)) {
    package[i] <- system.time(fit <- do.call(vorbr, c(list(x), package_args)))[["elapsed"]]
    cli[i] <- system.time(out <- system2(tool, c("--quiet", "--format", "json", tool_args, input),
                                         stdout = TRUE))[["elapsed"]]
  }
  text <- paste(out, collapse = "\n")
  field <- function(pattern) regmatches(text, regexec(pattern, text))[[1]][2]
  cat(sprintf("\n%s\n", label))
  cat(sprintf("  package vorbr(x):    median %.3f s (min %.3f, max %.3f), %d candidates (%s)\n",
              median(package), min(package), max(package), length(fit$candidates),
              fit$candidate_rule))
  cat(sprintf("  command line (file): median %.3f s (min %.3f, max %.3f), candidates %s\n",
              median(cli), min(cli), max(cli), field('"candidates": *(\\{[^}]*\\})')))
  cat(sprintf("  ratio package / command line: %.2f\n", median(package / cli)))
  cat("  package change points:      ", paste(change_points(fit), collapse = ", "), "\n")
  cat("  command-line change points: ", sub("^\\[", "", sub("\\]$", "", field('"change_points": *(\\[[^]]*\\])'))), "\n")
}

cat(sprintf("n = %s, %d runs each, %d cores, library %s\n", format(n, big.mark = ","), runs,
            parallel::detectCores(), vorbr_version()))
if (!identical(Sys.getenv("VORBR_BENCH_GRID_ONLY"), "1")) compare("defaults", list(), character(0))
compare(sprintf("the same candidates: a grid of step %d", step),
        list(candidates = "grid", grid_step = step), c("--candidates", sprintf("grid:%d", step)))
unlink(input)

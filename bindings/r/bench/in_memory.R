# The package in memory: the default call against one that only ranks (an
# empty list of candidates), medians of alternating runs, on noise with a
# level shift at 0.4 n and a scale change at 0.7 n.
# Usage: Rscript bindings/r/bench/in_memory.R [runs]
# with the package installed (R CMD INSTALL bindings/r).
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 5L
library(vorbr)

cat("| n | default call (s) | ranks only (s) | ratio | found |\n|---:|---:|---:|---:|---|\n")
for (n in c(1e5, 1e6, 1e7)) {
  set.seed(1)
  x <- rnorm(n)
  shift <- seq.int(0.4 * n + 1, n)
  x[shift] <- x[shift] + 1
  spread <- seq.int(0.7 * n + 1, n)
  x[spread] <- x[spread] * 2
  whole <- ranks <- numeric(runs)
  for (r in seq_len(runs)) {
    whole[r] <- system.time(fit <- vorbr(x))[["elapsed"]]
    ranks[r] <- system.time(vorbr(x, candidates = integer(0)))[["elapsed"]]
  }
  cat(sprintf("| %g | %.3f | %.3f | %.2f | %s |\n", n, median(whole), median(ranks),
              median(whole) / median(ranks), paste(change_points(fit), collapse = ", ")))
}

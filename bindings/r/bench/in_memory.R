# The package in memory: the default call against one that only ranks (an
# empty list of candidates), medians of alternating runs, on noise with a
# level shift at 0.4 n and a scale change at 0.7 n. Where the screen's noise
# peaks fall sets how long the stretches are, so the series is drawn
# several times (seeds 1, 2, ...) and the ratio given for each draw's
# medians: the first draw's, and the median, lowest and highest of all.
# Usage: Rscript bindings/r/bench/in_memory.R [runs] [draws]
# with the package installed (R CMD INSTALL bindings/r).
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 5L
draws <- if (length(args) >= 2) as.integer(args[2]) else 5L
library(vorbr)

draw <- function(n, seed) {
  set.seed(seed)
  x <- rnorm(n)
  shift <- seq.int(0.4 * n + 1, n)
  x[shift] <- x[shift] + 1
  spread <- seq.int(0.7 * n + 1, n)
  x[spread] <- x[spread] * 2
  x
}

cat(sprintf("%d draws, medians of %d runs each\n\n", draws, runs))
cat("| n | default call (s), seed 1 | ranks only (s), seed 1 | ratio, seed 1 |",
    "ratio, median of the draws | lowest | highest | found, seed 1 |\n")
cat("|---:|---:|---:|---:|---:|---:|---:|---|\n")
for (n in c(1e5, 1e6, 1e7)) {
  ratio <- numeric(draws)
  for (d in seq_len(draws)) {
    x <- draw(n, d)
    whole <- ranks <- numeric(runs)
    for (r in seq_len(runs)) {
      whole[r] <- system.time(fit <- vorbr(x))[["elapsed"]]
      ranks[r] <- system.time(vorbr(x, candidates = integer(0)))[["elapsed"]]
    }
    ratio[d] <- median(whole) / median(ranks)
    if (d == 1) first <- list(whole = median(whole), ranks = median(ranks), fit = fit)
  }
  cat(sprintf("| %g | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f | %s |\n", n, first$whole,
              first$ranks, ratio[1], median(ratio), min(ratio), max(ratio),
              paste(change_points(first$fit), collapse = ", ")))
}

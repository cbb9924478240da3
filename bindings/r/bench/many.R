# Many short series, one default fit each, four ways, interleaved: a loop
# of vorbr(x, threads = 1); vorbr() on the matrix of them (the columns at
# once, one thread each); the same with threads = 0 given (the columns one
# after another on every core, as vorbr() on a matrix ran before); and P
# forked processes each taking a share with the loop (the ceiling of
# independent processes, P the cores). Seconds, medians of the runs.
# Usage: Rscript bindings/r/bench/many.R [runs]
# with the package installed (R CMD INSTALL bindings/r).
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) >= 1) as.integer(args[1]) else 3L
library(vorbr)
library(parallel)
cores <- detectCores()

# Lengths: every position (100, 500), the taper to the screen (2000) and
# the long-series rule (5000); counts to give each cell a few seconds of
# one core.
cells <- list(c(100, 3000), c(500, 300), c(2000, 90), c(5000, 60))

fleet <- function(n, count, seed) {
  set.seed(seed)
  sapply(seq_len(count), function(i) {
    at <- sample.int(n - 40L, 1L) + 20L
    rnorm(n) + ifelse(seq_len(n) >= at, 1.5, 0)
  })
}

seconds <- function(f) system.time(f())[["elapsed"]]

cat(sprintf("%d cores; medians of %d interleaved runs; seconds\n\n", cores, runs))
cat("| length | series | loop of vorbr(x, threads = 1) | vorbr(matrix) | vorbr(matrix, ",
    "threads = 0), as before | ", cores, " processes (ceiling) | matrix / loop speed-up |",
    " of the ceiling |\n", sep = "")
cat("|---:|---:|---:|---:|---:|---:|---:|---:|\n")
for (cell in cells) {
  n <- cell[1]
  count <- cell[2]
  xs <- fleet(n, count, n)
  loop <- batch <- before <- pool <- numeric(runs)
  for (r in seq_len(runs)) {
    loop[r] <- seconds(function() for (i in seq_len(count)) vorbr(xs[, i], threads = 1))
    batch[r] <- seconds(function() vorbr(xs))
    before[r] <- seconds(function() vorbr(xs, threads = 0))
    shares <- split(seq_len(count), rep_len(seq_len(cores), count))
    pool[r] <- seconds(function()
      mclapply(shares, function(share) {
        for (i in share) vorbr(xs[, i], threads = 1)
        NULL
      }, mc.cores = cores, mc.preschedule = TRUE))
  }
  a <- median(loop)
  b <- median(batch)
  cat(sprintf("| %d | %d | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f |\n", n, count, a, b,
              median(before), median(pool), a / b, median(pool) / b))
}

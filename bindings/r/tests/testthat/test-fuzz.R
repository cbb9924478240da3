# Random arguments of every kind, with a fixed seed: each call either
# returns a fit that its methods can print, summarise and tabulate, or
# stops with one of the package's conditions - never an R internal error,
# never a crash.
test_that("random arguments give a fit or a vorbr_error", {
  set.seed(11)
  pick <- function(...) { values <- list(...); values[[sample.int(length(values), 1L)]] }
  some_x <- function() {
    n <- sample(c(0:5, 20L, 150L), 1L)
    x <- pick(rnorm(n), round(rnorm(n)), as.integer(rpois(n, 2)), rep(1, n))
    if (n > 0 && runif(1) < 0.2) x[sample.int(n, 1L)] <- pick(NA, NaN, Inf, -Inf)
    pick(x, x, if (n > 0) ts(x, start = 1990, frequency = 4) else x, as.character(x),
         data.frame(day = as.Date("2024-01-01") + seq_len(n), v = x, w = rev(x)),
         data.frame(year = 1990L + pick(seq_len(n), rev(seq_len(n)), rep(1L, n)), v = x),
         cbind(a = x, b = -x))
  }
  some_option <- function(kind) {
    switch(kind,
      whole = pick(NULL, NULL, -1L, 0L, 1L, 3L, 2.5, NA, 1e10, "2", c(1, 2)),
      number = pick(NULL, NULL, -0.5, 0, 0.05, 0.5, 1, 2, NaN, Inf, "x"),
      flag = pick(NULL, TRUE, FALSE, NA, 1),
      ties = pick(NULL, "random", "sort", "other"),
      candidates = pick(NULL, NULL, "auto", "all", "grid", "screen", "none",
                        integer(0), c(2, 3), c(5, 3), c(0, 2), c(2, 2, 4), 2.5, NA, list(1)))
  }
  for (i in 1:300) {
    x <- some_x()
    args <- list(x = x, candidates = some_option("candidates"),
                 max_segments = some_option("whole"), min_size = some_option("whole"),
                 threads = pick(NULL, 1L, 2L, -1L), independent = some_option("flag"),
                 ties = some_option("ties"), missing = pick(NULL, "refuse", "skip", "skip", "x"),
                 column = if (is.data.frame(x) || is.matrix(x)) pick(NULL, 2L, "v", c(1, 2), 9L))
    if (identical(args$candidates, "grid")) args$grid_step <- some_option("whole")
    selection <- pick("none", "alpha", "penalty", "changes", "two")
    if (selection == "alpha") args$alpha <- some_option("number")
    if (selection == "penalty") args$penalty <- pick(some_option("number"), "module")
    if (selection == "changes") args$changes <- some_option("whole")
    if (selection == "two") { args$alpha <- 0.1; args$changes <- 1L }
    args <- args[!vapply(args, is.null, logical(1))]
    got <- tryCatch(do.call(vorbr, args), vorbr_error = function(e) e)
    if (inherits(got, "vorbr_error")) {
      expect_true(nzchar(conditionMessage(got)))
    } else {
      fits <- if (inherits(got, "vorbr_list")) unclass(got) else list(got)
      if (inherits(got, "vorbr_list")) capture.output(print(got), as.data.frame(got))
      for (fit in fits) {
        expect_s3_class(fit, "vorbr")
        # Rows of the input, and lengths that count the observations analysed.
        expect_true(all(fit$change_points >= 2L & fit$change_points <= fit$length))
        expect_identical(fit$n + fit$skipped, fit$length)
        capture.output(print(fit), print(summary(fit)))
        expect_identical(sum(as.data.frame(fit)$length), fit$n)
      }
    }
  }
})

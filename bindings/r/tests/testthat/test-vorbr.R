# A series with one clear change of level at observation 51.
step <- ((0:99 * 37) %% 11) / 10 + rep(c(0, 4), each = 50)

test_that("a change of level is found at its first observation", {
  fit <- vorbr(step, threads = 1)
  expect_s3_class(fit, "vorbr")
  expect_identical(change_points(fit), 51L)
  expect_identical(coef(fit), 51L)
  expect_identical(fit$outcome, "changes")
  expect_true(fit$selected)
  # A plain vector's time axis is its index.
  expect_identical(change_points(fit, time = TRUE), 51L)
})

test_that("the Nile's change is 1899 on its own time axis", {
  fit <- vorbr(Nile)
  expect_identical(change_points(fit), 29L)
  expect_equal(change_points(fit, time = TRUE), 1899)
  expect_identical(change_points(fit, time = TRUE), time(Nile)[29])
  segments <- as.data.frame(fit)
  expect_identical(segments$start_time, c(1871, 1899))
  expect_identical(segments$end_time, c(1898, 1970))
})

test_that("monthly series give change points in fractions of a year", {
  x <- ts(step, start = c(2000, 3), frequency = 12)
  fit <- vorbr(x, threads = 1)
  expect_identical(change_points(fit, time = TRUE), time(x)[change_points(fit)])
})

test_that("integers, logical-free numerics and ts columns are accepted", {
  expect_identical(change_points(vorbr(as.integer(round(step * 10)), threads = 1)), 51L)
  frame <- data.frame(when = seq_along(step), value = step)
  expect_identical(change_points(vorbr(frame, column = "value")), 51L)
  expect_identical(change_points(vorbr(frame, column = 2)), 51L)
  m <- cbind(a = rev(step), b = step)
  expect_identical(change_points(vorbr(m, column = "b")), 51L)
  mts <- ts(m, start = 1901)
  expect_identical(change_points(vorbr(mts, column = "b"), time = TRUE), 1951)
})

test_that("the segments tile the series and carry their medians", {
  fit <- vorbr(step, threads = 1)
  s <- as.data.frame(fit)
  expect_identical(s$start, c(1L, 51L))
  expect_identical(s$end, c(50L, 100L))
  expect_identical(sum(s$length), 100L)
  expect_identical(s$median, c(median(step[1:50]), median(step[51:100])))
  expect_identical(fitted(fit), rep(s$median, s$length))
  expect_s3_class(fitted(vorbr(Nile)), "ts")
})

test_that("print is a few lines and never the cost matrix", {
  long <- c(rnorm(1500), rnorm(1500, 3))
  lines <- capture.output(print(vorbr(long, threads = 2)))
  expect_lte(length(lines), 5L)
  expect_match(lines[1], "long, 3000 observations")
  expect_output(print(vorbr(Nile)), "1899 \\(observation 29\\)")
  expect_output(print(summary(vorbr(Nile))), "Segments:")
})

test_that("a series passed as a value gets a short name and a short call", {
  x <- rnorm(2e5)
  fit <- do.call(vorbr, list(x, threads = 2))
  expect_identical(fit$series, "x")
  expect_lte(length(capture.output(print(summary(fit)))), 40L)
  fits <- lapply(list(a = Nile, b = step), vorbr)
  expect_identical(unname(vapply(fits, function(f) f$series, "")), c("X[[i]]", "X[[i]]"))
})

test_that("even medians are halfway without overflowing, as in every interface", {
  fit <- vorbr(c(1e308, 1.7e308, 1.7e308, 1e308), candidates = integer(0))
  expect_identical(as.data.frame(fit)$median, 1.35e308)
})

test_that("plot draws the series, the changes and the medians", {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(vorbr(Nile)))
  expect_invisible(plot(vorbr(step, threads = 1)))
})

test_that("the path lists each number of change points searched", {
  path <- vorbr_path(vorbr(Nile, max_segments = 4))
  expect_s3_class(path, "data.frame")
  expect_named(path, c("k", "cost", "penalty_low", "penalty_high", "change_points"))
  expect_identical(path$k, seq_len(nrow(path)) - 1L)
  expect_identical(lengths(path$change_points)[is.finite(path$cost)],
                   path$k[is.finite(path$cost)])
  expect_gte(nrow(path), 2L)
})

test_that("the options reach the library", {
  expect_length(change_points(vorbr(Nile, changes = 3)), 3L)
  expect_length(change_points(vorbr(Nile, changes = 0)), 0L)
  expect_identical(vorbr(Nile, candidates = "grid", grid_step = 10)$candidates,
                   seq(11L, 91L, by = 10L))
  expect_identical(vorbr(Nile, candidates = "all")$candidate_rule, "all")
  expect_identical(vorbr(Nile, candidates = c(10, 29, 50))$candidates, c(10L, 29L, 50L))
  expect_identical(vorbr(Nile, min_size = 7)$min_size, 7L)
  expect_identical(vorbr(Nile, max_segments = 3)$max_segments, 3L)
  expect_identical(vorbr(Nile, independent = TRUE)$dependence_factor, 1)
  # A penalty too large for any change leaves none; a small alpha, fewer.
  expect_identical(vorbr(Nile, penalty = 1e6)$outcome, "no change")
  expect_lte(length(change_points(vorbr(Nile, alpha = 0.001))),
             length(change_points(vorbr(Nile, alpha = 0.2))))
  expect_identical(vorbr_detect, vorbr)
})

test_that("the answer does not depend on the thread count or the tie order's seed", {
  x <- c(rep(1:5, 40), rep(3:9, 30))
  one <- vorbr(x, threads = 1)
  many <- vorbr(x, threads = 4)
  expect_identical(one$change_points, many$change_points)
  expect_identical(one$criterion, many$criterion)
  expect_identical(vorbr(x, threads = 3), vorbr(x, threads = 3))
})

test_that("a series nothing can split is 'not searched'", {
  fit <- vorbr(5)
  expect_identical(fit$outcome, "not searched")
  expect_length(change_points(fit), 0L)
  expect_identical(nrow(as.data.frame(fit)), 1L)
  expect_output(print(fit), "not searched")
  expect_identical(vorbr(step, candidates = integer(0))$outcome, "not searched")
})

test_that("bad input is refused with a message naming it", {
  cases <- list(
    list(quote(vorbr(c(1, Inf, 2, 3))), "x[1] = inf is infinite (x[2] in R)"),
    list(quote(vorbr(c(1, 2, -Inf))), "x[2] = -inf is infinite (x[3] in R)"),
    list(quote(vorbr(c(1, NA, 3))), "x[1] is not a number (x[2] in R)"),
    list(quote(vorbr(c(1, 2, NaN))), "x[2] is not a number (x[3] in R)"),
    list(quote(vorbr(c(1L, NA))), "x[1] is not a number"),
    list(quote(vorbr(numeric(0))), "series is empty (n = 0)"),
    list(quote(vorbr(c("a", "b"))), "x must be a numeric vector or time series, not character"),
    list(quote(vorbr(c(TRUE, FALSE))), "not logical"),
    list(quote(vorbr(factor(1:3))), "not factor"),
    list(quote(vorbr(matrix(1:10, 5))), "x is a matrix with 2 columns; choose the one"),
    list(quote(vorbr(airquality)), "x is a data frame with 6 columns"),
    list(quote(vorbr(airquality, column = "wind")), 'x has no column "wind"'),
    list(quote(vorbr(airquality, column = 7)), "column must be a column's name or a number in 1..6"),
    list(quote(vorbr(1:10, column = 1)), "column chooses a column"),
    list(quote(vorbr(1:10, candidates = c(2, 0))), "candidates[1] = 0 is outside 1..11 (candidates[2] in R)"),
    list(quote(vorbr(1:10, candidates = c(5, 3))), "candidates[1] = 3 is less than candidates[0] = 5"),
    list(quote(vorbr(1:10, candidates = c(2, 2.5))), "candidates[2] = 2.5 is not a whole number"),
    list(quote(vorbr(1:10, candidates = c(2, NA))), "candidates[2] = NA is not a whole number"),
    list(quote(vorbr(1:10, candidates = 2^40)), "candidates[1] = 1.099512e+12 is not a whole number that fits"),
    list(quote(vorbr(1:10, candidates = "every")), 'candidates must be one of "auto", "all", "grid", "screen"'),
    list(quote(vorbr(1:10, grid_step = 2)), 'grid_step is the step of candidates = "grid"'),
    list(quote(vorbr(1:10, max_segments = -1)), "max_segments = -1 is negative"),
    list(quote(vorbr(1:10, max_segments = 1:2)), "max_segments must be one whole number, not 1:2"),
    list(quote(vorbr(1:10, threads = 1.5)), "threads must be one whole number, not 1.5"),
    list(quote(vorbr(1:10, threads = -1)), "threads = -1 is negative"),
    list(quote(vorbr(1:10, alpha = 0.1, changes = 2)), "give only one of alpha, penalty and changes (got alpha and changes)"),
    list(quote(vorbr(1:10, penalty = "large")), 'penalty (a number or "module") must be one number'),
    list(quote(vorbr(1:10, independent = NA)), "independent must be TRUE or FALSE"),
    list(quote(vorbr(1:10, ties = "first")), 'ties must be one of "random", "sort"'))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "vorbr_error",
                 label = deparse(case[[1]]))
  }
})

test_that("the library's range checks reach R", {
  expect_error(vorbr(Nile, alpha = 1.5), "alpha", class = "vorbr_library_error")
  expect_error(vorbr(Nile, alpha = NA_real_), "alpha", class = "vorbr_library_error")
  expect_error(vorbr(Nile, penalty = -1), "penalty", class = "vorbr_library_error")
  expect_error(vorbr(Nile, changes = -1), "changes", class = "vorbr_library_error")
  expect_error(vorbr(Nile, min_size = -1), "min_size", class = "vorbr_library_error")
  expect_error(vorbr(Nile, candidates = "grid", grid_step = 0), "grid_step",
               class = "vorbr_library_error")
})

test_that("n is not capped by the module's n x n matrix", {
  # 65,000 observations (the module stops at 46,340); a grid that holds the
  # true change points keeps the answer independent of the screen.
  x <- c(sin(1:30000), sin(1:30000) + 2, sin(1:5000))
  fit <- vorbr(x, candidates = "grid", grid_step = 1000, threads = 2)
  expect_identical(fit$n, 65000L)
  expect_identical(change_points(fit), c(30001L, 60001L))
})

test_that("the package's version is the library's", {
  expect_identical(as.character(utils::packageVersion("vorbr")), vorbr_version())
})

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
    # Positions as R counts them, never C's.
    list(quote(vorbr(c(1, Inf, 2, 3))), "x[2] = inf is infinite"),
    list(quote(vorbr(c(1, 2, -Inf))), "x[3] = -inf is infinite"),
    list(quote(vorbr(c(1, NA, 3))), 'x[2] is not a number (NA or NaN); give missing = "skip"'),
    list(quote(vorbr(c(1, 2, NaN))), "x[3] is not a number"),
    list(quote(vorbr(c(1L, NA))), "x[2] is not a number"),
    list(quote(vorbr(c(NA, 1, Inf, NA, 2), missing = "skip")), "x[3] = inf is infinite"),
    list(quote(vorbr(c(NA, NaN), missing = "skip")), "every value of c(NA, NaN) is missing (2 skipped)"),
    list(quote(vorbr(1:10, missing = "drop")), 'missing must be one of "refuse", "skip"'),
    list(quote(vorbr(numeric(0))), "series is empty (n = 0)"),
    list(quote(vorbr(c("a", "b"))), "x must be a numeric vector or time series, not character"),
    list(quote(vorbr(c(TRUE, FALSE))), "not logical"),
    list(quote(vorbr(factor(1:3))), "not factor"),
    list(quote(vorbr(airquality)), 'airquality[, "Ozone"]: x[5] is not a number'),
    list(quote(vorbr(data.frame(a = letters))), "x has no numeric column (its columns: a)"),
    list(quote(vorbr(data.frame(day = as.Date("2024-01-01") + c(0, 2, 1, 3:9), v = 1:10),
                     column = "v")),
         "the rows of x are not in time order: 2024-01-02 (row 3) comes before 2024-01-03 (row 2)"),
    list(quote(vorbr(airquality, column = "wind")), 'x has no column "wind"'),
    list(quote(vorbr(airquality, column = 7)), "column must be a column's name or a number in 1..6"),
    list(quote(vorbr(1:10, column = 1)), "column chooses a column"),
    list(quote(vorbr(1:10, candidates = c(2, 0))), "candidates[2] = 0 is outside 1..11"),
    list(quote(vorbr(1:10, candidates = c(5, 3))), "candidates[2] = 3 is less than candidates[1] = 5"),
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

test_that("an interrupt stops a call at once and is signalled as R's own", {
  skip_on_os("windows")
  # Every position of 4000 observations on one thread: many seconds of
  # scoring, interrupted a second in. The signal comes from a shell that
  # system() has left behind, not while system() waits (which ignores it).
  x <- cos((0:3999)^2)
  system(sprintf("(sleep 1; kill -INT %d) >/dev/null 2>&1 &", Sys.getpid()))
  got <- tryCatch({
    vorbr(x, candidates = "all", threads = 1)
    "finished"
  }, interrupt = function(e) "interrupted")
  expect_identical(got, "interrupted")
  # The next call runs as ever.
  expect_identical(change_points(vorbr(Nile)), 29L)
})

test_that("the package's version is the library's", {
  expect_identical(as.character(utils::packageVersion("vorbr")), vorbr_version())
})

test_that("cpts() is the last observation before each change, as R's packages give it", {
  fit <- vorbr(Nile)
  expect_identical(cpts(fit), 28L)
  expect_identical(cpts(fit), change_points(fit) - 1L)
  expect_equal(cpts(fit, time = TRUE), 1898)
  expect_output(print(fit), "1899 \\(observation 29\\)")  # the print keeps the new regime
  expect_identical(cpts(vorbr(Nile, changes = 0)), integer(0))
})

test_that("missing values are skipped on request, positions stay the input's rows", {
  x <- step
  x[c(4, 71, 72)] <- NA
  fit <- vorbr(x, missing = "skip", threads = 1)
  expect_identical(change_points(fit), 51L)
  expect_identical(cpts(fit), 50L)
  expect_identical(fit$n, 97L)
  expect_identical(fit$skipped, 3L)
  s <- as.data.frame(fit)
  expect_identical(s$start, c(1L, 51L))
  expect_identical(s$end, c(50L, 100L))
  expect_identical(s$length, c(49L, 48L))
  expect_identical(s$median, c(median(x[1:50], na.rm = TRUE), median(x[51:100], na.rm = TRUE)))
  expect_true(all(is.na(fitted(fit)[c(4, 71, 72)])))
  expect_length(fitted(fit), 100L)
  # Candidates name input rows; the answer is that of the values alone, in their rows.
  expect_identical(change_points(vorbr(x, candidates = c(20, 51, 72), missing = "skip")), 51L)
  alone <- vorbr(x[!is.na(x)], threads = 1)
  expect_identical(fit$criterion, alone$criterion)
  expect_output(print(fit), "3 missing skipped")
})

test_that("penalty = 'module' answers as the command line's --penalty module", {
  fit <- vorbr(Nile, penalty = "module")
  expect_identical(fit$max_segments, 10L)
  expect_identical(fit$outcome, "changes")
  given <- vorbr(Nile, penalty = "module", max_segments = 10)
  expect_identical(given[names(given) != "call"], fit[names(fit) != "call"])
})

test_that("dates, date-times and zoo or xts indexes are the time axis", {
  days <- as.Date("2024-01-01") + 0:99
  frame <- data.frame(day = days, level = step)
  fit <- vorbr(frame, column = "level", threads = 1)
  expect_identical(change_points(fit, time = TRUE), days[51])
  expect_identical(cpts(fit, time = TRUE), days[50])
  expect_identical(as.data.frame(fit)$start_time, days[c(1, 51)])
  expect_output(print(fit), "2024-02-20 \\(observation 51\\)")
  stamps <- as.POSIXct("2024-01-01 00:00", tz = "UTC") + 3600 * 0:99
  hourly <- vorbr(data.frame(at = stamps, level = step), column = 2, threads = 1)
  expect_identical(change_points(hourly, time = TRUE), stamps[51])
  skip_if_not_installed("zoo")
  z <- zoo::zoo(step, days)
  expect_identical(change_points(vorbr(z, threads = 1), time = TRUE), days[51])
  skip_if_not_installed("xts")
  xt <- xts::xts(cbind(a = step, b = rev(step)), order.by = days)
  fits <- vorbr(xt, threads = 1)
  expect_identical(change_points(fits$a, time = TRUE), days[51])
})

test_that("a first column of years labels a data frame's rows, as on the command line", {
  years <- 1951:2050
  frame <- data.frame(year = years, level = step)
  # Named or not, the level is searched and the years are its time axis.
  fit <- vorbr(frame, column = "level", threads = 1)
  expect_identical(change_points(fit, time = TRUE), 2001L)
  expect_identical(cpts(fit, time = TRUE), 2000L)
  fits <- vorbr(frame, threads = 1)
  expect_named(fits, "level")
  expect_identical(change_points(fits$level, time = TRUE), 2001L)
  expect_output(print(fit), "2001")
  # Named, the years themselves are the series, on their own rows.
  expect_identical(change_points(vorbr(frame, column = "year", changes = 1, threads = 1),
                                 time = TRUE),
                   change_points(vorbr(years, changes = 1, threads = 1)))
  # A column that does not increase strictly, or stands alone, labels nothing.
  cases <- list(
    repeated = data.frame(a = c(1, 1:99), level = step),
    falling = data.frame(a = 100:1, level = step),
    missing = data.frame(a = c(NA, 2:100), level = step),
    words = data.frame(a = paste0("r", 1:100), level = step),
    alone = data.frame(a = as.double(1:100)))
  for (case in names(cases)) {
    frame <- cases[[case]]
    searched <- names(frame)[vapply(frame, is.numeric, TRUE)]
    expect_named(vorbr(frame, changes = 1, missing = "skip", threads = 1), searched,
                 info = case)
    last <- searched[length(searched)]
    one <- vorbr(frame, column = last, threads = 1)
    expect_identical(change_points(one, time = TRUE), change_points(one), info = case)
  }
  # Beside dates, an increasing first column is an id: the dates label the rows.
  days <- as.Date("2024-01-01") + 0:99
  fits <- vorbr(data.frame(id = 1:100, day = days, level = step), threads = 1)
  expect_named(fits, "level")
  expect_identical(change_points(fits$level, time = TRUE), days[51])
})

test_that("a matrix or a data frame gives one fit per numeric column", {
  frame <- data.frame(day = as.Date("2024-01-01") + 0:99, a = step, b = rev(step),
                      name = "p")
  fits <- vorbr(frame, threads = 1)
  expect_s3_class(fits, "vorbr_list")
  expect_named(fits, c("a", "b"))
  one <- vorbr(frame, column = "b", threads = 1)
  same <- setdiff(names(one), "call")
  expect_identical(unclass(fits$b)[same], unclass(one)[same])
  expect_identical(change_points(fits$a), 51L)
  expect_identical(names(vorbr(cbind(x = step, y = step), threads = 1)), c("x", "y"))
  expect_identical(names(vorbr(frame, column = c("b", "a"), threads = 1)), c("b", "a"))
  expect_output(print(fits), "a: 1 change point at 2024-02-20")
  segments <- as.data.frame(fits)
  expect_identical(unique(segments$column), c("a", "b"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(plot(fits$a))
})

test_that("columns run at once give the fits of one column at a time", {
  # Without threads the columns of a matrix run at once, one thread each;
  # every fit is the one a call on its column alone gives, in order, and
  # a failing column names itself once all have run.
  set.seed(8)
  m <- sapply(1:40, function(j) rnorm(300) + (seq_len(300) > 7 * j) * 1.5)
  colnames(m) <- paste0("s", 1:40)
  fits <- vorbr(m)
  expect_named(fits, colnames(m))
  for (j in c(1L, 17L, 40L)) {
    one <- vorbr(m[, j], threads = 1)
    same <- setdiff(names(one), c("call", "series", "column"))
    expect_identical(unclass(fits[[j]])[same], unclass(one)[same])
  }
  listed <- vorbr(m[, 1:3], candidates = c(100L, 200L))
  expect_identical(listed$s2$candidates, c(100L, 200L))
  bad <- m[, 1:3]
  bad[5, 2] <- Inf
  expect_error(vorbr(bad), "bad[, \"s2\"]: x[5] = inf", fixed = TRUE)
})

test_that("the README's examples run", {
  readme <- test_path("..", "..", "README.md")
  skip_if_not(file.exists(readme), "no README.md beside the tests")
  lines <- readLines(readme)
  fences <- grep("^```", lines)
  starts <- fences[grepl("^```r$", lines[fences])]
  expect_gte(length(starts), 2L)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  set.seed(3)
  for (start in starts) {
    end <- fences[fences > start][1L]
    code <- lines[(start + 1L):(end - 1L)]
    expect_no_error(utils::capture.output(eval(parse(text = code), envir = new.env())))
  }
})

test_that("the help's examples show changes the method finds", {
  # The detect function's help: the Nile's 1899, and a spread change at 151
  # found within a few observations.
  expect_identical(change_points(vorbr(Nile), time = TRUE), 1899)
  set.seed(1)
  x <- c(rnorm(150), rnorm(150, sd = 4))
  cp <- change_points(vorbr(x, threads = 1))
  expect_length(cp, 1L)
  expect_lte(abs(cp - 151L), 5L)
})

# Turning R arguments into the library's settings. These check only what R
# must know to pass a value (its type, and that it fits a C int); ranges,
# orders and values are the library's to check and report. NULL stays
# NULL: the library's vorbr_options_init gives the default.

# The enum values of include/vorbr/vorbr_c.h.
candidate_rules <- c(auto = 0L, all = 1L, grid = 2L, screen = 3L, list = 4L,
                     multiscale = 5L)
selections <- c(alpha = 0L, penalty = 1L, changes = 2L, module = 3L)
dependence_codes <- c(adjust = 0L, none = 1L)
ties_codes <- c(random = 0L, sort = 1L)

stop_vorbr <- function(message, class = "vorbr_argument_error") {
  stop(errorCondition(message, class = c(class, "vorbr_error"), call = NULL))
}

int_max <- .Machine$integer.max

whole_or_null <- function(value, name) {
  if (is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value != trunc(value) ||
      abs(value) > int_max)
    stop_vorbr(sprintf("%s must be one whole number, not %s", name, shown(value)))
  as.integer(value)
}

number_or_null <- function(value, name) {
  if (is.null(value)) return(NULL)
  if (!is.numeric(value) || length(value) != 1L)
    stop_vorbr(sprintf("%s must be one number, not %s", name, shown(value)))
  as.double(value)
}

flag_or_null <- function(value, name, codes) {
  if (is.null(value)) return(NULL)
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop_vorbr(sprintf("%s must be TRUE or FALSE, not %s", name, shown(value)))
  codes[[as.character(value)]]
}

choice_or_null <- function(value, name, codes) {
  if (is.null(value)) return(NULL)
  if (!is.character(value) || length(value) != 1L || !(value %in% names(codes)))
    stop_vorbr(sprintf("%s must be one of %s, not %s", name,
                       paste0('"', names(codes), '"', collapse = ", "), shown(value)))
  codes[[value]]
}

# A short name for the series: the expression the caller wrote, or "x"
# when the value itself was passed (do.call, lapply), which is never
# deparsed whole.
series_label <- function(expr) {
  if (!is.language(expr)) return("x")
  text <- deparse(expr, width.cutoff = 60L, nlines = 1L)[1L]
  if (nchar(text) > 60L) paste0(substr(text, 1L, 57L), "...") else text
}

shown <- function(value) {
  text <- paste(deparse(value, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(text) > 60L) paste0(substr(text, 1L, 57L), "...") else text
}

# candidates: NULL (the library's rule), a rule's name, or a list of
# positions (whole numbers that fit a C int; the library checks the rest).
candidate_setting <- function(candidates, grid_step) {
  rules <- candidate_rules[c("auto", "all", "grid", "screen", "multiscale")]
  if (!is.null(grid_step) && !identical(candidates, "grid"))
    stop_vorbr('grid_step is the step of candidates = "grid"; give both')
  if (is.null(candidates)) return(list(rule = NULL, list = NULL))
  if (is.character(candidates)) {
    rule <- choice_or_null(candidates, "candidates", rules)
    return(list(rule = rule, list = NULL))
  }
  if (!is.numeric(candidates))
    stop_vorbr(sprintf('candidates must be %s or a vector of positions, not %s',
                       paste0('"', names(rules), '"', collapse = ", "), class(candidates)[1L]))
  bad <- which(is.na(candidates) | candidates != trunc(candidates) | abs(candidates) > int_max)
  if (length(bad))
    stop_vorbr(sprintf("candidates[%d] = %s is not a whole number that fits an integer",
                       bad[1L], format(candidates[bad[1L]])))
  list(rule = candidate_rules[["list"]], list = as.integer(candidates))
}

# At most one way of choosing the number of change points.
selection_setting <- function(alpha, penalty, changes) {
  given <- c(alpha = !is.null(alpha), penalty = !is.null(penalty), changes = !is.null(changes))
  if (sum(given) > 1L)
    stop_vorbr(sprintf("give only one of alpha, penalty and changes (got %s)",
                       paste(names(given)[given], collapse = " and ")))
  out <- list(selection = NULL, alpha = NULL, penalty = NULL, changes = NULL)
  if (given[["alpha"]]) {
    out$selection <- selections[["alpha"]]
    out$alpha <- number_or_null(alpha, "alpha")
  } else if (given[["penalty"]]) {
    if (identical(penalty, "module")) {
      out$selection <- selections[["module"]]
    } else {
      out$selection <- selections[["penalty"]]
      out$penalty <- number_or_null(penalty, 'penalty (a number or "module")')
    }
  } else if (given[["changes"]]) {
    out$selection <- selections[["changes"]]
    out$changes <- whole_or_null(changes, "changes")
  }
  out
}

# The series to search: the values (as doubles, untouched, or without the
# missing ones), the time axis of a ts, the times of a data frame's Date or
# POSIXct column or of a zoo/xts index, the input row of each value kept,
# and a name for printing. A matrix or data frame needs one column here;
# vorbr() gives one answer per column when none is named.
series_of <- function(x, column, name, missing = "refuse", times = NULL) {
  missing <- choice_or_null(missing, "missing", c(refuse = "refuse", skip = "skip"))
  label <- name
  if (is.data.frame(x) || is.matrix(x)) {
    if (is.null(column))
      stop_vorbr(sprintf(paste("x is a %s with %d columns; choose the one to search with",
                               "column = (its number or name)"),
                         if (is.data.frame(x)) "data frame" else "matrix", NCOL(x)))
    names <- colnames(x)
    if (is.character(column) && length(column) == 1L && !is.na(column)) {
      if (!(column %in% names))
        stop_vorbr(sprintf('x has no column "%s" (its columns: %s)', column,
                           if (is.null(names)) "unnamed" else paste(names, collapse = ", ")))
    } else if (!is.numeric(column) || length(column) != 1L || is.na(column) ||
               column != trunc(column) || column < 1 || column > NCOL(x)) {
      stop_vorbr(sprintf("column must be a column's name or a number in 1..%d, not %s",
                         NCOL(x), shown(column)))
    }
    label <- if (is.character(column)) column else if (!is.null(names)) names[column] else column
    name <- sprintf("%s[, %s]", name, if (is.character(label)) dQuote(label, FALSE) else label)
    if (is.data.frame(x)) {
      if (is.null(times)) times <- time_column(x, column)
      x <- x[[column]]
    } else {
      tsp <- stats::tsp(x)
      x <- x[, column]
      if (!is.null(tsp)) x <- stats::ts(x, start = tsp[1L], frequency = tsp[3L])
    }
  } else if (!is.null(column)) {
    stop_vorbr("column chooses a column of a matrix or a data frame; x is a vector")
  }
  if (!is.numeric(x) || !is.null(dim(x)))
    stop_vorbr(sprintf("x must be a numeric vector or time series, not %s",
                       paste(class(x), collapse = "/")))
  tsp <- if (stats::is.ts(x)) stats::tsp(x) else NULL
  values <- if (is.double(x)) x else as.double(x)
  if (!is.null(attributes(values))) attributes(values) <- NULL
  if (!is.null(times)) {
    if (length(times) != length(values))
      stop_vorbr(sprintf("the time index has %d entries for %d values", length(times),
                         length(values)))
    check_time_order(times)
  }
  length <- length(values)
  rows <- NULL
  if (missing == "skip") {
    gaps <- is.na(values)
    if (any(gaps)) {
      rows <- which(!gaps)
      if (!length(rows))
        stop_vorbr(sprintf("every value of %s is missing (%d skipped)", name, length))
      values <- values[rows]
    }
  }
  list(values = values, tsp = tsp, time_axis = times, rows = rows, length = length, name = name,
       column = as.character(label))
}

# zoo and xts objects: their values (a vector or a matrix) and their index,
# which is the time axis; anything else as it is.
without_index <- function(x) {
  if (!inherits(x, "zoo")) return(list(x = x, times = NULL))
  times <- as_time(stats::time(x))
  values <- unclass(x)
  attributes(values) <- if (is.null(dim(values))) NULL
                        else list(dim = dim(values), dimnames = dimnames(values))
  list(x = values, times = times)
}

# The columns vorbr() searches when x has several and column names none or
# more than one: every numeric column.
columns_to_search <- function(x, column) {
  if (!is.null(column)) return(as.list(column))
  if (is.matrix(x)) {
    names <- colnames(x)
    return(if (is.null(names)) as.list(seq_len(ncol(x))) else as.list(names))
  }
  numeric <- vapply(x, function(v) is.numeric(v) && !inherits(v, c("Date", "POSIXt")), TRUE)
  if (index_column(x)) numeric[1L] <- FALSE
  if (!any(numeric))
    stop_vorbr(sprintf("x has no numeric column (its columns: %s)",
                       paste(names(x), collapse = ", ")))
  as.list(names(x)[numeric])
}

# Whether the first column of a data frame labels its rows, as the command
# line reads a file: numbers that increase strictly (a year, an index),
# followed by a numeric column. It is then not a series, unless named.
index_column <- function(frame) {
  if (!is.data.frame(frame) || ncol(frame) < 2L || nrow(frame) < 2L) return(FALSE)
  first <- frame[[1L]]
  plain_number <- function(v) is.numeric(v) && !inherits(v, c("Date", "POSIXt"))
  plain_number(first) && !anyNA(first) && all(diff(as.double(first)) > 0) &&
    any(vapply(frame[-1L], plain_number, TRUE))
}

# The rows of a data frame: its first Date or POSIXct column, else a first
# column that labels the rows (index_column), or NULL; never the column
# searched itself.
time_column <- function(frame, searched = NULL) {
  position <- if (is.character(searched)) match(searched, names(frame)) else searched
  for (i in seq_along(frame))
    if (inherits(frame[[i]], c("Date", "POSIXt")) && !identical(i, as.integer(position)))
      return(as_time(frame[[i]]))
  if (index_column(frame) && !identical(1L, as.integer(position))) return(frame[[1L]])
  NULL
}

as_time <- function(t) if (inherits(t, "POSIXlt")) as.POSIXct(t) else t

# The series is analysed in the order of its rows: times that go back are
# refused rather than read as if in order.
check_time_order <- function(times) {
  if (!is.unsorted(times, na.rm = TRUE)) return(invisible())
  t <- as.numeric(times)
  ok <- which(!is.na(t))
  at <- ok[which(diff(t[ok]) < 0)[1L] + 1L]
  before <- ok[match(at, ok) - 1L]
  stop_vorbr(sprintf(paste("the rows of x are not in time order: %s (row %d) comes before %s",
                           "(row %d), and the series is analysed in the order of its rows;",
                           "order them by time first, e.g. x[order(x$time), ]"),
                     format(times[at]), at, format(times[before]), before))
}

# The input row of each value analysed (values skipped as missing moved them).
row_of <- function(series, i) if (is.null(series$rows)) i else series$rows[i]

# A failing call: the library's message in R's counting. The library names
# a position from 0, as in C ("x[4] is not a number"); R users count from
# 1 and, with missing = "skip", from the input's rows.
library_error <- function(out, series = NULL) {
  message <- as.vector(out)
  if (identical(attr(out, "status"), 4L)) {
    # Stopped by Ctrl-C (the library asked R): as R's own interrupt, an
    # "interrupt" condition, then back to the top level.
    signalCondition(structure(class = c("interrupt", "condition"),
                              list(message = message, call = NULL)))
    invokeRestart("abort")
  }
  pattern <- "(x|candidates)\\[([0-9]+)\\]"
  found <- gregexpr(pattern, message)
  regmatches(message, found) <- list(vapply(regmatches(message, found)[[1L]], function(at) {
    parts <- regmatches(at, regexec(pattern, at))[[1L]]
    i <- as.numeric(parts[3L]) + 1
    if (parts[2L] == "x" && !is.null(series) && i <= length(series$values)) i <- row_of(series, i)
    sprintf("%s[%s]", parts[2L], format(i, scientific = FALSE))
  }, ""))
  if (grepl("^x\\[[0-9]+\\] is not a number", message) && !is.null(series) &&
      is.null(series$rows))
    message <- paste0(message, ' (NA or NaN); give missing = "skip" to skip missing values')
  class <- if (identical(attr(out, "status"), 3L)) "vorbr_memory_error" else "vorbr_library_error"
  stop_vorbr(message, class)
}

# Positions on the series' time axis, computed as time() does.
time_of <- function(tsp, p) {
  if (is.null(tsp)) return(p)
  tsp[1L] + (p - 1L) * (1 / tsp[3L])
}

# Input rows on the time axis of a series or a fit: its Date or POSIXct
# times, the time of a ts, or the rows themselves.
time_at <- function(s, p) {
  if (!is.null(s$time_axis)) return(s$time_axis[p])
  time_of(s$tsp, p)
}

path_frame <- function(out, series) {
  k <- seq_along(out$path_cost) - 1L
  frame <- data.frame(k = k, cost = out$path_cost, penalty_low = out$path_penalty_low,
                      penalty_high = out$path_penalty_high)
  frame$change_points <- lapply(out$path_change_points, function(q) row_of(series, q))
  frame
}

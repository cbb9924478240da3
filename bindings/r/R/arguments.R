# Turning R arguments into the library's settings. These check only what R
# must know to pass a value (its type, and that it fits a C int); ranges,
# orders and values are the library's to check and report. NULL stays
# NULL: the library's vorbr_options_init gives the default.

# The enum values of include/vorbr/vorbr_c.h.
candidate_rules <- c(auto = 0L, all = 1L, grid = 2L, screen = 3L, list = 4L)
selections <- c(alpha = 0L, penalty = 1L, changes = 2L, module = 3L)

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
  rules <- candidate_rules[c("auto", "all", "grid", "screen")]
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

# The series to search: the values (as doubles, untouched), the time axis
# of a ts, and a name for printing.
series_of <- function(x, column, name) {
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
    x <- if (is.data.frame(x)) x[[column]] else x[, column]
  } else if (!is.null(column)) {
    stop_vorbr("column chooses a column of a matrix or a data frame; x is a vector")
  }
  if (!is.numeric(x) || !is.null(dim(x)))
    stop_vorbr(sprintf("x must be a numeric vector or time series, not %s",
                       paste(class(x), collapse = "/")))
  tsp <- if (stats::is.ts(x)) stats::tsp(x) else NULL
  values <- if (is.double(x)) x else as.double(x)
  if (!is.null(attributes(values))) attributes(values) <- NULL
  list(values = values, tsp = tsp, name = name)
}

# A failing call: the library's message, and for a position it names, the
# element's number in R's counting.
library_error <- function(out) {
  message <- as.vector(out)
  at <- regmatches(message, regexec("^(x|candidates)\\[([0-9]+)\\]", message))[[1L]]
  if (length(at) == 3L)
    message <- sprintf("%s (%s[%s] in R)", message, at[2L],
                       format(as.numeric(at[3L]) + 1, scientific = FALSE))
  class <- if (identical(attr(out, "status"), 3L)) "vorbr_memory_error" else "vorbr_library_error"
  stop_vorbr(message, class)
}

# Positions on the series' time axis, computed as time() does.
time_of <- function(tsp, p) {
  if (is.null(tsp)) return(p)
  tsp[1L] + (p - 1L) * (1 / tsp[3L])
}

path_frame <- function(out) {
  k <- seq_along(out$path_cost) - 1L
  frame <- data.frame(k = k, cost = out$path_cost, penalty_low = out$path_penalty_low,
                      penalty_high = out$path_penalty_high)
  frame$change_points <- out$path_change_points
  frame
}

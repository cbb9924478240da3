#' Change points of a fit
#'
#' Two habits, one answer. \code{change_points()} gives the first
#' observation of each new segment (the Nile: 29, the year 1899 on its time
#' axis), as the command line and the printed fit do. \code{cpts()} gives
#' the last observation of each segment before a change (the Nile: 28), as
#' R's change-point packages report it: \code{x[1:cpts(fit)[1]]} is the
#' first segment.
#'
#' Positions are rows of the input: with \code{missing = "skip"} the rows
#' skipped still count, and \code{cpts()} names the last observation kept
#' before the change.
#'
#' @param object a result of \code{\link{vorbr}}.
#' @param time \code{TRUE} for the change points on the series' time axis
#'   (for a \code{\link[stats]{ts}}: \code{time(x)} at each change point;
#'   for a data frame with a Date or POSIXct column, a zoo or an xts
#'   object: those times), \code{FALSE} for their positions (counting from
#'   1).
#' @param ... unused.
#' @return A vector, empty when there is no change point. \code{coef()}
#'   gives the positions of \code{change_points()}.
#' @examples
#' fit <- vorbr(Nile)
#' change_points(fit)               # 29: 1899 starts the new regime
#' change_points(fit, time = TRUE)  # 1899
#' cpts(fit)                        # 28: 1898 ends the old one
#' cpts(fit, time = TRUE)           # 1898
#' coef(fit)
#' @export
change_points <- function(object, ...) UseMethod("change_points")

#' @rdname change_points
#' @export
change_points.vorbr <- function(object, time = FALSE, ...) {
  if (isTRUE(time)) object$times else object$change_points
}

#' @rdname change_points
#' @export
cpts <- function(object, ...) UseMethod("cpts")

#' @rdname change_points
#' @export
cpts.vorbr <- function(object, time = FALSE, ...) {
  if (isTRUE(time)) time_at(object, object$last_before) else object$last_before
}

#' @rdname change_points
#' @export
coef.vorbr <- function(object, ...) object$change_points

#' The path over numbers of change points
#'
#' For each number of change points \code{k = 0, 1, ...} searched: the least
#' total cost with \code{k} change points (\code{Inf} when no segmentation
#' has \code{k}), its change points, and the penalties per change point
#' \code{[penalty_low, penalty_high)} for which a penalised selection picks
#' \code{k} (\code{NA} when none does).
#'
#' @param object a result of \code{\link{vorbr}}.
#' @return A data frame with columns \code{k}, \code{cost},
#'   \code{penalty_low}, \code{penalty_high} and \code{change_points} (a
#'   list of integer vectors).
#' @examples
#' fit <- vorbr(Nile, max_segments = 4)
#' vorbr_path(fit)
#' @export
vorbr_path <- function(object) {
  if (!inherits(object, "vorbr")) stop_vorbr("object must be a result of vorbr()")
  object$path
}

# First and last observation of each segment among the values analysed
# (first, last), and as rows of the input (start, end).
segment_bounds <- function(object) {
  q <- if (is.null(object$rows)) object$change_points else match(object$change_points, object$rows)
  first <- c(1L, q)
  last <- c(q - 1L, object$n)
  list(first = first, last = last, q = q, start = row_of(object, first),
       end = row_of(object, last))
}

#' Segments of a fit
#'
#' One row per segment: its number, first and last observation (rows of the
#' input), length (the observations analysed in it: rows skipped as missing
#' are not counted) and median, and on a time axis (a
#' \code{\link[stats]{ts}}, a Date or POSIXct column, a zoo or xts index)
#' the times of its first and last observation.
#'
#' @param x a result of \code{\link{vorbr}}.
#' @param row.names,optional,... passed to \code{\link{data.frame}}.
#' @return A data frame with columns \code{segment}, \code{start},
#'   \code{end}, \code{length}, \code{median} (and \code{start_time},
#'   \code{end_time}).
#' @examples
#' as.data.frame(vorbr(Nile))
#' @export
as.data.frame.vorbr <- function(x, row.names = NULL, optional = FALSE, ...) {
  b <- segment_bounds(x)
  medians <- .Call(C_vorbr_r_segment_medians, as.double(x$x), as.integer(b$q))
  if (is.character(medians)) library_error(medians)
  frame <- data.frame(segment = seq_along(b$start), start = b$start, end = b$end,
                      length = b$last - b$first + 1L, median = medians,
                      row.names = row.names, ...)
  if (!is.null(x$tsp) || !is.null(x$time_axis)) {
    frame$start_time <- time_at(x, b$start)
    frame$end_time <- time_at(x, b$end)
  }
  frame
}

#' Fitted values: each observation's segment median
#'
#' @param object a result of \code{\link{vorbr}}.
#' @param ... unused.
#' @return A numeric vector of the series' length (a \code{ts} for a time
#'   series), \code{NA} at rows skipped as missing.
#' @examples
#' fit <- vorbr(Nile)
#' plot(Nile); lines(fitted(fit), col = "red")
#' @export
fitted.vorbr <- function(object, ...) {
  segments <- as.data.frame(object)
  kept <- rep(segments$median, segments$length)
  values <- if (is.null(object$rows)) kept else replace(rep(NA_real_, object$length),
                                                         object$rows, kept)
  if (is.null(object$tsp)) values else stats::ts(values, start = object$tsp[1L],
                                                 frequency = object$tsp[3L])
}

describe_points <- function(x, limit = 8L) {
  p <- x$change_points
  shown <- utils::head(seq_along(p), limit)
  timed <- !is.null(x$tsp) || !is.null(x$time_axis)
  where <- if (!timed) format(p[shown], trim = TRUE)
           else sprintf("%s (observation %d)", format(x$times[shown], trim = TRUE), p[shown])
  text <- paste(where, collapse = ", ")
  if (length(p) > limit) text <- paste0(text, sprintf(", ... (%d more)", length(p) - limit))
  text
}

#' Print a fit
#'
#' A few lines: the series, the change points (the first observation of each
#' new segment, with its time on the series' time axis: the Nile's new
#' regime starts in 1899) and how their number was chosen.
#' \code{summary()} gives the segments and the path.
#' @param x a result of \code{\link{vorbr}}.
#' @param ... unused.
#' @return \code{x}, invisibly.
#' @examples
#' vorbr(Nile)
#' @export
print.vorbr <- function(x, ...) {
  count <- length(x$change_points)
  cat(sprintf("vorbr: %s, %d observation%s%s: ", x$series, x$n, if (x$n == 1L) "" else "s",
              if (isTRUE(x$skipped > 0)) sprintf(" (%d missing skipped)", x$skipped) else ""))
  if (x$outcome == "changes") {
    cat(sprintf("%d change point%s\n  at %s\n", count, if (count == 1L) "" else "s",
                describe_points(x)))
  } else if (x$outcome == "no change") {
    cat("no change point\n")
  } else {
    cat("not searched (no candidate position can split the series)\n")
  }
  if (nzchar(x$penalty_source)) cat(sprintf("  penalty: %s\n", x$penalty_source))
  if (isTRUE(x$cap_reached))
    cat(sprintf("  the answer sits at the cap of %d segments; a larger max_segments may find more\n",
                x$max_segments))
  invisible(x)
}

#' Summarise a fit
#'
#' @param object a result of \code{\link{vorbr}}.
#' @param x a \code{summary.vorbr} object.
#' @param ... unused.
#' @return A list of class \code{"summary.vorbr"}: the fit's settings, its
#'   segments (\code{\link{as.data.frame.vorbr}}) and its path
#'   (\code{\link{vorbr_path}}).
#' @examples
#' summary(vorbr(Nile))
#' @export
summary.vorbr <- function(object, ...) {
  structure(list(fit = object, segments = as.data.frame(object), path = vorbr_path(object)),
                 class = "summary.vorbr")
}

#' @rdname summary.vorbr
#' @export
print.summary.vorbr <- function(x, ...) {
  fit <- x$fit
  # At most a few lines: a call made by do.call() holds the data itself.
  call <- deparse(fit$call, width.cutoff = 70L, nlines = 4L)
  cat("Call: ", paste(call, collapse = "\n"), if (length(call) == 4L) " ...", "\n\n", sep = "")
  cat(sprintf("Series: %s, %d observations", fit$series, fit$n))
  if (!is.null(fit$tsp))
    cat(sprintf(", time %s to %s (frequency %s)", format(fit$tsp[1L]), format(fit$tsp[2L]),
                format(fit$tsp[3L])))
  if (!is.null(fit$time_axis))
    cat(sprintf(", time %s to %s", format(min(fit$time_axis, na.rm = TRUE)),
                format(max(fit$time_axis, na.rm = TRUE))))
  if (isTRUE(fit$skipped > 0)) cat(sprintf(", %d missing skipped", fit$skipped))
  cat("\n")
  cat(sprintf("Candidates: %s, %d position%s; segments of at least %d, at most %d segments%s\n",
              fit$candidate_rule, length(fit$candidates),
              if (length(fit$candidates) == 1L) "" else "s", fit$min_size, fit$max_segments,
              if (isTRUE(fit$cap_reached)) " (the answer is at this cap)" else ""))
  cat(sprintf("Penalty per change point: %s (%s)\n", format(fit$penalty),
              if (nzchar(fit$penalty_source)) fit$penalty_source else "none"))
  cat(sprintf("Serial dependence: lag-one rank autocorrelation %s, penalty factor %s\n",
              format(fit$autocorrelation, digits = 4), format(fit$dependence_factor, digits = 4)))
  cat(sprintf("Outcome: %s; criterion %s\n\n", fit$outcome, format(fit$criterion)))
  cat("Segments:\n")
  print(x$segments, row.names = FALSE)
  if (nrow(x$path)) {
    cat("\nPath over numbers of change points:\n")
    path <- x$path
    path$change_points <- vapply(path$change_points, function(p) {
      text <- paste(utils::head(p, 6L), collapse = " ")
      if (length(p) > 6L) paste(text, "...") else text
    }, character(1))
    print(path, row.names = FALSE)
  }
  invisible(x)
}

#' Plot a fit
#'
#' Draws the series on its own time axis (a \code{ts}'s time, a data
#' frame's Date or POSIXct column, a zoo or xts index, else the index), a
#' dashed line before the first observation of each new segment, each
#' segment's median, and a legend that says which is which.
#' @param x a result of \code{\link{vorbr}}.
#' @param xlab,ylab,main axis labels and title.
#' @param col.changes,col.medians colours of the change lines and the
#'   medians.
#' @param legend where to put the legend (a keyword of
#'   \code{\link[graphics]{legend}}), or \code{NULL} for none.
#' @param ... passed to \code{\link[graphics]{plot.default}} for the
#'   series.
#' @return \code{x}, invisibly.
#' @examples
#' plot(vorbr(Nile))
#' @export
plot.vorbr <- function(x, xlab = if (timed) "Time" else "Index", ylab = x$series,
                       main = NULL, col.changes = "blue", col.medians = "red",
                       legend = "topright", ...) {
  timed <- !is.null(x$tsp) || !is.null(x$time_axis)
  rows <- seq_len(x$length %||% x$n)
  at <- time_at(x, rows)
  axis <- as.numeric(at)
  step <- if (length(axis) > 1L) stats::median(diff(axis), na.rm = TRUE) else 1
  if (is.null(main)) {
    count <- length(x$change_points)
    main <- if (count) sprintf("%d change point%s", count, if (count == 1L) "" else "s")
            else "No change point"
  }
  kept <- row_of(x, seq_len(x$n))
  graphics::plot(at[kept], x$x, type = "l", xlab = xlab, ylab = ylab, main = main, ...)
  if (length(x$change_points))
    graphics::abline(v = axis[x$change_points] - step / 2, lty = 2, col = col.changes)
  s <- as.data.frame(x)
  graphics::segments(axis[s$start] - step / 2, s$median, axis[s$end] + step / 2, s$median,
                     col = col.medians, lwd = 2)
  if (!is.null(legend))
    graphics::legend(legend, legend = c("series", "segment median", "change point"),
                     col = c(graphics::par("fg"), col.medians, col.changes), lty = c(1, 1, 2),
                     lwd = c(1, 2, 1), bty = "n", cex = 0.8)
  invisible(x)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

#' Fits of several columns
#'
#' \code{vorbr()} on a matrix or a data frame with no \code{column} (or
#' several) gives one fit per column, in a named list of class
#' \code{"vorbr_list"}; each element is the fit \code{vorbr()} gives for
#' that column.
#' @param x a \code{"vorbr_list"}.
#' @param ... unused.
#' @return \code{print}: \code{x}, invisibly. \code{as.data.frame}: the
#'   segments of every column, with a \code{column} field first.
#' @examples
#' set.seed(2)
#' levels <- cbind(a = c(rnorm(120), rnorm(80, 3)), b = c(rnorm(60), rnorm(140, -2)))
#' fits <- vorbr(levels, threads = 1)
#' fits
#' fits$b
#' head(as.data.frame(fits))
#' @export
print.vorbr_list <- function(x, ...) {
  cat(sprintf("vorbr: %d series\n", length(x)))
  for (name in names(x)) {
    fit <- x[[name]]
    cat(sprintf("  %s: %s\n", name,
                if (fit$outcome == "changes")
                  sprintf("%d change point%s at %s", length(fit$change_points),
                          if (length(fit$change_points) == 1L) "" else "s", describe_points(fit))
                else fit$outcome))
  }
  invisible(x)
}

#' @rdname print.vorbr_list
#' @param row.names,optional passed to \code{\link{data.frame}}.
#' @export
as.data.frame.vorbr_list <- function(x, row.names = NULL, optional = FALSE, ...) {
  parts <- lapply(names(x), function(name) cbind(column = name, as.data.frame(x[[name]])))
  out <- do.call(rbind, parts)
  if (!is.null(row.names)) rownames(out) <- row.names
  out
}

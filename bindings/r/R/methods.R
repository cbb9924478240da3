#' Change points of a fit
#'
#' @param object a result of \code{\link{vorbr}}.
#' @param time \code{TRUE} for the change points on the series' time axis
#'   (for a \code{\link[stats]{ts}}: \code{time(x)} at each change point),
#'   \code{FALSE} for their positions (the first observation of each new
#'   segment, counting from 1).
#' @param ... unused.
#' @return A vector, empty when there is no change point. \code{coef()}
#'   gives the positions.
#' @examples
#' fit <- vorbr(Nile)
#' change_points(fit)               # 29
#' change_points(fit, time = TRUE)  # 1899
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

# First and last observation of each segment.
segment_bounds <- function(object) {
  starts <- c(1L, object$change_points)
  ends <- c(object$change_points - 1L, object$n)
  list(start = starts, end = ends)
}

#' Segments of a fit
#'
#' One row per segment: its number, first and last observation, length and
#' median, and for a \code{\link[stats]{ts}} the times of its first and last
#' observation.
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
  medians <- .Call(C_vorbr_r_segment_medians, as.double(x$x), as.integer(x$change_points))
  if (is.character(medians)) library_error(medians)
  frame <- data.frame(segment = seq_along(b$start), start = b$start, end = b$end,
                      length = b$end - b$start + 1L, median = medians,
                      row.names = row.names, ...)
  if (!is.null(x$tsp)) {
    frame$start_time <- time_of(x$tsp, b$start)
    frame$end_time <- time_of(x$tsp, b$end)
  }
  frame
}

#' Fitted values: each observation's segment median
#'
#' @param object a result of \code{\link{vorbr}}.
#' @param ... unused.
#' @return A numeric vector of the series' length (a \code{ts} for a time
#'   series).
#' @examples
#' fit <- vorbr(Nile)
#' plot(Nile); lines(fitted(fit), col = "red")
#' @export
fitted.vorbr <- function(object, ...) {
  segments <- as.data.frame(object)
  values <- rep(segments$median, segments$length)
  if (is.null(object$tsp)) values else stats::ts(values, start = object$tsp[1L],
                                                 frequency = object$tsp[3L])
}

describe_points <- function(x, limit = 8L) {
  p <- x$change_points
  shown <- utils::head(seq_along(p), limit)
  where <- if (is.null(x$tsp)) format(p[shown], trim = TRUE)
           else sprintf("%s (observation %d)", format(x$times[shown], trim = TRUE), p[shown])
  text <- paste(where, collapse = ", ")
  if (length(p) > limit) text <- paste0(text, sprintf(", ... (%d more)", length(p) - limit))
  text
}

#' Print a fit
#'
#' A few lines: the series, the change points (on the series' time axis for
#' a \code{ts}) and how their number was chosen. \code{summary()} gives
#' the segments and the path.
#' @param x a result of \code{\link{vorbr}}.
#' @param ... unused.
#' @return \code{x}, invisibly.
#' @examples
#' vorbr(Nile)
#' @export
print.vorbr <- function(x, ...) {
  count <- length(x$change_points)
  cat(sprintf("vorbr: %s, %d observation%s: ", x$series, x$n, if (x$n == 1L) "" else "s"))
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
#' Draws the series on its own time axis, a dashed line before the first
#' observation of each new segment, and each segment's median.
#' @param x a result of \code{\link{vorbr}}.
#' @param xlab,ylab,main axis labels and title.
#' @param col.changes,col.medians colours of the change lines and the
#'   medians.
#' @param ... passed to \code{\link[graphics]{plot.default}} for the
#'   series.
#' @return \code{x}, invisibly.
#' @examples
#' plot(vorbr(Nile))
#' @export
plot.vorbr <- function(x, xlab = if (is.null(x$tsp)) "Index" else "Time", ylab = x$series,
                       main = NULL, col.changes = "blue", col.medians = "red", ...) {
  at <- time_of(x$tsp, seq_len(x$n))
  step <- if (is.null(x$tsp)) 1 else 1 / x$tsp[3L]
  if (is.null(main)) {
    count <- length(x$change_points)
    main <- if (count) sprintf("%d change point%s", count, if (count == 1L) "" else "s")
            else "No change point"
  }
  graphics::plot(at, x$x, type = "l", xlab = xlab, ylab = ylab, main = main, ...)
  if (length(x$change_points))
    graphics::abline(v = x$times - step / 2, lty = 2, col = col.changes)
  s <- as.data.frame(x)
  graphics::segments(time_of(x$tsp, s$start) - step / 2, s$median,
                     time_of(x$tsp, s$end) + step / 2, s$median, col = col.medians, lwd = 2)
  invisible(x)
}

#' Detect change points in a series
#'
#' Finds the change points of a numeric vector or a time series with the
#' vorbr library. Every option left \code{NULL} takes the library's
#' default, which the library alone decides.
#'
#' @param x a numeric vector or a \code{\link[stats]{ts}}; a matrix or a
#'   data frame only with \code{column}. Values are passed to the library
#'   unchanged: \code{NA}, \code{NaN} and infinite values are refused with
#'   the library's message (its positions count from 0, as in C; the
#'   message adds the element's number in R).
#' @param candidates the positions a change point may be chosen from:
#'   \code{"auto"} (the default: every position for short series, a
#'   rank-based screen above \code{\link{vorbr_auto_all_limit}()}
#'   observations), \code{"all"} (every position 2..n), \code{"grid"}
#'   (every \code{grid_step}-th position), \code{"screen"} (the rank-based
#'   screen), or a nondecreasing vector of positions in 1..n+1.
#' @param max_segments the largest number of segments searched; by default
#'   the search grows until the selection stops below its cap.
#' @param alpha the probability, on a series without change, of finding a
#'   change point; the penalty is calibrated for it (the default way of
#'   choosing the number of change points).
#' @param penalty a penalty per change point on the criterion's scale, or
#'   \code{"module"} for the module's own choice (the answer of
#'   \code{.Fortran("vorbp")} for the same candidates and
#'   \code{max_segments}).
#' @param changes the exact number of change points wanted (the
#'   least-cost ones).
#' @param min_size the least number of observations in a segment.
#' @param grid_step the step of \code{candidates = "grid"}.
#' @param threads the number of threads; by default every core. The result
#'   does not depend on it.
#' @param independent \code{TRUE} when the observations are known to be
#'   independent, which turns off the adjustment of the penalty for serial
#'   dependence.
#' @param ties the order given to tied observations: \code{"random"}
#'   (seeded from the data, so the same series always gives the same
#'   answer) or \code{"sort"} (the order of the module's sort).
#' @param column for a matrix or a data frame, the column to search: a
#'   number or a name.
#'
#' @details Give at most one of \code{alpha}, \code{penalty} and
#'   \code{changes}. \code{vorbr_detect()} is the name of earlier versions
#'   and is the same function; its result no longer carries the module's
#'   \eqn{n \times n}{n x n} matrix (call \code{.Fortran("vorbp")} for that),
#'   so \code{n} is bounded by memory only.
#'
#' @return An object of class \code{"vorbr"}: a list with
#'   \item{change_points}{the positions of the change points (the first
#'     observation of each new segment).}
#'   \item{times}{the change points on the series' time axis (the
#'     positions for a plain vector).}
#'   \item{outcome}{\code{"changes"}, \code{"no change"} or \code{"not
#'     searched"} (no candidate could split the series).}
#'   \item{selected}{\code{TRUE} when there are change points.}
#'   \item{criterion, penalty, penalty_source}{the criterion of the answer,
#'     the penalty per change point and where it came from.}
#'   \item{dependence_factor, autocorrelation}{the factor the penalty was
#'     scaled by for serial dependence, and the lag-one rank
#'     autocorrelation it came from.}
#'   \item{min_size, max_segments, cap_reached}{the least segment length
#'     used, the largest number of segments searched, and whether the
#'     answer sits at that cap.}
#'   \item{candidate_rule, candidates}{how the candidates were chosen and
#'     the positions.}
#'   \item{path}{the path over numbers of change points, as
#'     \code{\link{vorbr_path}} gives it.}
#'   \item{n, x, tsp, series, call}{the series and the call.}
#'
#' @seealso \code{\link{plot.vorbr}}, \code{\link{summary.vorbr}},
#'   \code{\link{as.data.frame.vorbr}}, \code{\link{change_points}}.
#' @examples
#' fit <- vorbr(Nile)          # the Nile's flow drops after the dam of 1898
#' fit
#' change_points(fit)              # observation 29
#' change_points(fit, time = TRUE) # the year 1899
#' as.data.frame(fit)
#' plot(fit)
#'
#' # A shift of spread, not of level
#' x <- c(sin(1:150), 4 * sin(1:150))
#' summary(vorbr(x, threads = 1))
#'
#' # Two change points exactly, on a grid of candidates
#' vorbr(LakeHuron, changes = 2, candidates = "grid", grid_step = 2)
#'
#' # A data frame needs a column
#' vorbr(airquality, column = "Wind")
#' @export
vorbr <- function(x, candidates = NULL, max_segments = NULL, alpha = NULL, penalty = NULL,
                  changes = NULL, min_size = NULL, grid_step = NULL, threads = NULL,
                  independent = NULL, ties = NULL, column = NULL) {
  call <- match.call()
  series <- series_of(x, column, series_label(substitute(x)))
  cand <- candidate_setting(candidates, grid_step)
  settings <- list(
    candidates = cand$rule,
    grid_step = whole_or_null(grid_step, "grid_step"),
    max_segments = whole_or_null(max_segments, "max_segments"),
    min_size = whole_or_null(min_size, "min_size"),
    selection = NULL, alpha = NULL, penalty = NULL, changes = NULL,
    threads = whole_or_null(threads, "threads"),
    dependence = flag_or_null(independent, "independent", c(`FALSE` = 0L, `TRUE` = 1L)),
    ties = choice_or_null(ties, "ties", c(random = 0L, sort = 1L)))
  settings[c("selection", "alpha", "penalty", "changes")] <- selection_setting(alpha, penalty, changes)

  out <- .Call(C_vorbr_r_detect, series$values, cand$list, settings)
  if (is.character(out)) library_error(out)

  p <- out$change_points
  structure(list(
    change_points = p,
    times = time_of(series$tsp, p),
    outcome = c("changes", "no change", "not searched")[out$outcome + 1L],
    selected = out$outcome == 0L,
    criterion = out$criterion,
    penalty = out$penalty,
    penalty_source = out$penalty_source,
    dependence_factor = out$dependence_factor,
    autocorrelation = out$autocorrelation,
    min_size = out$min_size,
    max_segments = out$max_segments,
    cap_reached = out$cap_reached,
    candidate_rule = out$candidate_rule,
    candidates = out$candidates,
    path = path_frame(out),
    n = length(series$values),
    x = series$values,
    tsp = series$tsp,
    series = series$name,
    call = call), class = "vorbr")
}

#' @rdname vorbr
#' @export
vorbr_detect <- vorbr

#' The library's version and limits
#'
#' \code{vorbr_version()} is the version of the vorbr library compiled into
#' the package; \code{vorbr_auto_all_limit()} the largest series for which
#' \code{candidates = "auto"} takes every position.
#' @return A string; a number.
#' @examples
#' vorbr_version()
#' vorbr_auto_all_limit()
#' @export
vorbr_version <- function() .Call(C_vorbr_r_version)

#' @rdname vorbr_version
#' @export
vorbr_auto_all_limit <- function() .Call(C_vorbr_r_auto_all_limit)

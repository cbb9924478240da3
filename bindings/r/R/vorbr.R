#' Detect change points in a series
#'
#' Finds the change points of a numeric vector or a time series with the
#' vorbr library. Every option left \code{NULL} takes the library's
#' default, which the library alone decides.
#'
#' @param x a numeric vector, a \code{\link[stats]{ts}}, a zoo or xts
#'   series (its index is the time axis), or a matrix or data frame: with
#'   \code{column} one of its columns, without (or with several) one fit
#'   per numeric column (a \code{"vorbr_list"}). A data frame's first Date
#'   or POSIXct column is its time axis; without one, a first column of
#'   numbers that increase strictly (a year, an index) followed by a
#'   numeric column is, as on the command line, and is not searched unless
#'   named. Its rows must be in time order
#'   (rows that go back in time are refused: order them first). Values
#'   are passed to the library unchanged: infinite values are refused, and
#'   so are \code{NA} and \code{NaN} unless \code{missing = "skip"}; the
#'   message names the element as R counts it.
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
#' @param penalty a penalty per change point on the criterion's scale
#'   (about 0.1 to 0.3 separates noise from change for a few hundred
#'   observations), or \code{"module"} for the choice of the original
#'   routine this package carries, \code{.Fortran("vorbp")}: penalty
#'   \eqn{L (\ln n)^2 / (2n)}, at least one change point, its own tie
#'   order, and \code{max_segments} 10 unless given.
#' @param changes the exact number of change points wanted (the
#'   least-cost ones).
#' @param min_size the least number of observations in a segment.
#' @param grid_step the step of \code{candidates = "grid"}.
#' @param threads the number of threads; by default every core. The result
#'   does not depend on it. For several columns without \code{threads}, the
#'   columns run at once, one thread each; with it, one after another.
#' @param independent \code{TRUE} when the observations are known to be
#'   independent, which turns off the adjustment of the penalty for serial
#'   dependence.
#' @param ties the order given to tied observations: \code{"random"}
#'   (seeded from the data, so the same series always gives the same
#'   answer) or \code{"sort"} (the order in which the original routine's
#'   exchange sort leaves them).
#' @param column for a matrix or a data frame, the column to search: a
#'   number or a name; several, or \code{NULL}, for one fit per column.
#' @param missing \code{"refuse"} (the default) stops at the first
#'   \code{NA} or \code{NaN}; \code{"skip"} leaves them out. Positions stay
#'   rows of the input and segment lengths count the observations
#'   analysed.
#'
#' @details Give at most one of \code{alpha}, \code{penalty} and
#'   \code{changes}. \code{vorbr_detect()} is the name of earlier versions
#'   and is the same function; its result no longer carries the module's
#'   \eqn{n \times n}{n x n} matrix (call \code{.Fortran("vorbp")} for that),
#'   so \code{n} is bounded by memory only.
#'
#' @return An object of class \code{"vorbr"} (for several columns, a named
#'   list of them of class \code{"vorbr_list"}): a list with
#'   \item{change_points}{the positions of the change points: the first
#'     observation of each new segment, a row of the input (the Nile: 29).
#'     \code{\link{cpts}()} gives the last observation before each change
#'     (28), as R's change-point packages do.}
#'   \item{times}{the change points on the series' time axis (the Nile:
#'     1899; the positions for a plain vector).}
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
#'   \item{n, skipped, x, tsp, time_axis, series, call}{the number of
#'     observations analysed and of those skipped as missing, the values,
#'     the time axis and the call.}
#'
#' @seealso \code{\link{plot.vorbr}}, \code{\link{summary.vorbr}},
#'   \code{\link{as.data.frame.vorbr}}, \code{\link{change_points}},
#'   \code{\link{cpts}}.
#' @examples
#' fit <- vorbr(Nile)          # the Nile's flow drops after the dam of 1898
#' fit
#' change_points(fit)              # observation 29 starts the new regime
#' change_points(fit, time = TRUE) # the year 1899
#' cpts(fit)                       # observation 28 ends the old one
#' as.data.frame(fit)
#' plot(fit)
#'
#' # A shift of spread, not of level: found near 151
#' set.seed(1)
#' x <- c(rnorm(150), rnorm(150, sd = 4))
#' summary(vorbr(x, threads = 1))
#'
#' # Two change points exactly, on a grid of candidates
#' vorbr(LakeHuron, changes = 2, candidates = "grid", grid_step = 2)
#'
#' # A column of a data frame, its missing values skipped
#' vorbr(airquality, column = "Ozone", missing = "skip")
#'
#' # Dates label the rows; one fit per numeric column
#' flows <- data.frame(day = as.Date("2024-01-01") + 0:199,
#'                     a = c(rnorm(120), rnorm(80, 3)), b = c(rnorm(60), rnorm(140, -2)))
#' fits <- vorbr(flows, threads = 1)
#' fits
#' change_points(fits$a, time = TRUE)
#' @export
vorbr <- function(x, candidates = NULL, max_segments = NULL, alpha = NULL, penalty = NULL,
                  changes = NULL, min_size = NULL, grid_step = NULL, threads = NULL,
                  independent = NULL, ties = NULL, column = NULL, missing = "refuse") {
  call <- match.call()
  name <- series_label(substitute(x))
  cand <- candidate_setting(candidates, grid_step)
  settings <- list(
    candidates = cand$rule,
    grid_step = whole_or_null(grid_step, "grid_step"),
    max_segments = whole_or_null(max_segments, "max_segments"),
    min_size = whole_or_null(min_size, "min_size"),
    selection = NULL, alpha = NULL, penalty = NULL, changes = NULL,
    threads = whole_or_null(threads, "threads"),
    dependence = flag_or_null(independent, "independent",
                              c(`FALSE` = dependence_codes[["adjust"]],
                                `TRUE` = dependence_codes[["none"]])),
    ties = choice_or_null(ties, "ties", ties_codes))
  settings[c("selection", "alpha", "penalty", "changes")] <- selection_setting(alpha, penalty, changes)

  unwrapped <- without_index(x)
  x <- unwrapped$x
  if ((is.data.frame(x) || is.matrix(x)) && (is.null(column) || length(column) > 1L)) {
    # One answer per column, each as vorbr() gives it for that column.
    # Without threads given, the columns run at once, one thread each (a
    # short series gains nothing from more); with threads, one after
    # another on that many.
    series <- lapply(columns_to_search(x, column), function(one)
      series_of(x, one, name, missing, unwrapped$times))
    at_once <- is.null(settings$threads) && length(series) > 1L
    if (at_once) {
      settings$threads <- 1L
      outs <- .Call(C_vorbr_r_detect_many, lapply(series, function(s) s$values),
                    lapply(series, function(s) listed_positions(cand, s)), settings, 0L)
    }
    fits <- lapply(seq_along(series), function(i) {
      one <- series[[i]]
      withCallingHandlers(
        if (at_once) answer_of(outs[[i]], one, call) else detect_series(one, cand, settings, call),
        vorbr_error = function(e) {
          e$message <- sprintf("%s: %s", one$name, conditionMessage(e))
          stop(e)
        })
    })
    names(fits) <- vapply(fits, function(f) f$column, "")
    return(structure(fits, class = "vorbr_list"))
  }
  detect_series(series_of(x, column, name, missing, unwrapped$times), cand, settings, call)
}

# A caller's candidate positions among the values analysed.
listed_positions <- function(cand, series) {
  listed <- cand$list
  if (!is.null(listed) && !is.null(series$rows))
    listed <- as.integer(findInterval(listed - 1L, series$rows) + 1L)
  listed
}

# One series through the library, and the answer in the input's rows.
detect_series <- function(series, cand, settings, call) {
  answer_of(.Call(C_vorbr_r_detect, series$values, listed_positions(cand, series), settings),
            series, call)
}

# The library's answer (or its failure) for a series, in the input's rows.
answer_of <- function(out, series, call) {
  if (is.character(out)) library_error(out, series)

  q <- out$change_points  # the library's: first value of each new segment, among those kept
  p <- row_of(series, q)
  structure(list(
    change_points = p,
    last_before = row_of(series, q - 1L),
    times = time_at(series, p),
    outcome = out$outcome,
    selected = out$selected,
    criterion = out$criterion,
    penalty = out$penalty,
    penalty_source = out$penalty_source,
    dependence_factor = out$dependence_factor,
    autocorrelation = out$autocorrelation,
    min_size = out$min_size,
    max_segments = out$max_segments,
    cap_reached = out$cap_reached,
    candidate_rule = out$candidate_rule,
    candidates = row_of(series, out$candidates),
    path = path_frame(out, series),
    n = length(series$values),
    skipped = series$length - length(series$values),
    rows = series$rows,
    length = series$length,
    x = series$values,
    tsp = series$tsp,
    time_axis = series$time_axis,
    series = series$name,
    column = series$column,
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

#' vorbr: distribution-free change-point detection
#'
#' Finds the points where the distribution of a series changes, without
#' assuming any distribution: a shift of level, of spread or of shape all
#' count. The series is ranked, every stretch between two candidate
#' positions is scored, the least-cost segmentation is found for each number
#' of change points, and the number is chosen with a penalty calibrated on
#' change-free data, so that a series without change gets a change point
#' with probability at most \code{alpha}.
#'
#' The package compiles its own copy of the vorbr C++ library. The main
#' function is \code{\link{vorbr}}; its result has \code{print},
#' \code{summary}, \code{plot}, \code{as.data.frame}, \code{coef} and
#' \code{fitted} methods, and \code{\link{change_points}} and
#' \code{\link{vorbr_path}} give the change points and the path over
#' numbers of change points.
#'
#' Positions count from 1: a change point \code{p} means "observation
#' \code{p} is the first of a new segment". For a time series
#' (\code{\link[stats]{ts}}) the change points are also given on its time
#' axis.
#'
#' The module's routine stays callable as \code{.Fortran("vorbp", ...,
#' PACKAGE = "vorbr")}, with the outputs of the loadable module
#' \file{vorbr.so}, including its \eqn{n \times n}{n x n} cost matrix.
#'
#' @examples
#' fit <- vorbr(Nile)
#' fit
#' change_points(fit, time = TRUE)   # 1899
#' @keywords internal
#' @docType package
#' @name vorbr-package
#' @aliases vorbr-package
#' @importFrom stats coef fitted
#' @useDynLib vorbr, .registration = TRUE, .fixes = "C_"
NULL

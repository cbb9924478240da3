# vorbr for R: change-point detection through the loadable module vorbr.so,
# called with .Fortran (R finds the module's vorbp_ under the name "vorbp").
#
#   source("bindings/r/vorbr.R")
#   vorbr_load("build/vorbr.so")      # or set VORBR_MODULE to the path
#   x <- ((0:99 * 37) %% 11) / 10 + rep(c(0, 4), each = 50)
#   r <- vorbr_detect(x, max_segments = 4)
#   r$change_points                   # 51: observation 51 starts a new segment
#
# Positions are 1-based: a candidate or change point p means "observation p
# is the first of a new segment". Bad input stops with a message naming the
# argument and the value; the module itself is only called with arguments it
# accepts.

vorbr_load <- function(path = Sys.getenv("VORBR_MODULE")) {
  if (!nzchar(path))
    stop("vorbr: give the path of vorbr.so to vorbr_load() or set VORBR_MODULE", call. = FALSE)
  if (!file.exists(path))
    stop(sprintf("vorbr: module '%s' does not exist", path), call. = FALSE)
  if (!is.loaded("vorbp", PACKAGE = "vorbr", type = "Fortran"))
    dyn.load(normalizePath(path))
  invisible(path)
}

# The module keeps an n x n cost matrix; R hands .Fortran vectors of at most
# 2^31 - 1 elements, so n stops at 46340.
vorbr_max_n <- 46340L

vorbr_detect <- function(x, candidates = seq_len(max(length(x) - 1L, 0L)) + 1L,
                         max_segments = 10L) {
  fail <- function(...) stop(sprintf(...), call. = FALSE)
  if (!is.numeric(x)) fail("x must be numeric, not %s", class(x)[1])
  n <- length(x)
  if (n == 0L) fail("series is empty (n = 0)")
  if (n > vorbr_max_n)
    fail("n = %d is too large for the module's n x n cost matrix (at most %d)", n, vorbr_max_n)
  bad <- which(is.na(x))
  if (length(bad)) fail("x[%d] is not a number", bad[1])

  if (!is.numeric(candidates)) fail("candidates must be numeric, not %s", class(candidates)[1])
  ncand <- length(candidates)
  if (ncand > n - 1L) fail("length(candidates) = %d is more than n - 1 = %d", ncand, n - 1L)
  bad <- which(is.na(candidates) | candidates != round(candidates))
  if (length(bad)) fail("candidates[%d] = %s is not a whole number", bad[1], format(candidates[bad[1]]))
  bad <- which(candidates < 1 | candidates > n + 1)
  if (length(bad)) fail("candidates[%d] = %s is outside 1..%d", bad[1], format(candidates[bad[1]]), n + 1L)
  bad <- which(diff(candidates) < 0)
  if (length(bad))
    fail("candidates[%d] = %d is less than candidates[%d] = %d (must be nondecreasing)",
         bad[1] + 1L, as.integer(candidates[bad[1] + 1L]), bad[1], as.integer(candidates[bad[1]]))

  if (!is.numeric(max_segments) || length(max_segments) != 1L || is.na(max_segments) ||
      max_segments != round(max_segments) || abs(max_segments) > .Machine$integer.max)
    fail("max_segments must be one whole number, not %s", deparse(max_segments))
  if (max_segments < 0) fail("max_segments = %d is negative", as.integer(max_segments))

  if (!is.loaded("vorbp", PACKAGE = "vorbr", type = "Fortran")) vorbr_load()
  maxseg <- as.integer(max_segments)
  out <- .Fortran("vorbp",
                  n = as.integer(n), x = as.double(x), maxseg = maxseg,
                  ncand = as.integer(ncand), cand = as.integer(c(candidates, if (!ncand) 0L)),
                  nchange = integer(1), chpos = integer(max(1L, min(maxseg, ncand + 1L))),
                  segcost = double(n * n), bestcrit = double(1),
                  PACKAGE = "vorbr")
  selected <- out$bestcrit < 1e7
  list(selected = selected,
       change_points = if (selected) out$chpos[seq_len(out$nchange) + 1L] else integer(0),
       criterion = out$bestcrit,
       candidates = as.integer(candidates),
       segcost = matrix(out$segcost, n, n))
}

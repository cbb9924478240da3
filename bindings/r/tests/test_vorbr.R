# Checks vorbr_detect against the golden cases and its errors.
# Usage: Rscript test_vorbr.R vorbr.R vorbr.so detect.txt
args <- commandArgs(trailingOnly = TRUE)
source(args[1])
vorbr_load(args[2])

read_cases <- function(path) {
  cases <- list()
  case <- NULL
  for (line in readLines(path)) {
    words <- strsplit(trimws(line), "[[:space:]]+")[[1]]
    if (!length(words) || !nzchar(words[1]) || startsWith(words[1], "#")) next
    key <- words[1]
    values <- words[-1]
    if (key == "case") case <- list(name = values[1])
    else if (key == "end") cases[[length(cases) + 1L]] <- case
    else if (key %in% c("x", "bestcrit", "segcost", "segcost_block")) case[[key]] <- values
    else case[[key]] <- as.integer(values)
  }
  cases
}

failures <- 0L
check <- function(ok, what) {
  if (!isTRUE(ok)) {
    failures <<- failures + 1L
    cat("FAIL:", what, "\n")
  }
}

hex <- function(v) as.numeric(v)
cases <- read_cases(args[3])
check(length(cases) >= 15L, "at least 15 golden cases")
for (c in cases) {
  n <- c$n
  r <- vorbr_detect(hex(c$x), c$cand, c$maxseg)
  check(identical(r$criterion, hex(c$bestcrit)), paste(c$name, "criterion"))
  chpos <- c$chpos[-1]  # the first number is the array length
  want <- if (c$nchange >= 0) chpos[seq_len(c$nchange) + 1L] else integer(0)
  check(identical(r$change_points, want), paste(c$name, "change points"))
  check(identical(r$selected, c$nchange >= 0), paste(c$name, "selected"))
  expected <- matrix(0, n, n)
  if (!is.null(c$segcost_block)) {
    rows <- as.integer(c$segcost_block[1]); cols <- as.integer(c$segcost_block[2])
    if (rows > 0 && cols > 0) expected[seq_len(rows), seq_len(cols)] <- hex(c$segcost_block[-(1:2)])
  } else {
    expected[] <- hex(c$segcost)
  }
  # identical() tells -0 from 0 only through 1/x; compare the signs too.
  check(identical(r$segcost, expected) && identical(1 / r$segcost, 1 / expected),
        paste(c$name, "segcost"))
}

expect_error <- function(expr, message) {
  got <- tryCatch({ force(expr); "no error" }, error = function(e) conditionMessage(e))
  check(grepl(message, got, fixed = TRUE), sprintf("error '%s', got '%s'", message, got))
}
ten <- as.double(1:10)
expect_error(vorbr_detect(numeric(0)), "series is empty (n = 0)")
expect_error(vorbr_detect(c(1, NaN, 3)), "x[2] is not a number")
expect_error(vorbr_detect(c(1, NA, 3)), "x[2] is not a number")
expect_error(vorbr_detect(c("a", "b")), "x must be numeric")
expect_error(vorbr_detect(ten, c(2, 0)), "candidates[2] = 0 is outside 1..11")
expect_error(vorbr_detect(ten, c(2, 2.5)), "candidates[2] = 2.5 is not a whole number")
expect_error(vorbr_detect(ten, c(2, 5, 4)), "candidates[3] = 4 is less than candidates[2] = 5")
expect_error(vorbr_detect(c(1, 2), c(2, 2)), "length(candidates) = 2 is more than n - 1 = 1")
expect_error(vorbr_detect(ten, max_segments = -1), "max_segments = -1 is negative")
expect_error(vorbr_detect(ten, max_segments = c(1, 2)), "max_segments must be one whole number")
expect_error(vorbr_detect(double(46341)), "n = 46341 is too large")

x <- ((0:99 * 37) %% 11) / 10 + rep(c(0, 4), each = 50)
r <- vorbr_detect(x, max_segments = 4)
check(identical(r$change_points, 51L), "default candidates find the step")
check(identical(r$candidates, 2:100), "default candidates are 2..n")

if (failures > 0L) {
  cat(failures, "failure(s)\n")
  quit(status = 1)
}
cat("all R checks passed over", length(cases), "golden cases\n")

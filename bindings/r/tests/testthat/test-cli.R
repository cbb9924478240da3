# The package and the command line are two frames over one library: on the
# same series, with their defaults, they must give the same change points.
# The tool is build/tools/vorbr-detect of a build of the repository, given
# by VORBR_DETECT or found above this directory; absent, the test is skipped.
find_detect_tool <- function() {
  given <- Sys.getenv("VORBR_DETECT")
  if (nzchar(given)) return(if (file.exists(given)) given else "")
  dir <- normalizePath(test_path("."), mustWork = FALSE)
  for (i in 1:6) {
    tool <- file.path(dir, "build", "tools", "vorbr-detect")
    if (file.exists(tool)) return(tool)
    dir <- dirname(dir)
  }
  ""
}

cli_change_points <- function(tool, x) {
  input <- tempfile(fileext = ".txt")
  on.exit(unlink(input))
  writeLines(sprintf("%.17g", x), input)
  out <- system2(tool, c("--quiet", "--format", "json", shQuote(input)), stdout = TRUE, stderr = TRUE)
  status <- attr(out, "status")
  if (!is.null(status)) stop("vorbr-detect failed (", status, "): ", paste(out, collapse = "\n"))
  text <- paste(out, collapse = "\n")
  list_text <- regmatches(text, regexec('"change_points": *\\[([^]]*)\\]', text))[[1]]
  if (length(list_text) != 2L) stop("no change_points in the output of vorbr-detect:\n", text)
  values <- trimws(strsplit(list_text[2], ",")[[1]])
  as.integer(values[nzchar(values)])
}

test_that("the package and vorbr-detect agree on the same series", {
  tool <- find_detect_tool()
  skip_if(!nzchar(tool), "vorbr-detect not built (set VORBR_DETECT)")
  set.seed(7)
  series <- list(
    Nile = as.numeric(Nile),
    LakeHuron = as.numeric(LakeHuron),
    spread = c(rnorm(200), rnorm(200, sd = 4)),
    none = rnorm(300),
    long = c(rnorm(3000), rnorm(2000, 1), rexp(3000)))
  for (name in names(series)) {
    x <- series[[name]]
    expect_identical(change_points(vorbr(x)), cli_change_points(tool, x), label = name)
  }
})

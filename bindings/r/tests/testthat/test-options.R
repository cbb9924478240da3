# The package's names for the library's options and their codes are the C
# header's (a copy that bootstrap.sh puts beside the golden cases), and the
# settings reach the library's fields by name, whatever their order.

step <- ((0:99 * 37) %% 11) / 10 + rep(c(0, 4), each = 50)

header_enum <- function(text, prefix) {
  found <- regmatches(text, gregexpr(paste0(prefix, "([A-Z_]+) = ([0-9]+)"), text))[[1L]]
  codes <- as.integer(sub(".* = ", "", found))
  names(codes) <- tolower(sub(paste0(prefix, "([A-Z_]+) = .*"), "\\1", found))
  codes
}

test_that("the option tables are the C header's", {
  path <- test_path("golden", "vorbr_c.h")
  skip_if_not(file.exists(path), "no copy of the C header")
  text <- paste(readLines(path), collapse = "\n")
  same <- function(table, prefix) {
    want <- header_enum(text, prefix)
    expect_identical(table[order(names(table))], want[order(names(want))], label = prefix)
  }
  same(vorbr:::candidate_rules, "VORBR_CANDIDATES_")
  same(vorbr:::selections, "VORBR_SELECT_")
  same(vorbr:::dependence_codes, "VORBR_DEPENDENCE_")
  same(vorbr:::ties_codes, "VORBR_TIES_")
  # Outcomes are named by the library itself.
  outcomes <- header_enum(text, "VORBR_OUTCOME_")
  expect_setequal(gsub("_", " ", names(outcomes)), c("changes", "no change", "not searched"))
  expect_identical(vorbr(step, threads = 1)$outcome, "changes")
})

test_that("settings reach the library by name, in any order, and only known ones", {
  settings <- list(candidates = NULL, grid_step = NULL, max_segments = 4L, min_size = 6L,
                   selection = NULL, alpha = NULL, penalty = NULL, changes = NULL,
                   threads = 1L, dependence = NULL, ties = NULL)
  x <- as.double(step)
  ordered <- .Call(vorbr:::C_vorbr_r_detect, x, NULL, settings)
  shuffled <- .Call(vorbr:::C_vorbr_r_detect, x, NULL, rev(settings))
  expect_identical(shuffled, ordered)
  expect_identical(ordered$min_size, 6L)
  expect_identical(ordered$max_segments, 4L)
  misspelt <- settings
  names(misspelt)[4L] <- "minsize"
  expect_error(.Call(vorbr:::C_vorbr_r_detect, x, NULL, misspelt), "\"minsize\" is not a setting")
  expect_error(.Call(vorbr:::C_vorbr_r_detect, x, NULL, settings[-3L]),
               "\"max_segments\" is missing")
  expect_error(.Call(vorbr:::C_vorbr_r_detect, x, NULL, c(settings, threads = 2L)),
               "\"threads\" comes twice")
})

cases <- read_golden_cases()

test_that("the golden cases are all there", {
  expect_gte(length(cases), 15L)
})

test_that(".Fortran('vorbp') gives the module's outputs bit for bit", {
  for (case in cases) {
    out <- call_vorbp(case)
    n <- case$n
    expect_identical(out$nchange, case$nchange, label = case$name)
    expect_identical(out$chpos, case$chpos[-1], label = case$name)
    expect_identical(out$bestcrit, case$bestcrit, label = case$name)
    if (is.null(case$segcost_block)) {
      expect_true(identical(out$segcost, case$segcost, num.eq = FALSE),
                  label = paste(case$name, "segcost"))
    } else {
      rows <- case$segcost_block[1]
      cols <- case$segcost_block[2]
      block <- rep((seq_len(cols) - 1) * n, each = rows) + seq_len(rows)
      expect_true(identical(out$segcost[block], case$segcost_block[-(1:2)], num.eq = FALSE),
                  label = paste(case$name, "segcost block"))
      rest <- out$segcost
      rest[block] <- 0
      expect_true(bitwise_zero(rest), label = paste(case$name, "segcost outside the block"))
    }
  }
})

test_that("penalty = 'module' gives the module's answer through the library", {
  for (case in cases) {
    fit <- vorbr(case$x, candidates = case$cand, max_segments = case$maxseg, penalty = "module",
                 threads = 2)
    chosen <- case$nchange >= 0
    expected <- if (chosen) case$chpos[-1][seq_len(case$nchange) + 1L] else integer(0)
    expect_identical(fit$change_points, expected, label = case$name)
    expect_identical(fit$selected, chosen, label = case$name)
    if (chosen) expect_identical(fit$criterion, case$bestcrit, label = case$name)
  }
})

# Reads the module's golden cases (a copy of the repository's
# tests/data/detect.txt, made by bootstrap.sh): one block per case, from
# "case NAME" to "end", doubles as C99 hex floats.
read_golden_cases <- function(path = test_path("golden", "detect.txt")) {
  cases <- list()
  case <- NULL
  for (line in readLines(path)) {
    words <- strsplit(trimws(line), "[[:space:]]+")[[1]]
    if (!length(words) || !nzchar(words[1]) || startsWith(words[1], "#")) next
    key <- words[1]
    values <- words[-1]
    if (key == "case") case <- list(name = values[1])
    else if (key == "end") cases[[length(cases) + 1L]] <- case
    else if (key %in% c("x", "bestcrit", "segcost", "segcost_block")) case[[key]] <- as.numeric(values)
    else case[[key]] <- as.integer(values)
  }
  cases
}

# Calls the registered module routine as hosts of the module do, with the
# output arrays filled as the golden cases were recorded.
call_vorbp <- function(case) {
  n <- case$n
  .Fortran("vorbp", n = n, x = case$x, maxseg = case$maxseg, ncand = case$ncand,
           cand = c(case$cand, if (!case$ncand) 0L), nchange = -1L,
           chpos = rep(-1L, case$chpos[1]), segcost = rep(NaN, as.double(n) * n),
           bestcrit = -1, NAOK = TRUE, PACKAGE = "vorbr")
}

# Bitwise equality of doubles (tells -0 from 0), a block at a time so that
# a large matrix is never duplicated whole.
bitwise_zero <- function(v, chunk = 1e7) {
  for (from in seq(1, length(v), by = chunk)) {
    part <- v[from:min(length(v), from + chunk - 1)]
    if (!identical(part, double(length(part)), num.eq = FALSE)) return(FALSE)
  }
  TRUE
}

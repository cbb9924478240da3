# Writes the public series the accuracy benchmark reads, as time,value
# CSVs, from R's datasets package and the strucchange package
# (Debian: r-base-core, r-cran-strucchange):  Rscript bench/data/export.R bench/data
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "."
write_series <- function(x, name, column) {
  t <- round(as.numeric(time(x)), 4)
  d <- data.frame(t, as.numeric(x))
  names(d) <- c("time", column)
  write.csv(d, file.path(dir, paste0(name, ".csv")), row.names = FALSE, quote = FALSE)
}
write_series(UKDriverDeaths, "ukdriverdeaths", "deaths")
write_series(Seatbelts[, "DriversKilled"], "seatbelts_drivers", "killed")
write_series(Seatbelts[, "front"], "seatbelts_front", "front")
suppressMessages(library(strucchange))
data(RealInt)
write_series(RealInt, "realint", "rate")
data(Grossarl)
write_series(Grossarl[, "fraction"], "grossarl_fraction", "fraction")
data(PhillipsCurve)
write_series(PhillipsCurve[, "dp"], "phillips_inflation", "inflation")
data(USIncExp)
write_series(diff(log(USIncExp[, "expenditure"])), "usincexp_growth", "growth")

library(testthat)
library(vorbr)

test_check("vorbr")

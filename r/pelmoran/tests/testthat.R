library(testthat)
library(pelmoran)

test_check("pelmoran")

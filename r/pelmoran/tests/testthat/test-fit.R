# Fits of the survey of examples/ (300 records, 10 items): each run takes
# a fraction of a second, so every test makes its own.

test_that("estimates are the results file's, to the bit", {
  skip_without_programs()
  dir <- scratch_dir()
  fit <- pelmoran(survey_data(), subsets = survey_subsets, id = "id",
                  dir = dir, base = "survey")
  json <- jsonlite::read_json(file.path(dir, "survey.json"))
  expect_identical(fit$dir, normalizePath(dir))
  expect_true(all(file.exists(file.path(dir, c("survey.DEF", "survey.OUT", "survey.html")))))
  raw <- coef(fit)
  std <- coef(fit, standardized = TRUE)
  numbers <- function(x) vapply(x, function(v) if (is.null(v)) NA_real_ else v, 0)
  for (item in json$items) {
    j <- item$item
    own <- unique(c(1L, item$dimension))
    cases <- list(
      list(raw, "intercept", numbers(item$B), numbers(item$B_se)),
      list(raw, "slope", numbers(item$A)[own], numbers(item$A_se)[own]),
      list(std, "threshold", numbers(item$thresholds), numbers(item$thresholds_se)),
      list(std, "loading", numbers(item$loadings)[own], numbers(item$loadings_se)[own]))
    for (case in cases) {
      rows <- case[[1]][case[[1]]$item == j & case[[1]]$parameter == case[[2]], ]
      expect_identical(rows$estimate, case[[3]], info = paste(j, case[[2]]))
      expect_identical(rows$se, case[[4]], info = paste(j, case[[2]]))
    }
  }
  # The report's table, written by another program from the same file,
  # holds the same numbers, read back exactly.
  table <- fit$tables$parameters
  mine <- rbind(raw, std)
  key <- function(d) paste(d$item, d$parameter, d$index)
  expect_identical(mine$estimate, table$estimate[match(key(mine), key(table))])
  expect_setequal(unique(raw$name), paste0(rep(c("A", "C"), each = 5), 1:5))
  expect_identical(unique(std$dimension[std$parameter == "loading"]),
                   c("primary", "A", "C"))
})

test_that("logLik, AIC, BIC and nobs agree with the results file", {
  skip_without_programs()
  dir <- scratch_dir()
  fit <- pelmoran(survey_data(), subsets = survey_subsets, id = "id", dir = dir)
  f <- jsonlite::read_json(file.path(dir, "fit.json"))$fit
  ll <- logLik(fit)
  expect_identical(as.numeric(ll), f$log_likelihood)
  expect_identical(attr(ll, "df"), f$free_parameters)
  expect_identical(nobs(fit), f$sample_size)
  expect_identical(AIC(fit), f$aic)
  expect_identical(BIC(fit), f$bic)
  # Base R's own formulas from logLik's attributes reach the same figures.
  expect_equal(stats::AIC(ll), f$aic, tolerance = 1e-12)
  expect_equal(stats::BIC(ll), f$bic, tolerance = 1e-12)
  expect_equal(-2 * f$log_likelihood + 2 * f$free_parameters, f$aic, tolerance = 1e-12)
  # A 60-parameter bi-factor model of 10 five-category items in 2 subsets:
  # 10 x 4 intercepts, 10 primary and 10 specific slopes.
  expect_identical(f$free_parameters, 60L)
  expect_error(vcov(fit), "covariance matrix")
  expect_equal(AIC(fit, k = 3), -2 * f$log_likelihood + 3 * f$free_parameters,
               tolerance = 1e-12)

  # Several fits: one row each, the figures of each results file.
  rating <- pelmoran(survey_data(), subsets = survey_subsets, id = "id",
                     model = "rating", dir = file.path(dir, "rating"))
  g <- jsonlite::read_json(file.path(dir, "rating", "fit.json"))$fit
  both <- AIC(fit, rating)
  expect_identical(both$AIC, c(f$aic, g$aic))
  expect_identical(both$df, c(f$free_parameters, g$free_parameters) + 0)
  expect_identical(rownames(both), c("fit", "rating"))
  expect_identical(BIC(fit, rating)$BIC, c(f$bic, g$bic))
  expect_error(AIC(fit, lm(1 ~ 1)), "pelmoran fit")
})

test_that("anova gives the likelihood-ratio statistic of pelmoran-compare", {
  skip_without_programs()
  dir <- scratch_dir()
  data <- survey_data()
  bifactor <- pelmoran(data, subsets = survey_subsets, id = "id",
                       dir = file.path(dir, "b"), base = "bifactor")
  unidim <- pelmoran(data, subsets = survey_subsets, id = "id",
                     structure = "unidimensional", dir = file.path(dir, "u"),
                     base = "unidim")
  result <- anova(unidim, bifactor)
  expect_s3_class(result, "pelmoran_anova")
  expect_identical(result$fits$fit, c("unidim", "bifactor"))

  run_raw("pelmoran-compare", c(file.path(dir, "u", "unidim"),
                                file.path(dir, "b", "bifactor"),
                                "--csv", "direct.csv"), dir)
  direct <- utils::read.csv(file.path(dir, "direct.pairs.csv"))
  expect_identical(result$pairs$lr, direct$lr)
  expect_identical(result$pairs$df, direct$df)
  expect_equal(result$pairs$lr,
               2 * (as.numeric(logLik(bifactor)) - as.numeric(logLik(unidim))),
               tolerance = 1e-12)
  expect_identical(result$pairs$df,
                   attr(logLik(bifactor), "df") - attr(logLik(unidim), "df"))
  expect_false(is.null(result$bias))
  expect_error(anova(bifactor), "two fits")
  other <- pelmoran(data[1:200, ], subsets = survey_subsets, id = "id")
  expect_error(anova(bifactor, other), "^pelmoran-compare: .*different data")
})

test_that("factor columns and missing values round-trip", {
  skip_without_programs()
  data <- survey_data()
  plain <- pelmoran(data, subsets = survey_subsets, id = "id")
  labels <- c("never", "rarely", "sometimes", "often", "always")
  as_factors <- data
  for (item in unlist(survey_subsets)) {
    # Levels out of alphabetical order: the order of the levels is the
    # order of the categories.
    as_factors[[item]] <- factor(labels[data[[item]]], levels = labels,
                                 ordered = item != "A1")
  }
  from_factors <- pelmoran(as_factors, subsets = survey_subsets, id = "id")
  expect_identical(coef(from_factors), coef(plain))
  shown <- fitted(from_factors)
  expect_identical(shown$value[shown$name == "A2"], labels)

  # Another missing code gives the same fit as NA.
  coded <- data
  for (item in unlist(survey_subsets)) coded[[item]][is.na(coded[[item]])] <- -9L
  from_codes <- pelmoran(coded, subsets = survey_subsets, id = "id",
                         missing = c(NA, -9))
  expect_identical(coef(from_codes), coef(plain))
  respondents <- shown$respondents[shown$category == 1]
  expect_equal(respondents,
                   unname(colSums(!is.na(data[unlist(survey_subsets)]))))
  expect_equal(sum(shown$observed[shown$name == "C3"]), 1)

  scores <- fscores(plain)
  expect_identical(scores$id, data$id)
  expect_identical(names(scores)[1:4], c("record", "id", "primary", "primary_sd"))
  expect_true(all(c("A", "A_sd", "C", "C_sd") %in% names(scores)))
})

test_that("columns that are not answers are refused with their names", {
  data <- survey_data()[1:20, ]
  cases <- list(
    list(column = "A3", value = as.character(data$A3), says = "'A3' is character"),
    list(column = "C2", value = data$C2 > 2, says = "'C2' is logical"),
    list(column = "A1", value = as.Date("2020-01-01") + data$A1, says = "'A1' is Date"),
    list(column = "C5", value = data$C5 + 0.5, says = "'C5' holds values that are not whole"))
  for (case in cases) {
    bad <- data
    bad[[case$column]] <- case$value
    expect_error(pelmoran(bad, subsets = survey_subsets, id = "id"),
                 case$says, fixed = TRUE)
  }
  expect_error(pelmoran(data, subsets = survey_subsets, id = "nosuch"),
               "no column 'nosuch'")
  expect_error(pelmoran(data, subsets = list(A = c("A1", "B9"))), "B9")
  expect_error(pelmoran(data, subsets = survey_subsets, structure = "twotier"),
               "structure must be one of \"bifactor\", \"unidimensional\"")
  expect_error(pelmoran(data, structure = "bifactor", id = "id"), "needs subsets")
  expect_error(pelmoran(data, subsets = survey_subsets, groups = "sex"),
               "groups are not available yet")
  expect_error(pelmoran(data, subsets = survey_subsets, reverse = "Z1"), "Z1")
  expect_error(pelmoran(data, subsets = survey_subsets, colour = 2), "unknown arguments: colour")
  comma <- data
  names(comma)[2] <- "A1,x"
  expect_error(pelmoran(comma, id = "id"), "'A1,x' holds a comma")
  expect_error(pelmoran(data, subsets = list(`A=B` = c("A1", "A2", "A3")), id = "id"),
               "'A=B' holds")
})

test_that("errors and warnings of the programs reach R as such", {
  skip_without_programs()
  data <- survey_data()
  # The preparer refuses an item answered in one category, in its own words.
  one <- data
  one$A4 <- 3L
  expect_error(pelmoran(one, subsets = survey_subsets, id = "id"),
               "^pelmoran-prepare: .*\\(A4\\): every answer is 3")
  expect_warning(pelmoran(data, subsets = survey_subsets, id = "id", cycles = 3),
                 "not converged after 3 cycles")
  # Without a tolerance every cycle is run, and the run is judged against
  # the program's own criterion.
  expect_warning(all_cycles <- pelmoran(data, subsets = survey_subsets, id = "id",
                                        cycles = 4, tolerance = NULL),
                 "not converged after 4 cycles")
  expect_identical(all_cycles$results$problem$cycles_run, 4L)
  expect_false(all_cycles$results$fit$converged)
  # A reverse-worded item left as read: the run warns and names the
  # option that would recode it.
  flipped <- data
  flipped$A1 <- 6L - flipped$A1
  expect_warning(fit <- pelmoran(flipped, subsets = survey_subsets, id = "id"),
                 "loads opposite in sign")
  expect_identical(fit$results$keying$suspected, list(1L))
  recoded <- expect_silent(
    pelmoran(flipped, subsets = survey_subsets, id = "id", reverse = "A1"))
  expect_identical(coef(recoded), coef(pelmoran(data, subsets = survey_subsets, id = "id")))
})

test_that("a missing program is named with how to build it", {
  old <- options(pelmoran.bin = tempdir())
  old_env <- Sys.getenv(c("PELMORAN_BIN", "PATH"))
  on.exit({
    options(old)
    do.call(Sys.setenv, as.list(old_env))
  })
  Sys.setenv(PELMORAN_BIN = "", PATH = tempdir())
  expect_error(pelmoran_program("pelmoran-compare"), "'pelmoran-compare' was not found.*make build")
  expect_error(pelmoran_program("rm"), "unknown program")
})

test_that("the option and the environment variable find the programs, in that order", {
  skip_without_programs()
  bin <- Sys.getenv("PELMORAN_BIN")
  elsewhere <- scratch_dir()
  file.copy(file.path(bin, "pelmoran"), elsewhere)
  old <- options(pelmoran.bin = elsewhere)
  on.exit(options(old))
  expect_identical(pelmoran_program("pelmoran"),
                   normalizePath(file.path(elsewhere, "pelmoran")))
  expect_identical(pelmoran_program("pelmoran-report"),
                   normalizePath(file.path(bin, "pelmoran-report")))
  # Neither option nor variable: the PATH.
  options(pelmoran.bin = NULL)
  old_env <- Sys.getenv(c("PELMORAN_BIN", "PATH"))
  on.exit(do.call(Sys.setenv, as.list(old_env)), add = TRUE)
  Sys.setenv(PELMORAN_BIN = "", PATH = paste(elsewhere, old_env[["PATH"]], sep = .Platform$path.sep))
  expect_identical(normalizePath(pelmoran_program("pelmoran")),
                   normalizePath(file.path(elsewhere, "pelmoran")))
})

test_that("the tables are the results file's figures", {
  skip_without_programs()
  dir <- scratch_dir()
  fit <- pelmoran(survey_data(), subsets = survey_subsets, id = "id", dir = dir)
  json <- jsonlite::read_json(file.path(dir, "fit.json"))
  li <- json$fit$limited_information
  m <- m2(fit)
  expect_identical(m$value, li$value)
  expect_identical(c(m$rmsea_lower, m$rmsea_upper), unlist(li$rmsea_90))
  expect_identical(m$statistic, "M2*")

  pairs <- ld(fit)
  expect_identical(nrow(pairs), 45L)
  expect_identical(pairs$name_i[pairs$item_i == 6 & pairs$item_j == 7], "C1")

  expect_identical(nrow(itemfit(fit)), 10L)
  expect_equal(itemfit(fit)$s_x2, vapply(json$items, function(i) i$s_x2, 0),
               tolerance = 1e-15)
  # Ten items of five categories: summed scores 0..40.
  expect_identical(summed_scores(fit)$score, 0:40)
  expect_equal(sum(summed_scores(fit)$probability), 1, tolerance = 1e-12)
  indices <- omega(fit)
  oh <- indices$value[indices$dimension == "primary" & indices$index == "omega_h"]
  expect_equal(oh, json$dimensionality$primary$omega_h$value, tolerance = 1e-15)
  hs <- indices[indices$index == "omega_hs", ]
  expect_identical(hs$dimension, c("A", "C"))
  expect_identical(hs$value, vapply(json$dimensionality$subsets,
                                    function(s) s$omega_hs$value, 0))
  expect_identical(indices$name[indices$index == "iecv"], c(paste0("A", 1:5), paste0("C", 1:5)))

  residual <- residuals(fit)
  shown <- fitted(fit)
  expect_equal(residual$residual, shown$observed - shown$expected)
  expect_output(print(fit), "converged")
  expect_output(print(summary(fit)), "Is it one scale")
})

test_that("the rating-scale model gives the shared category parameters", {
  skip_without_programs()
  dir <- scratch_dir()
  fit <- pelmoran(survey_data(), id = "id", model = "rating", dir = dir)
  json <- jsonlite::read_json(file.path(dir, "fit.json"))
  expect_identical(json$problem$model, "rating-scale")
  expect_false(json$problem$bifactor)
  d <- coef(fit)[coef(fit)$parameter == "category", ]
  expect_identical(d$estimate, unlist(json$D))
  expect_identical(d$index, seq_along(json$D))
})

test_that("every plot type draws", {
  skip_without_programs()
  before <- list.files(tempdir(), pattern = "^pelmoran")
  fit <- pelmoran(survey_data(), subsets = survey_subsets, id = "id")
  # A fit without dir leaves no folder behind; one with dir keeps its files.
  expect_identical(list.files(tempdir(), pattern = "^pelmoran"), before)
  expect_null(fit$dir)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (type in c("trace", "information", "ld", "iterations", "scores")) {
    expect_invisible(plot(fit, type = type))
  }
  expect_invisible(plot(fit, type = "trace", items = c("A1", "C5")))
  expect_error(plot(fit, type = "pie"))
})

test_that("primary-only items and the thread count reach the programs", {
  skip_without_programs()
  data <- survey_data()
  fit <- pelmoran(data, subsets = survey_subsets["A"], primary_only = paste0("C", 1:5),
                  id = "id", threads = 1)
  problem <- fit$results$problem
  expect_identical(problem$dimensions, 2L)
  expect_identical(unlist(problem$subsets[[1]]$items), 6:10)
  loadings <- coef(fit, standardized = TRUE)
  loadings <- loadings[loadings$parameter == "loading", ]
  expect_identical(loadings$dimension[loadings$name == "C3"], "primary")
  expect_identical(loadings$dimension[loadings$name == "A3"], c("primary", "A"))
  # The same bits on two threads as on one.
  two <- pelmoran(data, subsets = survey_subsets["A"], primary_only = paste0("C", 1:5),
                  id = "id", threads = 2)
  expect_identical(coef(two), coef(fit))
})

test_that("a structure fit passes its options on and coef() gives its loadings", {
  skip_without_programs()
  dir <- scratch_dir()
  fit <- pelmoran(survey_data(), subsets = survey_subsets, id = "id", structure = "correlated",
                  cross_loadings = c(A3 = "C"), dir = dir, base = "corr")
  expect_true(file.exists(file.path(dir, "corr.structure.json")))
  expect_false(file.exists(file.path(dir, "corr.PRM")))
  json <- jsonlite::read_json(file.path(dir, "corr.json"))
  expect_identical(json$structure$model, "correlated")
  loadings <- coef(fit)
  for (item in json$structure$items) {
    values <- vapply(item$loadings, function(v) if (is.null(v)) NA_real_ else v, 0)
    rows <- loadings[loadings$item == item$item, ]
    expect_identical(rows$estimate, values[!is.na(values)], info = item$item)
  }
  # A3 loads on both factors.
  expect_identical(sort(loadings$dimension[loadings$item == 3]), c("A", "C"))
  expect_error(pelmoran(survey_data(), id = "id", structure = "two-tier"), "needs subsets")
})

# Methods of "pelmoran_fit": views of the results file and of the report's
# tables. None of them computes a statistic of its own.

#' @export
print.pelmoran_fit <- function(x, ...) {
  r <- x$results
  p <- r$problem
  cat(sprintf("PELMORAN fit: %s model, %s, %d items, %s records\n",
              p$model, if (isTRUE(p$bifactor)) "bi-factor" else "unidimensional",
              p$items, format(p$total_frequency)))
  cat(sprintf("log-likelihood %s on %d free parameters; %s after %d cycles\n",
              format(r$fit$log_likelihood %||% NA, nsmall = 3),
              r$fit$free_parameters,
              if (isTRUE(r$fit$converged)) "converged" else "NOT converged",
              p$cycles_run))
  cat("\nStandardized loadings:\n")
  print(loading_matrix(x), digits = 3, na.print = "")
  invisible(x)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# Items by dimension, NA where an item has no loading.
loading_matrix <- function(fit) {
  estimates <- coef(fit, standardized = TRUE)
  loadings <- estimates[estimates$parameter == "loading", ]
  dims <- unique(loadings$dimension)
  items <- unique(loadings$name)
  m <- matrix(NA_real_, length(items), length(dims), dimnames = list(items, dims))
  m[cbind(match(loadings$name, items), match(loadings$dimension, dims))] <- loadings$estimate
  m
}

#' Summary of a fit
#'
#' The model, the convergence, the fit table of the report and the
#' "Is it one scale?" indices with their 95% intervals.
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return An object of class `"summary.pelmoran_fit"`.
#' @export
summary.pelmoran_fit <- function(object, ...) {
  r <- object$results
  structure(list(
    problem = r$problem,
    converged = isTRUE(r$fit$converged),
    convergence_reason = r$fit$convergence_reason,
    cycles_run = r$problem$cycles_run,
    largest_change = r$fit$largest_change,
    fit = object$tables$fit,
    dimensionality = object$tables$dimensionality,
    estimates = coef(object, standardized = TRUE)
  ), class = "summary.pelmoran_fit")
}

#' @export
print.summary.pelmoran_fit <- function(x, ...) {
  p <- x$problem
  cat(sprintf("Model: %s, %s; %d items, %s records, %d dimensions\n", p$model,
              if (isTRUE(p$bifactor)) "bi-factor" else "unidimensional",
              p$items, format(p$total_frequency), p$dimensions))
  cat(sprintf("Convergence: %s after %d cycles (largest change %.3g)%s\n",
              if (x$converged) "converged" else "NOT converged", x$cycles_run,
              x$largest_change,
              if (is.null(x$convergence_reason)) "" else
                paste0(": ", x$convergence_reason)))
  if (!is.null(x$fit)) {
    cat("\nFit:\n")
    shown <- x$fit[, c("statistic", "value", "lower", "upper")]
    shown$value <- suppressWarnings(as.numeric(shown$value))
    print(shown[!is.na(shown$value), ], row.names = FALSE, na.print = "",
          digits = 5)
  }
  if (!is.null(x$dimensionality)) {
    cat("\nIs it one scale?\n")
    print(x$dimensionality[, intersect(c("dimension", "index", "item", "value",
                                         "se", "lower", "upper"),
                                       names(x$dimensionality))],
          row.names = FALSE, na.print = "", digits = 3)
  }
  cat("\nStandardized estimates:\n")
  print(x$estimates, row.names = FALSE, na.print = "", digits = 4)
  invisible(x)
}

#' Parameter estimates with standard errors
#'
#' @param object a `"pelmoran_fit"`.
#' @param standardized `FALSE` for the item model's intercepts and slopes
#'   (and the rating-scale model's shared category parameters), `TRUE` for
#'   the standardized thresholds and factor loadings.
#' @param ... not used.
#' @return A data frame: item, name, dimension (`"primary"` or the subset's
#'   name; `NA` for thresholds and intercepts), parameter, index, estimate,
#'   se. The figures are those of the results file, to the bit.
#' @export
coef.pelmoran_fit <- function(object, standardized = FALSE, ...) {
  r <- object$results
  if (!is.null(r$structure)) return(structure_loadings(r$structure))
  names <- item_names(object)
  dims <- subset_names(object)
  dims[1] <- "primary"
  kinds <- if (standardized) {
    c(levels = "thresholds", slopes = "loadings", level = "threshold", slope = "loading")
  } else {
    c(levels = "B", slopes = "A", level = "intercept", slope = "slope")
  }
  rows <- list()
  for (item in r$items) {
    if (isTRUE(item$excluded)) next
    j <- item$item
    levels <- num(item[[kinds[["levels"]]]])
    level_se <- num(item[[paste0(kinds[["levels"]], "_se")]])
    rows[[length(rows) + 1]] <- data.frame(
      item = j, name = names[j], dimension = NA_character_,
      parameter = kinds[["level"]], index = seq_along(levels),
      estimate = levels, se = level_se, stringsAsFactors = FALSE)
    own <- unique(c(1L, item$dimension))
    slopes <- num(item[[kinds[["slopes"]]]])[own]
    slope_se <- num(item[[paste0(kinds[["slopes"]], "_se")]])[own]
    rows[[length(rows) + 1]] <- data.frame(
      item = j, name = names[j], dimension = dims[own],
      parameter = kinds[["slope"]], index = own,
      estimate = slopes, se = slope_se, stringsAsFactors = FALSE)
  }
  if (!standardized && !is.null(r$D)) {
    d <- num(r$D)
    rows[[length(rows) + 1]] <- data.frame(
      item = NA_integer_, name = NA_character_, dimension = NA_character_,
      parameter = "category", index = seq_along(d), estimate = d,
      se = num(r$D_se), stringsAsFactors = FALSE)
  }
  out <- do.call(rbind, rows)
  rownames(out) <- NULL
  out
}

#' @export
logLik.pelmoran_fit <- function(object, ...) {
  f <- object$results$fit
  value <- f$log_likelihood
  if (is.null(value)) {
    warning(f$log_likelihood_reason %||% "the results hold no log-likelihood",
            call. = FALSE)
    value <- NA_real_
  }
  structure(value, df = f$free_parameters, nobs = f$sample_size,
            class = "logLik")
}

#' @export
nobs.pelmoran_fit <- function(object, ...) object$results$fit$sample_size

# The results file's own criteria; another penalty than 2 is formed from
# the log-likelihood and the free parameters as stats::AIC does. Several
# fits give a data frame, one row each, as for any model.
#' @importFrom stats AIC
#' @export
AIC.pelmoran_fit <- function(object, ..., k = 2) {
  fits <- c(list(object), list(...))
  values <- vapply(fits, function(fit) {
    if (k == 2) return(criterion(fit, "aic"))
    ll <- logLik(fit)
    -2 * as.numeric(ll) + k * attr(ll, "df")
  }, numeric(1))
  criteria_table(fits, values, "AIC", match.call())
}

#' @importFrom stats BIC
#' @export
BIC.pelmoran_fit <- function(object, ...) {
  fits <- c(list(object), list(...))
  values <- vapply(fits, criterion, numeric(1), field = "bic")
  criteria_table(fits, values, "BIC", match.call())
}

criterion <- function(fit, field) {
  if (!inherits(fit, "pelmoran_fit")) {
    stop("every model compared must be a pelmoran fit", call. = FALSE)
  }
  value <- fit$results$fit[[field]]
  if (is.null(value)) {
    warning(fit$results$fit$log_likelihood_reason %||%
              "the results hold no log-likelihood", call. = FALSE)
    return(NA_real_)
  }
  value
}

criteria_table <- function(fits, values, name, call) {
  if (length(fits) == 1) return(values)
  args <- as.list(call)[-1]
  args <- args[names(args) != "k"]
  out <- data.frame(df = vapply(fits, function(f) f$results$fit$free_parameters, 0),
                    value = values)
  names(out)[2] <- name
  rownames(out) <- make.unique(vapply(args, function(a) paste(deparse(a), collapse = ""), ""))
  out
}

#' @export
vcov.pelmoran_fit <- function(object, ...) {
  covariance <- object$results$information$covariance
  if (is.null(covariance)) {
    stop("the results file holds the standard errors of the estimates but ",
         "not their covariance matrix; coef(fit) gives the standard errors",
         call. = FALSE)
  }
  do.call(rbind, lapply(covariance, num))
}

#' Category proportions: the model's and what is left over
#'
#' `fitted()` gives each item's expected category proportions, `residuals()`
#' the observed less the expected ones.
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame: item, name, category, value (the data's own value,
#'   a factor's level), respondents, observed, expected (`fitted`) or
#'   residual (`residuals`).
#' @export
fitted.pelmoran_fit <- function(object, ...) {
  proportions(object)[, c("item", "name", "category", "value", "respondents",
                          "observed", "expected")]
}

#' @rdname fitted.pelmoran_fit
#' @export
residuals.pelmoran_fit <- function(object, ...) {
  p <- proportions(object)
  p$residual <- p$observed - p$expected
  p[, c("item", "name", "category", "value", "respondents", "residual")]
}

proportions <- function(fit) {
  p <- table_of(fit, "proportions", "category proportions")
  p$value <- as.character(p$value)
  for (name in names(fit$levels)) {
    rows <- p$name == name
    p$value[rows] <- fit$levels[[name]][as.integer(p$value[rows])]
  }
  p
}

# A structure fit's loadings: one row per item and dimension it loads on.
structure_loadings <- function(st) {
  dims <- unlist(st$dimensions)
  rows <- lapply(st$items, function(item) {
    loadings <- num(item$loadings)
    on <- which(!is.na(loadings))
    data.frame(item = item$item, name = item$name, dimension = dims[on],
               parameter = "loading", index = on, estimate = loadings[on],
               se = NA_real_, stringsAsFactors = FALSE)
  })
  do.call(rbind, rows)
}

# The report's tables, one function each, under the names R users of
# factor-analysis packages ask for them by.

#' Person scores
#'
#' @param object a `"pelmoran_fit"` run with `scores = TRUE`.
#' @param ... not used.
#' @return A data frame, one row per record: the identifier (in the column
#'   named by `id`, when the fit had one), the primary score and posterior
#'   SD, then each specific subset's. Higher scores mean higher categories.
#'   The figures have the score file's three decimals.
#' @export
fscores <- function(object, ...) UseMethod("fscores")

#' @export
fscores.pelmoran_fit <- function(object, ...) {
  scores <- table_of(object, "scores", "person scores (fit with scores = TRUE)")
  if (!is.null(object$id)) {
    names(scores)[names(scores) == "id"] <- object$id
  } else {
    scores$id <- NULL
  }
  scores
}

#' Item fit: S-X2 of each item
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame: item, name, s_x2, df, p, flagged (p below .01) and
#'   the reason a missing figure is missing.
#' @export
itemfit <- function(object, ...) UseMethod("itemfit")

#' @export
itemfit.pelmoran_fit <- function(object, ...) {
  table_of(object, "item_fit", "item fit")
}

#' Limited-information fit: M2* (or M2), RMSEA, SRMSR, CFI, TLI
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A one-row data frame with the figures of the results file
#'   (`NA` where it gives none; `reason` says why).
#' @export
m2 <- function(object, ...) UseMethod("m2")

#' @export
m2.pelmoran_fit <- function(object, ...) {
  li <- object$results$fit$limited_information
  interval <- num(li$rmsea_90)
  if (length(interval) < 2) interval <- c(NA_real_, NA_real_)
  data.frame(statistic = li$statistic, value = num(li$value),
             df = num(li$df), p = num(li$p), rmsea = num(li$rmsea),
             rmsea_lower = interval[1], rmsea_upper = interval[2],
             srmsr = num(li$srmsr), cfi = num(li$cfi), tli = num(li$tli),
             reason = li$reason %||% NA_character_, stringsAsFactors = FALSE)
}

#' Local dependence of every item pair
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame, one row per pair: the items and their names, the
#'   local dependence chi-square with its df and standardized value, the
#'   records answering both, the residual correlation and Cramer's V.
#' @export
ld <- function(object, ...) UseMethod("ld")

#' @export
ld.pelmoran_fit <- function(object, ...) {
  pairs <- table_of(object, "local_dependence", "local dependence")
  names <- item_names(object)
  cbind(pairs[, c("item_i", "item_j")],
        name_i = names[pairs$item_i], name_j = names[pairs$item_j],
        pairs[, setdiff(names(pairs), c("item_i", "item_j"))],
        stringsAsFactors = FALSE)
}

#' Is it one scale? The bi-factor indices
#'
#' ECV, PUC, omega, omega hierarchical, H and factor determinacy of the
#' primary dimension and of each subset, with standard errors and 95%
#' intervals, and their conventional readings.
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame, one row per index: dimension (`"primary"` or the
#'   subset's name), index, value, se, the 95% interval (lower, upper),
#'   reading, and for `iecv` the item and its name.
#' @export
omega <- function(object, ...) UseMethod("omega")

#' @export
omega.pelmoran_fit <- function(object, ...) {
  indices <- table_of(object, "dimensionality", "bi-factor indices")
  # The report numbers the specific dimensions; the subsets' own names
  # read better.
  subsets <- subset_names(object)
  k <- suppressWarnings(as.integer(sub("^specific_", "", indices$dimension)))
  named <- !is.na(k) & k + 1 <= length(subsets)
  indices$dimension[named] <- subsets[k[named] + 1]
  if ("item" %in% names(indices)) {
    indices$name <- item_names(object)[indices$item]
  }
  indices
}

#' Summed-score conversion table
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame: score, probability, eap, sd (the expected general
#'   factor score given the summed score, specific dimensions integrated
#'   out; higher means higher categories).
#' @export
summed_scores <- function(object, ...) UseMethod("summed_scores")

#' @export
summed_scores.pelmoran_fit <- function(object, ...) {
  table_of(object, "summed_scores", "summed-score table")
}

#' The items before the model
#'
#' Per item its respondents, mean, SD, item-rest correlations, coefficient
#' alpha with alpha without the item, and the count and proportion of each
#' category: the first table of a validation paper, from the data alone.
#'
#' @param object a `"pelmoran_fit"`.
#' @param ... not used.
#' @return A data frame, one row per item.
#' @export
descriptives <- function(object, ...) UseMethod("descriptives")

#' @export
descriptives.pelmoran_fit <- function(object, ...) {
  table_of(object, "descriptives", "item descriptives")
}
